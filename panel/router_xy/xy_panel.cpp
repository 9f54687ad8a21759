// The video and audio X-Y panels.
//
// Both panels run the same steps on the constants of their own row of
// xyPanels. A handler touches nothing but what its row names, so an event on
// one panel never reaches the other's controls, router, fields or timer.
#include <array>

#include "panel/kavrin.h"

namespace {

// Controls, the same on both panels: the host tells them apart by the panel id.
constexpr const char* sourcePages = "SrcGrp";
constexpr const char* destinationPages = "DestGrp";
constexpr const char* sourceButtons = "SourceBtn";
constexpr const char* destinationButtons = "DestBtn";
constexpr const char* takeButton = "Take";
constexpr const char* undoButton = "Undo";
constexpr const char* destinationId = "DestID";
constexpr const char* destinationName = "DestName";
constexpr const char* currentSourceId = "CurSrcID";
constexpr const char* currentSourceName = "CurSrcName";
constexpr const char* newSourceId = "NewSrcID";
constexpr const char* newSourceName = "NewSrcName";

// What the panels send and receive.
constexpr const char* textProperty = "text";
constexpr const char* pageProperty = "page";
constexpr const char* clearSelection = "index=0";
// A destination page change clears its grid with a blank on each side of the
// "=", as that grid has always been sent it; everything else sends "index=0".
constexpr const char* clearDestinationPage = "index = 0";
constexpr const char* nothingShown = "---";
constexpr const char* noButton = "-1";
constexpr int32_t sourceNames = 0;       // router database of source names
constexpr int32_t destinationNames = 1;  // router database of destination names

int32_t byConversionOperator(const ulvo_string& value) { return static_cast<int32_t>(value); }
int32_t byToInt(const ulvo_string& value) { return value.toInt(); }

// What tells the two panels apart.
struct XYPanel {
    int32_t id;                                         // panel id, also the id of its Take-flash timer
    int32_t Kavrin::*router;                            // device number found at start-up
    RouterTable<150> Kavrin::*crosspoints;              // source last reported on each destination
    RouteSelection Kavrin::*selection;                  // the operator's choice
    TakeArming Kavrin::*take;                           // the Take flash
    int32_t (*sourceNumber)(const ulvo_string& value);  // conversion of a "SourceBtn" value
};

constexpr std::array<XYPanel, 2> xyPanels{{
    {videoPanel, &Kavrin::ctaSdiDevice, &Kavrin::ctaSdiCrosspoints, &Kavrin::videoXYSelection,
     &Kavrin::videoXYTake, byConversionOperator},
    {audioPanel, &Kavrin::ctaAudioDevice, &Kavrin::ctaAudioCrosspoints, &Kavrin::audioXYSelection,
     &Kavrin::audioXYTake, byToInt},
}};

const XYPanel* xyPanelOf(int32_t panel) {
    for (const XYPanel& row : xyPanels)
        if (row.id == panel) return &row;
    return nullptr;
}

// One message on one X-Y panel: the fields of its row, bound for the length of
// the message, so that the router is always the number start-up found.
class XYHandling {
public:
    XYHandling(Kavrin& script, const XYPanel& row)
        : script_(script),
          row_(row),
          panel_(row.id),
          router_(script.*row.router),
          crosspoints_(script.*row.crosspoints),
          selection_(script.*row.selection) {}

    void sourcePageChange(const ulvo_string& page);
    void destinationPageChange(const ulvo_string& page);
    void sourceChoice(const ulvo_string& value);
    void destinationChoice(const ulvo_string& value);
    void take();
    void undo();
    void revertive(int32_t destination, int32_t source, const ulvo_string& sourceText);
    bool databaseChange(int32_t database, int32_t entry, const ulvo_string& text);

private:
    bool takeArmed() const { return (script_.*row_.take).takeArmed; }
    void show(const char* display, const ulvo_string& text) {
        script_.setControlProperty(textProperty, text, panel_, display);
    }
    ulvo_string readName(int32_t database, int32_t entry);
    void pageChange(const char* grid, const char* clearText, bool& chosen, const ulvo_string& page);
    void endUndo();

    Kavrin& script_;
    const XYPanel& row_;
    const ulvo_string panel_;  // the panel id as the commands carry it
    const int32_t router_;
    RouterTable<150>& crosspoints_;
    RouteSelection& selection_;
};

// Into a text of its own that starts empty, so that a read without a reply
// shows an empty name.
ulvo_string XYHandling::readName(int32_t database, int32_t entry) {
    ulvo_string name;
    script_.readDatabaseName(router_, database, entry, name);
    return name;
}

void XYHandling::endUndo() {
    if (!selection_.undoAvailable) return;
    script_.disableControl(panel_, undoButton);
    selection_.undoAvailable = false;
}

// A page change only forgets its side's choice; the displays and the numbers
// held stay as they are.
void XYHandling::pageChange(const char* grid, const char* clearText, bool& chosen, const ulvo_string& page) {
    script_.setControlProperty(pageProperty, page, panel_, grid);
    script_.setControlText(clearText, panel_, grid);
    chosen = false;
    if (takeArmed()) script_.disarmTake(row_.id);
    endUndo();
}

void XYHandling::sourcePageChange(const ulvo_string& page) {
    pageChange(sourceButtons, clearSelection, selection_.sourceChosen, page);
}

void XYHandling::destinationPageChange(const ulvo_string& page) {
    pageChange(destinationButtons, clearDestinationPage, selection_.destinationChosen, page);
}

void XYHandling::sourceChoice(const ulvo_string& value) {
    endUndo();
    selection_.selectedSource = row_.sourceNumber(value);
    selection_.sourceChosen = true;
    if (selection_.destinationChosen) script_.armTake(row_.id);
    if (value == noButton) {
        show(newSourceId, nothingShown);
        show(newSourceName, nothingShown);
        return;
    }
    const ulvo_string name = readName(sourceNames, selection_.selectedSource);
    show(newSourceId, value);
    show(newSourceName, name);
}

// A destination outside the crosspoint table has no source known: 0.
void XYHandling::destinationChoice(const ulvo_string& value) {
    endUndo();
    selection_.selectedDestination = value.toInt();
    selection_.destinationChosen = true;
    selection_.currentSource = crosspoints_.at(selection_.selectedDestination);
    if (selection_.sourceChosen) script_.armTake(row_.id);
    if (value == noButton) {
        for (const char* display : {destinationId, destinationName, currentSourceId, currentSourceName})
            show(display, nothingShown);
        return;
    }
    const ulvo_string name = readName(destinationNames, selection_.selectedDestination);
    show(destinationId, value);
    show(destinationName, name);
    show(currentSourceId, ulvo_string(selection_.currentSource));
    const ulvo_string sourceName = readName(sourceNames, selection_.currentSource);
    show(currentSourceName, sourceName);
}

// Routes whatever the selection holds, armed or not. The numbers stay, so that
// currentSource keeps the source from before the Take for Undo; the router's
// revertive fills the table.
void XYHandling::take() {
    script_.disarmTake(row_.id);
    script_.makeRoute(router_, selection_.selectedSource, selection_.selectedDestination, ulvo_string(),
                      false);
    script_.setControlText(clearSelection, panel_, sourceButtons);
    script_.setControlText(clearSelection, panel_, destinationButtons);
    selection_.sourceChosen = false;
    selection_.destinationChosen = false;
    for (const char* display :
         {destinationId, destinationName, currentSourceId, currentSourceName, newSourceId, newSourceName})
        show(display, nothingShown);
    script_.enableControl(panel_, undoButton);
    selection_.undoAvailable = true;
}

void XYHandling::undo() {
    if (selection_.undoAvailable && selection_.currentSource != 0)
        script_.makeRoute(router_, selection_.currentSource, selection_.selectedDestination, ulvo_string(),
                          false);
    script_.disableControl(panel_, undoButton);
    selection_.undoAvailable = false;
}

// The table follows every report it has room for; the displays follow only
// the chosen destination's, and only until the Take.
void XYHandling::revertive(int32_t destination, int32_t source, const ulvo_string& sourceText) {
    crosspoints_.set(destination, source);
    if (destination != selection_.selectedDestination || !selection_.destinationChosen) return;
    selection_.currentSource = source;
    show(currentSourceId, ulvo_string(source));
    show(currentSourceName, sourceText);
}

bool XYHandling::databaseChange(int32_t database, int32_t entry, const ulvo_string& text) {
    const RouteSelection& s = selection_;
    const char* display = nullptr;
    if (database == destinationNames && s.destinationChosen && entry == s.selectedDestination)
        display = destinationName;
    else if (database == sourceNames && s.destinationChosen && entry == s.currentSource)
        display = currentSourceName;
    else if (database == sourceNames && s.sourceChosen && entry == s.selectedSource)
        display = newSourceName;
    if (!display) return false;
    show(display, text);
    return true;
}

}  // namespace

void Kavrin::onXYButton(int32_t panel, ButtonNotice& notice) {
    const XYPanel* row = xyPanelOf(panel);
    if (!row) return;
    XYHandling xy(*this, *row);
    const ulvo_string control = notice.control();
    const ulvo_string value = notice.value();
    if (control == sourcePages)
        xy.sourcePageChange(value);
    else if (control == destinationPages)
        xy.destinationPageChange(value);
    else if (control == sourceButtons)
        xy.sourceChoice(value);
    else if (control == destinationButtons)
        xy.destinationChoice(value);
    else if (control == takeButton)
        xy.take();
    else if (control == undoButton)
        xy.undo();
}

void Kavrin::onXYRevertive(int32_t panel, RevertiveNotice& notice) {
    const XYPanel* row = xyPanelOf(panel);
    if (!row) return;
    XYHandling(*this, *row).revertive(notice.index(), notice.value(), notice.info());
}

bool Kavrin::onXYDatabase(int32_t panel, RevertiveNotice& notice) {
    const XYPanel* row = xyPanelOf(panel);
    if (!row) return false;
    return XYHandling(*this, *row).databaseChange(notice.database(), notice.index(), notice.info());
}
