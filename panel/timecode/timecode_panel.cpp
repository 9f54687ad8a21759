// The timecode panel.
#include "panel/timecode/timecode_panel.h"

void TimecodePanel::onButton(ButtonNotice& notice) {
    const std::string_view control = notice.controlName();
    if (control == sourceSelector)
        sourceReport(notice.value());
    else if (control == destinationSelector)
        destinationReport(notice.value());
    else if (control == takeButton)
        takeRoute();
    else if (control == undoButton)
        undo();
    else if (control == cancelButton)
        cancel();
}

void TimecodePanel::clearSelectors() {
    script_.setControlText(clearSourceSelection, idText_, sourceSelector);
    script_.setControlText(clearDestinationSelection, idText_, destinationSelector);
    selection.sourceChosen = false;
    selection.destinationChosen = false;
}

// A number of 0 or less is the selector saying that nothing is picked.
void TimecodePanel::sourceReport(const ulvo_string& value) {
    endUndo(selection.undoAvailable);
    selection.selectedSource = value.toInt();
    selection.sourceChosen = selection.selectedSource > 0;
    if (!selection.sourceChosen) disarmWhenArmed();
    armWhenBothChosen(selection.sourceChosen, selection.destinationChosen);
}

// The source on the destination is read before the test, so also for 0; a
// destination beyond the crosspoint table has no source known: 0.
void TimecodePanel::destinationReport(const ulvo_string& value) {
    endUndo(selection.undoAvailable);
    selection.selectedDestination = value.toInt();
    selection.currentSource = crosspoints.at(selection.selectedDestination);
    selection.destinationChosen = selection.selectedDestination > 0;
    if (!selection.destinationChosen) disarmWhenArmed();
    armWhenBothChosen(selection.sourceChosen, selection.destinationChosen);
}

// "DestBtn" routes the source it is handed; the script sends no route of its
// own. The numbers stay, so that currentSource keeps the source from before
// the Take for Undo.
void TimecodePanel::takeRoute() {
    disarmTake();
    script_.setControlProperty(takeProperty, ulvo_string(selection.selectedSource), idText_,
                               destinationSelector);
    clearSelectors();
    offerUndo(selection.undoAvailable);
}

void TimecodePanel::undo() {
    if (selection.undoAvailable && selection.currentSource > 0)
        script_.makeRoute(router_, selection.currentSource, selection.selectedDestination, ulvo_string(),
                          false);
    withdrawUndo(selection.undoAvailable);
}

void TimecodePanel::cancel() {
    clearSelectors();
    endUndo(selection.undoAvailable);
    disarmWhenArmed();
}

void TimecodePanel::onRevertive(RevertiveNotice& notice) { followRevertive(notice); }
