// The camera status and PAL router panels.
#include "panel/camera_status_pal/auto_take_panel.h"

void AutoTakePanel::onButton(ButtonNotice& notice) {
    const std::string_view control = notice.controlName();
    if (control == sourceSelector)
        sourceReport(notice.value());
    else if (control == destinationSelector)
        destinationReport(notice.value());
}

// Once both are picked, every report routes again, even one of 0 or below:
// the number taken is always the one "SourceBtn" reported last.
void AutoTakePanel::sourceReport(const ulvo_string& value) {
    selection.selectedSource = value.toInt();
    if (selection.selectedSource > 0) selection.sourceChosen = true;
    if (selection.sourceChosen && selection.destinationChosen) routeStep();
}

void AutoTakePanel::destinationReport(const ulvo_string& value) {
    if (value.toInt() > 0) selection.destinationChosen = true;
    if (selection.sourceChosen && selection.destinationChosen) routeStep();
}

void AutoTakePanel::routeStep() {
    script_.setControlProperty(takeProperty, ulvo_string(selection.selectedSource), idText_,
                               destinationSelector);
    script_.startTimer(id, clearDelay);
    selection.clearingPending = true;
}

// The timer serves one tick per route step. The source number stays: only the
// flags say what is picked.
void AutoTakePanel::onTimer() {
    script_.stopTimer(id);
    script_.setControlText(clearSourceSelection, idText_, sourceSelector);
    script_.setControlText(clearDestinationSelection, idText_, destinationSelector);
    selection.sourceChosen = false;
    selection.destinationChosen = false;
    selection.clearingPending = false;
}

void AutoTakePanel::stopClearing() {
    if (selection.clearingPending) script_.stopTimer(id);
}
