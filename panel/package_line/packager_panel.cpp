// The package X-Y panel (panel 2): routes package sources to package
// destinations on the packager, on the levels the operator has enabled.
#include <array>

#include "panel/kavrin.h"

namespace {

constexpr const char* sourcePages = "Pkg_XY_Src_Grp";
constexpr const char* destinationPages = "Pkg_XY_Dest_Grp";
constexpr const char* sourceGrid = "Pkg_XY_Src";
constexpr const char* destinationGrid = "Pkg_XY_Dest";
constexpr const char* takeButton = "Take";
constexpr const char* undoButton = "Undo";

constexpr const char* pageProperty = "page";
constexpr const char* statesheetProperty = "statesheet";
constexpr const char* clearSelection = "index=0";
constexpr const char* levelOn = "ZK_TakeHigh";
constexpr const char* levelOff = "ZKSourceDeselected";

// The level toggles, in level order: entry k is level k + 1.
constexpr std::array<const char*, 4> levelButtons{"Lvl_Vid", "Lvl_Aud", "Lvl_Key", "Lvl_Time"};

// The level that `control` toggles, 0 to 3; -1 when it is not a level toggle.
int levelOf(const ulvo_string& control) {
    for (std::size_t level = 0; level < levelButtons.size(); ++level)
        if (control == levelButtons[level]) return static_cast<int>(level);
    return -1;
}

// One message on the package panel.
class PackagerHandling {
public:
    explicit PackagerHandling(Kavrin& script)
        : script_(script), panel_(packagePanel), selection_(script.packagerSelection) {}

    void sourcePageChange(const ulvo_string& page);
    void destinationPageChange(const ulvo_string& page);
    void sourceChoice(const ulvo_string& value);
    void destinationChoice(const ulvo_string& value);
    void take();
    void undo();
    void levelToggle(std::size_t level);

private:
    void pageChange(const char* grid, bool& chosen, const ulvo_string& page);
    void armWhenBothChosen();
    void endUndo();

    Kavrin& script_;
    const ulvo_string panel_;
    RouteSelection& selection_;
};

void PackagerHandling::endUndo() {
    if (!selection_.undoAvailable) return;
    script_.disableControl(panel_, undoButton);
    selection_.undoAvailable = false;
}

void PackagerHandling::armWhenBothChosen() {
    if (selection_.sourceChosen && selection_.destinationChosen) script_.armTake(packagePanel);
}

// The number held on that side stays; only the choice is forgotten.
void PackagerHandling::pageChange(const char* grid, bool& chosen, const ulvo_string& page) {
    script_.setControlProperty(pageProperty, page, panel_, grid);
    script_.setControlText(clearSelection, panel_, grid);
    chosen = false;
    if (script_.packagerTake.takeArmed) script_.disarmTake(packagePanel);
    endUndo();
}

void PackagerHandling::sourcePageChange(const ulvo_string& page) {
    pageChange(sourceGrid, selection_.sourceChosen, page);
}

void PackagerHandling::destinationPageChange(const ulvo_string& page) {
    pageChange(destinationGrid, selection_.destinationChosen, page);
}

// On this panel the Take is armed before Undo is given up.
void PackagerHandling::sourceChoice(const ulvo_string& value) {
    selection_.sourceChosen = true;
    selection_.selectedSource = static_cast<int32_t>(value);
    armWhenBothChosen();
    endUndo();
}

// A destination outside the crosspoint table has no source known: 0.
void PackagerHandling::destinationChoice(const ulvo_string& value) {
    selection_.destinationChosen = true;
    selection_.selectedDestination = static_cast<int32_t>(value);
    selection_.currentSource = script_.packagerCrosspoints.at(selection_.selectedDestination);
    armWhenBothChosen();
    endUndo();
}

// Routes the numbers held, whether or not both were chosen; currentSource
// keeps the source from before the Take for Undo.
void PackagerHandling::take() {
    script_.disarmTake(packagePanel);
    script_.makeRoute(script_.packagerDevice, selection_.selectedSource, selection_.selectedDestination,
                      script_.levelList, false);
    script_.setControlText(clearSelection, panel_, sourceGrid);
    script_.setControlText(clearSelection, panel_, destinationGrid);
    selection_.sourceChosen = false;
    selection_.destinationChosen = false;
    script_.enableControl(panel_, undoButton);
    selection_.undoAvailable = true;
}

void PackagerHandling::undo() {
    if (selection_.undoAvailable && selection_.currentSource != 0)
        script_.makeRoute(script_.packagerDevice, selection_.currentSource, selection_.selectedDestination,
                          script_.levelList, false);
    script_.disableControl(panel_, undoButton);
    selection_.undoAvailable = false;
}

// Leaves the selection, the Take and Undo alone: the next route simply
// carries the new level list.
void PackagerHandling::levelToggle(std::size_t level) {
    bool& enabled = script_.levelEnabled[level];
    enabled = !enabled;
    script_.setControlProperty(statesheetProperty, enabled ? levelOn : levelOff, panel_, levelButtons[level]);
    script_.rebuildLevelList();
}

}  // namespace

void Kavrin::onPackagerButton(ButtonNotice& notice) {
    PackagerHandling packager(*this);
    const ulvo_string control = notice.control();
    const ulvo_string value = notice.value();
    if (control == sourcePages)
        packager.sourcePageChange(value);
    else if (control == destinationPages)
        packager.destinationPageChange(value);
    else if (control == sourceGrid)
        packager.sourceChoice(value);
    else if (control == destinationGrid)
        packager.destinationChoice(value);
    else if (control == takeButton)
        packager.take();
    else if (control == undoButton)
        packager.undo();
    else if (const int level = levelOf(control); level >= 0)
        packager.levelToggle(static_cast<std::size_t>(level));
}

// No command: the table and, until the Take, the source Undo puts back.
void Kavrin::onPackagerRevertive(RevertiveNotice& notice) {
    RouteSelection& selection = packagerSelection;
    packagerCrosspoints.set(notice.index(), notice.value());
    if (notice.index() == selection.selectedDestination && selection.destinationChosen)
        selection.currentSource = notice.value();
}

// The enabled level numbers in ascending order, one digit each, joined by
// single commas; empty when no level is enabled.
void Kavrin::rebuildLevelList() {
    ulvo_string list;
    for (std::size_t level = 0; level < levelEnabled.size(); ++level) {
        if (!levelEnabled[level]) continue;
        if (!list.isEmpty()) list += ',';
        list += static_cast<char>('1' + level);
    }
    levelList = list;
}
