// The Take flash shared by the routing panels 2, 3, 4, 5 and 8. The flash
// timer of a panel has the panel's id.
#include "panel/kavrin.h"

TakeArming* Kavrin::takeArmingOf(int32_t panel) {
    switch (panel) {
        case packagePanel:
            return &packagerTake;
        case videoPanel:
            return &videoXYTake;
        case audioPanel:
            return &audioXYTake;
        case timecodePanel:
            return &timecodeTake;
        case linePanel:
            return &lineTake;
        default:
            return nullptr;
    }
}

// Arming an armed panel starts the flash over with a fresh timer.
void Kavrin::armTake(int32_t panel) {
    TakeArming* take = takeArmingOf(panel);
    if (!take) return;
    const ulvo_string id(panel);
    setControlProperty(takeTexts.statesheet, takeTexts.low, id, takeTexts.take);
    enableControl(id, takeTexts.take);
    take->flashCount = takeTexts.ticks;
    startTimer(panel, takeTexts.interval);
    take->flashTimerRunning = true;
    take->takeArmed = true;
}

// Puts the Take at rest low and disabled, armed or not.
void Kavrin::disarmTake(int32_t panel) {
    TakeArming* take = takeArmingOf(panel);
    if (!take) return;
    const ulvo_string id(panel);
    if (take->flashTimerRunning) {
        stopTimer(panel);
        take->flashTimerRunning = false;
    }
    setControlProperty(takeTexts.statesheet, takeTexts.low, id, takeTexts.take);
    disableControl(id, takeTexts.take);
    take->takeArmed = false;
}

// Odd counts show high, even ones low, so the flash starts high and ends low.
void Kavrin::takeFlashTick(int32_t panel) {
    TakeArming* take = takeArmingOf(panel);
    if (!take) return;
    take->flashCount -= 1;
    const bool high = take->flashCount % 2 != 0;
    setControlProperty(takeTexts.statesheet, high ? takeTexts.high : takeTexts.low, ulvo_string(panel),
                       takeTexts.take);
    if (take->flashCount == 0) disarmTake(panel);
}
