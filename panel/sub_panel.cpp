// The steps that the routing panels share, each run at the point the panel's
// own handler names it.
#include "panel/sub_panel.h"

void RoutingPanel::disarmWhenArmed() {
    if (take.takeArmed) disarmTake();
}

void RoutingPanel::armWhenBothChosen(bool sourceChosen, bool destinationChosen) {
    if (sourceChosen && destinationChosen) armTake();
}

void RoutingPanel::endUndo(bool& undoAvailable) {
    if (!undoAvailable) return;
    script_.disableControl(idText_, undoButton);
    undoAvailable = false;
}

void RoutingPanel::offerUndo(bool& undoAvailable) {
    script_.enableControl(idText_, undoButton);
    undoAvailable = true;
}

void RoutingPanel::withdrawUndo(bool& undoAvailable) {
    script_.disableControl(idText_, undoButton);
    undoAvailable = false;
}

void RoutingPanel::pageChange(const char* grid, const char* clearText, const ulvo_string& page, bool& chosen,
                              bool& undoAvailable) {
    script_.setControlProperty(pageProperty, page, idText_, grid);
    script_.setControlText(clearText, idText_, grid);
    chosen = false;
    disarmWhenArmed();
    endUndo(undoAvailable);
}
