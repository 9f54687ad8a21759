// The CAR-to-CTA line panel.
//
// The operator picks a CAR package and one of the line's eight destinations;
// the Take looks up the package's sources and the destination's CAR SDI and
// CAR audio destinations in the "CAR Package XPTS" databases and routes each
// enabled level on its own router. Sixteen tallies show what feeds the line.
#include <array>
#include <string>

#include "panel/kavrin.h"

namespace {

constexpr int32_t panelId = linePanel;  // also the id of the Take's flash timer

// Controls of the panel.
constexpr const char* sourcePages = "SrcGrp";
constexpr const char* packageButtons = "SourceBtn";
constexpr const char* destinationPrefix = "Dest_";  // Dest_1 to Dest_8
constexpr int destinationNameLength = 6;
constexpr int32_t lineDestinations = 8;
constexpr const char* takeButton = "Take";
constexpr const char* undoButton = "Undo";
constexpr const char* cancelButton = "Cancel";

// Properties and texts sent to them.
constexpr const char* pageProperty = "page";
constexpr const char* textProperty = "text";
constexpr const char* statesheet = "statesheet";
constexpr const char* clearSelection = "index=0";
constexpr const char* marked = "ZKSourceSelected";
constexpr const char* unmarked = "ZKSourceDeselected";  // also the look of a disabled level
constexpr const char* levelOn = "ZK_TakeHigh";

// Databases of "CAR Package XPTS"; each entry is "video,audio".
constexpr int32_t packageSources = 0;         // by package number
constexpr int32_t destinationsOfTheLine = 1;  // from lineIndex, one entry per line destination

// The line's two levels, in the order the Take routes them.
struct LineLevel {
    int32_t Kavrin::*router;           // device number of the level's router
    int32_t Kavrin::*base;             // the line's first destination on that router
    RouterTable<33> Kavrin::*tallies;  // entry k: source on destination base + k
    bool LineSelection::*enabled;      // the level takes part in Take and Undo
    int32_t LineSelection::*undoSource;
    int32_t LineSelection::*undoDestination;
    const char* toggle;       // level button
    const char* tallyPrefix;  // display of entry k is this followed by k + 1
};

constexpr std::array<LineLevel, 2> lineLevels{{
    {&Kavrin::carSdiDevice, &Kavrin::lineSdiBase, &Kavrin::carSdiTallies, &LineSelection::videoEnabled,
     &LineSelection::undoVideoSource, &LineSelection::undoVideoDestination, "Lvl_Vid", "VidTally_"},
    {&Kavrin::carAudioDevice, &Kavrin::lineAudioBase, &Kavrin::carAudioTallies, &LineSelection::audioEnabled,
     &LineSelection::undoAudioSource, &LineSelection::undoAudioDestination, "Lvl_Aud", "AudTally_"},
}};

// A number per level, in the order of lineLevels.
using LevelNumbers = std::array<int32_t, lineLevels.size()>;

bool isLineDestination(const ulvo_string& control) {
    return control.startsWith(destinationPrefix) && control.length() == destinationNameLength;
}

ulvo_string destinationButton(int32_t n) { return destinationPrefix + ulvo_string(n); }

class LineHandling {
public:
    explicit LineHandling(Kavrin& script)
        : script_(script), panel_(panelId), selection_(script.lineSelection), take_(script.lineTake) {}

    void sourcePageChange(const ulvo_string& page);
    void packageChoice(const ulvo_string& value);
    void destinationChoice(const ulvo_string& control);
    void take();
    void undo();
    void levelToggle(const LineLevel& level);
    void cancel();
    void revertive(const LineLevel& level, int32_t destination, int32_t source,
                   const ulvo_string& sourceText);
    void sourceNameChange(const LineLevel& level, int32_t source, const ulvo_string& name);

private:
    void endUndo();
    LevelNumbers readEntry(int32_t database, int64_t index);
    void showTally(const LineLevel& level, int64_t entry, const ulvo_string& text);

    Kavrin& script_;
    const ulvo_string panel_;  // the id as the host is sent it
    LineSelection& selection_;
    const TakeArming& take_;
};

void LineHandling::endUndo() {
    if (!selection_.undoAvailable) return;
    script_.disableControl(panel_, undoButton);
    selection_.undoAvailable = false;
}

// Each read gets a text of its own: an entry that does not come back reads as
// empty and routes nothing, rather than the entry read before it.
LevelNumbers LineHandling::readEntry(int32_t database, int64_t index) {
    ulvo_string entry;
    script_.readDatabaseName(script_.carXptsDevice, database, index, entry);
    ulvo_string video;
    ulvo_string audio;
    entry.split(',', video, audio);
    return {video.toInt(), audio.toInt()};
}

// The display of entry k is named after k + 1 as the number it is, never
// wrapped, whether or not the panel carries it.
void LineHandling::showTally(const LineLevel& level, int64_t entry, const ulvo_string& text) {
    const ulvo_string display = level.tallyPrefix + ulvo_string(std::to_string(entry + 1));
    script_.setControlProperty(textProperty, text, panel_, display);
}

void LineHandling::sourcePageChange(const ulvo_string& page) {
    script_.setControlProperty(pageProperty, page, panel_, packageButtons);
    script_.setControlText(clearSelection, panel_, packageButtons);
    selection_.sourceChosen = false;
    if (take_.takeArmed) script_.disarmTake(panelId);
    endUndo();
}

// A number of 0 or below neither chooses nor drops the package, but still
// re-arms a Take whose pair is complete.
void LineHandling::packageChoice(const ulvo_string& value) {
    selection_.selectedSource = static_cast<int32_t>(value);
    if (selection_.selectedSource > 0) selection_.sourceChosen = true;
    if (selection_.sourceChosen && selection_.destinationChosen) script_.armTake(panelId);
    endUndo();
}

// The previous button is unmarked by number whether or not it is still marked,
// even when it is the one just pressed. A number outside 1 to 8 is no line
// destination: its entries lie outside the line.
void LineHandling::destinationChoice(const ulvo_string& control) {
    const int32_t n = control.firstInt();
    if (n < 1 || n > lineDestinations) return;
    if (take_.takeArmed) script_.disarmTake(panelId);
    endUndo();
    if (selection_.selectedDestination != 0)
        script_.setControlProperty(statesheet, unmarked, panel_,
                                   destinationButton(selection_.selectedDestination));
    script_.setControlProperty(statesheet, marked, panel_, control);
    selection_.selectedDestination = n;
    selection_.destinationChosen = true;
    if (selection_.sourceChosen) script_.armTake(panelId);
}

// Works on the numbers held, chosen or not: the button is enabled only while
// armed. The undo record is stored whether or not anything routes.
void LineHandling::take() {
    script_.disarmTake(panelId);
    const int64_t destination = selection_.selectedDestination;
    const LevelNumbers sources = readEntry(packageSources, selection_.selectedSource);
    const LevelNumbers destinations = readEntry(destinationsOfTheLine, script_.lineIndex + destination - 1);
    for (std::size_t l = 0; l < lineLevels.size(); ++l) {
        const LineLevel& level = lineLevels[l];
        selection_.*level.undoSource = (script_.*level.tallies).at(destination - 1);
        selection_.*level.undoDestination = destinations[l];
    }
    bool routed = false;
    for (std::size_t l = 0; l < lineLevels.size(); ++l) {
        const LineLevel& level = lineLevels[l];
        if (!(selection_.*level.enabled) || sources[l] == 0 || destinations[l] == 0) continue;
        script_.makeRoute(script_.*level.router, sources[l], destinations[l], ulvo_string(), false);
        routed = true;
    }
    script_.setControlText(clearSelection, panel_, packageButtons);
    selection_.sourceChosen = false;
    script_.setControlProperty(statesheet, unmarked, panel_,
                               destinationButton(selection_.selectedDestination));
    selection_.destinationChosen = false;
    if (!routed) return;
    script_.enableControl(panel_, undoButton);
    selection_.undoAvailable = true;
}

// Routes back without asking whether Undo is available; the record stays
// until the next Take.
void LineHandling::undo() {
    script_.disableControl(panel_, undoButton);
    selection_.undoAvailable = false;
    for (const LineLevel& level : lineLevels) {
        const int32_t source = selection_.*level.undoSource;
        const int32_t destination = selection_.*level.undoDestination;
        if (!(selection_.*level.enabled) || source == 0 || destination == 0) continue;
        script_.makeRoute(script_.*level.router, source, destination, ulvo_string(), false);
    }
}

// A toggle neither arms nor disarms the Take.
void LineHandling::levelToggle(const LineLevel& level) {
    bool& enabled = selection_.*level.enabled;
    enabled = !enabled;
    script_.setControlProperty(statesheet, enabled ? levelOn : unmarked, panel_, level.toggle);
    endUndo();
}

void LineHandling::cancel() {
    if (take_.takeArmed) script_.disarmTake(panelId);
    endUndo();
    if (selection_.sourceChosen) {
        script_.setControlText(clearSelection, panel_, packageButtons);
        selection_.sourceChosen = false;
    }
    if (selection_.destinationChosen) {
        script_.setControlProperty(statesheet, unmarked, panel_,
                                   destinationButton(selection_.selectedDestination));
        selection_.destinationChosen = false;
    }
}

// A report for a destination beyond the table is kept nowhere, yet its display
// is written like any other. The displays follow whether or not the panel is
// shown.
void LineHandling::revertive(const LineLevel& level, int32_t destination, int32_t source,
                             const ulvo_string& sourceText) {
    const int64_t entry = int64_t{destination} - script_.*level.base;
    (script_.*level.tallies).set(entry, source);
    showTally(level, entry, sourceText);
}

void LineHandling::sourceNameChange(const LineLevel& level, int32_t source, const ulvo_string& name) {
    const RouterTable<33>& tallies = script_.*level.tallies;
    for (int32_t k = 0; k < lineDestinations; ++k)
        if (tallies.at(k) == source) showTally(level, k, name);
}

// The level whose router sent a notice; video first, as the routing tests them.
const LineLevel* levelOf(const Kavrin& script, int32_t device) {
    for (const LineLevel& level : lineLevels)
        if (script.*level.router == device) return &level;
    return nullptr;
}

const LineLevel* levelWithToggle(const ulvo_string& control) {
    for (const LineLevel& level : lineLevels)
        if (control == level.toggle) return &level;
    return nullptr;
}

}  // namespace

void Kavrin::onLineButton(ButtonNotice& notice) {
    LineHandling line(*this);
    const ulvo_string control = notice.control();
    if (control == sourcePages)
        line.sourcePageChange(notice.value());
    else if (control == packageButtons)
        line.packageChoice(notice.value());
    else if (isLineDestination(control))
        line.destinationChoice(control);
    else if (control == takeButton)
        line.take();
    else if (control == undoButton)
        line.undo();
    else if (const LineLevel* level = levelWithToggle(control))
        line.levelToggle(*level);
    else if (control == cancelButton)
        line.cancel();
}

void Kavrin::onLineRevertive(RevertiveNotice& notice) {
    const LineLevel* level = levelOf(*this, notice.device());
    if (!level) return;
    LineHandling(*this).revertive(*level, notice.index(), notice.value(), notice.info());
}

void Kavrin::onLineDatabase(RevertiveNotice& notice) {
    const LineLevel* level = levelOf(*this, notice.device());
    if (!level) return;
    LineHandling(*this).sourceNameChange(*level, notice.index(), notice.info());
}
