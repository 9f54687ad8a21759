// The camera status and PAL router panels.
//
// Both panels run the same steps, each on its own record and timer: as soon as
// a source and a destination are picked, "DestBtn" is told to route the source
// itself, and a quarter of a second later both selectors are cleared for the
// next route. The script keeps no router state for these panels.
#include <array>

#include "panel/kavrin.h"

namespace {

// What tells the two panels apart.
struct AutoTakePanel {
    int32_t id;                            // panel id
    AutoTakeSelection Kavrin::*selection;  // the panel's picks
    int32_t timer;                         // id of the timer that clears the selectors
    int32_t clearDelay;                    // milliseconds from a route to the clearing
};

constexpr std::array<AutoTakePanel, 2> autoTakePanels{{
    {cameraStatusPanel, &Kavrin::cameraStatusSelection, 6, 250},
    {palRouterPanel, &Kavrin::palRouterSelection, 7, 250},
}};

// Control names and the texts sent to them, the same on both panels.
constexpr const char* sourceSelector = "SourceBtn";
constexpr const char* destinationSelector =
    "DestBtn";                                // makes the route itself, on the router its file names
constexpr const char* takeProperty = "take";  // given a source, "DestBtn" routes it
constexpr const char* clearSource = "index=0";
constexpr const char* clearDestination = "selected=0";

const AutoTakePanel* panelWithId(int32_t id) {
    for (const AutoTakePanel& panel : autoTakePanels)
        if (panel.id == id) return &panel;
    return nullptr;
}

const AutoTakePanel* panelWithTimer(int32_t timer) {
    for (const AutoTakePanel& panel : autoTakePanels)
        if (panel.timer == timer) return &panel;
    return nullptr;
}

// One panel as its handlers see it: its row and its own record.
class AutoTakeHandling {
public:
    AutoTakeHandling(Kavrin& script, const AutoTakePanel& row)
        : script_(script), row_(row), panel_(row.id), selection_(script.*row.selection) {}

    void sourceReport(const ulvo_string& value);
    void destinationReport(const ulvo_string& value);
    void clearingTick();

private:
    bool bothPicked() const { return selection_.sourceChosen && selection_.destinationChosen; }
    void routeStep();

    Kavrin& script_;
    const AutoTakePanel& row_;
    const ulvo_string panel_;  // the id as the host is sent it
    AutoTakeSelection& selection_;
};

// Once both are picked, every report routes again, even one of 0 or below:
// the number taken is always the one "SourceBtn" reported last.
void AutoTakeHandling::sourceReport(const ulvo_string& value) {
    selection_.selectedSource = value.toInt();
    if (selection_.selectedSource > 0) selection_.sourceChosen = true;
    if (bothPicked()) routeStep();
}

void AutoTakeHandling::destinationReport(const ulvo_string& value) {
    if (value.toInt() > 0) selection_.destinationChosen = true;
    if (bothPicked()) routeStep();
}

void AutoTakeHandling::routeStep() {
    script_.setControlProperty(takeProperty, ulvo_string(selection_.selectedSource), panel_,
                               destinationSelector);
    script_.startTimer(row_.timer, row_.clearDelay);
    selection_.clearingPending = true;
}

// The timer serves one tick per route step. The source number stays: only the
// flags say what is picked.
void AutoTakeHandling::clearingTick() {
    script_.stopTimer(row_.timer);
    script_.setControlText(clearSource, panel_, sourceSelector);
    script_.setControlText(clearDestination, panel_, destinationSelector);
    selection_.sourceChosen = false;
    selection_.destinationChosen = false;
    selection_.clearingPending = false;
}

}  // namespace

void Kavrin::onAutoTakeButton(int32_t panel, ButtonNotice& notice) {
    const AutoTakePanel* row = panelWithId(panel);
    if (!row) return;
    AutoTakeHandling autoTake(*this, *row);
    const ulvo_string control = notice.control();
    if (control == sourceSelector)
        autoTake.sourceReport(notice.value());
    else if (control == destinationSelector)
        autoTake.destinationReport(notice.value());
}

void Kavrin::onAutoTakeTimer(int32_t timer) {
    const AutoTakePanel* row = panelWithTimer(timer);
    if (!row) return;
    AutoTakeHandling(*this, *row).clearingTick();
}

void Kavrin::stopAutoTakeTimers() {
    for (const AutoTakePanel& panel : autoTakePanels)
        if ((this->*panel.selection).clearingPending) stopTimer(panel.timer);
}
