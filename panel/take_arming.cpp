// The Take flash shared by the routing panels 2, 3, 4, 5 and 8. The flash
// timer of a panel has the panel's id.
#include "panel/kavrin.h"

void RoutingPanel::armTake() {
    script_.sendFixed(takeLow_);
    script_.sendFixed(enableTake_);
    take.flashCount = TakeArming::flashTicks;
    script_.setTimer(flashStart_);
    take.flashTimerRunning = true;
    take.takeArmed = true;
}

void RoutingPanel::disarmTake() {
    if (take.flashTimerRunning) {
        script_.setTimer(flashStop_);
        take.flashTimerRunning = false;
    }
    script_.sendFixed(takeLow_);
    script_.sendFixed(disableTake_);
    take.takeArmed = false;
}

// The tick looks at neither flag: the count alone says where the flash is.
void RoutingPanel::takeFlashTick() {
    take.flashCount -= 1;
    const bool high = take.flashCount % 2 != 0;
    script_.sendFixed(high ? takeHigh_ : takeLow_);
    if (take.flashCount == 0) disarmTake();
}

TakeArming* Kavrin::takeArmingOf(int32_t panel) {
    RoutingPanel* routing = routingPanelOf(panel);
    return routing ? &routing->take : nullptr;
}

void Kavrin::armTake(int32_t panel) {
    if (RoutingPanel* routing = routingPanelOf(panel)) routing->armTake();
}

void Kavrin::disarmTake(int32_t panel) {
    if (RoutingPanel* routing = routingPanelOf(panel)) routing->disarmTake();
}

void Kavrin::takeFlashTick(int32_t panel) {
    if (RoutingPanel* routing = routingPanelOf(panel)) routing->takeFlashTick();
}
