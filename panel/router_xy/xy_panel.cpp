// The video and audio X-Y panels.
#include "panel/router_xy/xy_panel.h"

namespace {

// The displays of both panels, by XYPanel::Display: the host tells them
// apart by the panel id.
constexpr std::string_view displayNames[] = {"DestID",     "DestName", "CurSrcID",
                                             "CurSrcName", "NewSrcID", "NewSrcName"};

// A destination page change clears its grid with a blank on each side of the
// "=", as that grid has always been sent it; everything else sends "index=0".
constexpr std::string_view clearDestinationPage = "index = 0";
constexpr std::string_view nothingShown = "---";
constexpr std::string_view noButton = "-1";

}  // namespace

XYPanel::XYPanel(ulvo_script_helper& script, int32_t id, const int32_t& router, SourceNumber sourceNumber)
    : CrosspointPanel(script, id, router),
      sourceNumber_(sourceNumber),
      clearSources_(script.fixedControlText(clearSourceSelection, idText_, sourceSelector)),
      clearDestinations_(script.fixedControlText(clearSourceSelection, idText_, destinationSelector)) {
    static_assert(std::size(displayNames) == displayCount);
    for (std::size_t display = 0; display < displayCount; ++display) {
        textOf_[display] = script.controlPropertyCommand(textProperty, idText_, displayNames[display]);
        nothingOn_[display] =
            script.fixedControlProperty(textProperty, nothingShown, idText_, displayNames[display]);
    }
}

void XYPanel::onButton(ButtonNotice& notice) {
    const std::string_view control = notice.controlName();
    if (control == sourcePageSelector)
        sourcePageChange(notice.value());
    else if (control == destinationPageSelector)
        destinationPageChange(notice.value());
    else if (control == sourceSelector)
        sourceChoice(notice.value());
    else if (control == destinationSelector)
        destinationChoice(notice.value());
    else if (control == takeButton)
        takeRoute();
    else if (control == undoButton)
        undo();
}

void XYPanel::show(Display display, TextView text) { script_.setControlProperty(textOf_[display], text); }

void XYPanel::show(Display display, int32_t number) { script_.setControlProperty(textOf_[display], number); }

void XYPanel::showNothing(Display display) { script_.sendFixed(nothingOn_[display]); }

// Into a text of its own that starts empty, so that a read without a reply
// shows an empty name.
ulvo_string XYPanel::readName(int32_t database, int32_t entry) {
    ulvo_string name;
    script_.readDatabaseName(router_, database, entry, name);
    return name;
}

// Neither page change writes a display.
void XYPanel::sourcePageChange(const ulvo_string& page) {
    pageChange(sourceSelector, clearSourceSelection, page, selection.sourceChosen, selection.undoAvailable);
}

void XYPanel::destinationPageChange(const ulvo_string& page) {
    pageChange(destinationSelector, clearDestinationPage, page, selection.destinationChosen,
               selection.undoAvailable);
}

// "NewSrcID" shows the value as it came ("007"), not the number it converts to.
void XYPanel::sourceChoice(const ulvo_string& value) {
    endUndo(selection.undoAvailable);
    selection.selectedSource = sourceNumber_(value);
    selection.sourceChosen = true;
    armWhenBothChosen(selection.sourceChosen, selection.destinationChosen);
    if (value.view() == noButton) {
        showNothing(newSourceId);
        showNothing(newSourceName);
        return;
    }
    const ulvo_string name = readName(sourceNameDatabase, selection.selectedSource);
    show(newSourceId, value);
    show(newSourceName, name);
}

// A destination beyond the crosspoint table has no source known: 0.
void XYPanel::destinationChoice(const ulvo_string& value) {
    endUndo(selection.undoAvailable);
    selection.selectedDestination = value.toInt();
    selection.destinationChosen = true;
    selection.currentSource = crosspoints.at(selection.selectedDestination);
    armWhenBothChosen(selection.sourceChosen, selection.destinationChosen);
    if (value.view() == noButton) {
        for (const Display display : {destinationId, destinationName, currentSourceId, currentSourceName})
            showNothing(display);
        return;
    }
    const ulvo_string name = readName(destinationNameDatabase, selection.selectedDestination);
    show(destinationId, value);
    show(destinationName, name);
    show(currentSourceId, selection.currentSource);
    const ulvo_string sourceName = readName(sourceNameDatabase, selection.currentSource);
    show(currentSourceName, sourceName);
}

// Routes whatever the selection holds, armed or not. The numbers stay, so that
// currentSource keeps the source from before the Take for Undo; the router's
// revertive fills the table.
void XYPanel::takeRoute() {
    disarmTake();
    script_.makeRoute(router_, selection.selectedSource, selection.selectedDestination, ulvo_string(), false);
    script_.sendFixed(clearSources_);
    script_.sendFixed(clearDestinations_);
    selection.sourceChosen = false;
    selection.destinationChosen = false;
    for (const FixedCommand& nothing : nothingOn_) script_.sendFixed(nothing);
    offerUndo(selection.undoAvailable);
}

void XYPanel::undo() {
    if (selection.undoAvailable && selection.currentSource != 0)
        script_.makeRoute(router_, selection.currentSource, selection.selectedDestination, ulvo_string(),
                          false);
    withdrawUndo(selection.undoAvailable);
}

// The displays follow the chosen destination's report only; a report for any
// other destination builds no text at all.
void XYPanel::onRevertive(RevertiveNotice& notice) {
    if (!followRevertive(notice)) return;
    show(currentSourceId, selection.currentSource);
    show(currentSourceName, notice.infoText());
}

bool XYPanel::onDatabase(RevertiveNotice& notice) {
    const RouteSelection& s = selection;
    const int32_t database = notice.database();
    const int32_t entry = notice.index();
    Display display = displayCount;
    if (database == destinationNameDatabase && s.destinationChosen && entry == s.selectedDestination)
        display = destinationName;
    else if (database == sourceNameDatabase && s.destinationChosen && entry == s.currentSource)
        display = currentSourceName;
    else if (database == sourceNameDatabase && s.sourceChosen && entry == s.selectedSource)
        display = newSourceName;
    if (display == displayCount) return false;
    show(display, notice.infoText());
    return true;
}
