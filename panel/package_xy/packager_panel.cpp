// The package X-Y panel.
#include "panel/package_xy/packager_panel.h"

namespace {

constexpr const char* sourceGrid = "Pkg_XY_Src";
constexpr const char* destinationGrid = "Pkg_XY_Dest";

// The level toggles, in level order: entry k is level k + 1.
constexpr std::array<const char*, 4> levelButtons{videoLevelButton, audioLevelButton, "Lvl_Key", "Lvl_Time"};

// The level that `control` toggles, 0 to 3; -1 when it is not a level toggle.
int levelOf(std::string_view control) {
    for (std::size_t level = 0; level < levelButtons.size(); ++level)
        if (control == levelButtons[level]) return static_cast<int>(level);
    return -1;
}

}  // namespace

void PackagerPanel::onButton(ButtonNotice& notice) {
    const std::string_view control = notice.controlName();
    if (control == sourcePages)
        pageChange(sourceGrid, clearSourceSelection, notice.value(), selection.sourceChosen,
                   selection.undoAvailable);
    else if (control == destinationPages)
        pageChange(destinationGrid, clearSourceSelection, notice.value(), selection.destinationChosen,
                   selection.undoAvailable);
    else if (control == sourceGrid)
        sourceChoice(notice.value());
    else if (control == destinationGrid)
        destinationChoice(notice.value());
    else if (control == takeButton)
        takeRoute();
    else if (control == undoButton)
        undo();
    else if (const int level = levelOf(control); level >= 0)
        levelToggle(static_cast<std::size_t>(level));
}

// On this panel the Take is armed before Undo is given up.
void PackagerPanel::sourceChoice(const ulvo_string& value) {
    selection.sourceChosen = true;
    selection.selectedSource = static_cast<int32_t>(value);
    armWhenBothChosen(selection.sourceChosen, selection.destinationChosen);
    endUndo(selection.undoAvailable);
}

// A destination beyond the crosspoint table has no source known: 0.
void PackagerPanel::destinationChoice(const ulvo_string& value) {
    selection.destinationChosen = true;
    selection.selectedDestination = static_cast<int32_t>(value);
    selection.currentSource = crosspoints.at(selection.selectedDestination);
    armWhenBothChosen(selection.sourceChosen, selection.destinationChosen);
    endUndo(selection.undoAvailable);
}

// Routes the numbers held, whether or not both were chosen; currentSource
// keeps the source from before the Take for Undo.
void PackagerPanel::takeRoute() {
    disarmTake();
    script_.makeRoute(router_, selection.selectedSource, selection.selectedDestination, levelList, false);
    script_.setControlText(clearSourceSelection, idText_, sourceGrid);
    script_.setControlText(clearSourceSelection, idText_, destinationGrid);
    selection.sourceChosen = false;
    selection.destinationChosen = false;
    offerUndo(selection.undoAvailable);
}

void PackagerPanel::undo() {
    if (selection.undoAvailable && selection.currentSource != 0)
        script_.makeRoute(router_, selection.currentSource, selection.selectedDestination, levelList, false);
    withdrawUndo(selection.undoAvailable);
}

// Leaves the selection, the Take and Undo alone: the next route simply
// carries the new level list.
void PackagerPanel::levelToggle(std::size_t level) {
    bool& enabled = levelEnabled[level];
    enabled = !enabled;
    script_.setControlProperty(statesheetProperty, enabled ? levelOn : levelOff, idText_,
                               levelButtons[level]);
    rebuildLevelList();
}

void PackagerPanel::onRevertive(RevertiveNotice& notice) { followRevertive(notice); }

// The enabled level numbers in ascending order, one digit each, joined by
// single commas; empty when no level is enabled.
void PackagerPanel::rebuildLevelList() {
    ulvo_string list;
    for (std::size_t level = 0; level < levelEnabled.size(); ++level) {
        if (!levelEnabled[level]) continue;
        if (!list.isEmpty()) list += ',';
        list += static_cast<char>('1' + level);
    }
    levelList = list;
}
