// The timecode panel (panel 5). Its destination selector makes the route
// itself when told which source to take; only Undo routes on the timecode
// router directly.
#include "panel/kavrin.h"

namespace {

constexpr const char* sourceSelector = "SourceBtn";
constexpr const char* destinationSelector = "DestBtn";
constexpr const char* takeButton = "Take";
constexpr const char* undoButton = "Undo";
constexpr const char* cancelButton = "Cancel";

constexpr const char* takeProperty = "take";
constexpr const char* clearSource = "index=0";
constexpr const char* clearDestination = "selected=0";

// One message on the timecode panel.
class TimecodeHandling {
public:
    explicit TimecodeHandling(Kavrin& script)
        : script_(script), panel_(timecodePanel), selection_(script.timecodeSelection) {}

    void sourceReport(const ulvo_string& value);
    void destinationReport(const ulvo_string& value);
    void take();
    void undo();
    void cancel();

private:
    bool takeArmed() const { return script_.timecodeTake.takeArmed; }
    void armWhenBothChosen();
    void clearSelectors();
    void endUndo();

    Kavrin& script_;
    const ulvo_string panel_;
    RouteSelection& selection_;
};

void TimecodeHandling::endUndo() {
    if (!selection_.undoAvailable) return;
    script_.disableControl(panel_, undoButton);
    selection_.undoAvailable = false;
}

void TimecodeHandling::armWhenBothChosen() {
    if (selection_.sourceChosen && selection_.destinationChosen) script_.armTake(timecodePanel);
}

void TimecodeHandling::clearSelectors() {
    script_.setControlText(clearSource, panel_, sourceSelector);
    script_.setControlText(clearDestination, panel_, destinationSelector);
    selection_.sourceChosen = false;
    selection_.destinationChosen = false;
}

// A number of 0 or less is the selector saying that nothing is picked.
void TimecodeHandling::sourceReport(const ulvo_string& value) {
    endUndo();
    selection_.selectedSource = value.toInt();
    selection_.sourceChosen = selection_.selectedSource > 0;
    if (!selection_.sourceChosen && takeArmed()) script_.disarmTake(timecodePanel);
    armWhenBothChosen();
}

// The source on the destination is read before the test, so also for 0; a
// destination outside the crosspoint table has no source known: 0.
void TimecodeHandling::destinationReport(const ulvo_string& value) {
    endUndo();
    selection_.selectedDestination = value.toInt();
    selection_.currentSource = script_.ctaTimecodeCrosspoints.at(selection_.selectedDestination);
    selection_.destinationChosen = selection_.selectedDestination > 0;
    if (!selection_.destinationChosen && takeArmed()) script_.disarmTake(timecodePanel);
    armWhenBothChosen();
}

// "DestBtn" routes the source it is handed; the script sends no route of its
// own. The numbers stay, so that currentSource keeps the source from before
// the Take for Undo.
void TimecodeHandling::take() {
    script_.disarmTake(timecodePanel);
    script_.setControlProperty(takeProperty, ulvo_string(selection_.selectedSource), panel_,
                               destinationSelector);
    clearSelectors();
    script_.enableControl(panel_, undoButton);
    selection_.undoAvailable = true;
}

void TimecodeHandling::undo() {
    if (selection_.undoAvailable && selection_.currentSource > 0)
        script_.makeRoute(script_.ctaTimecodeDevice, selection_.currentSource, selection_.selectedDestination,
                          ulvo_string(), false);
    script_.disableControl(panel_, undoButton);
    selection_.undoAvailable = false;
}

void TimecodeHandling::cancel() {
    clearSelectors();
    endUndo();
    if (takeArmed()) script_.disarmTake(timecodePanel);
}

}  // namespace

void Kavrin::onTimecodeButton(ButtonNotice& notice) {
    TimecodeHandling timecode(*this);
    const ulvo_string control = notice.control();
    if (control == sourceSelector)
        timecode.sourceReport(notice.value());
    else if (control == destinationSelector)
        timecode.destinationReport(notice.value());
    else if (control == takeButton)
        timecode.take();
    else if (control == undoButton)
        timecode.undo();
    else if (control == cancelButton)
        timecode.cancel();
}

// No command: the table and, until the Take, the source Undo puts back.
void Kavrin::onTimecodeRevertive(RevertiveNotice& notice) {
    RouteSelection& selection = timecodeSelection;
    ctaTimecodeCrosspoints.set(notice.index(), notice.value());
    if (notice.index() == selection.selectedDestination && selection.destinationChosen)
        selection.currentSource = notice.value();
}
