// The steps that the routing panels share, each run at the point the panel's
// own handler names it.
#include "panel/sub_panel.h"

#include <charconv>
#include <cstring>
#include <iterator>

// Builds control names on the stack and runs the Take and Undo steps that panel handlers call. The
// Undo flag comes in by reference because the selection lives in the derived panels; the Undo
// helpers change it together with the button. Arming goes through armTake and disarmTake, which
// own the flash timer.
NumberedName::NumberedName(std::string_view prefix, int64_t number) {
    size_ = std::min(prefix.size(), prefixCapacity);
    std::memcpy(text_, prefix.data(), size_);
    // Cannot run out of room: the longest number, -9223372036854775808, takes 20 characters, just
    // what remains after a full 24-character prefix. No terminator is written, so size_ alone
    // marks the end.
    size_ = static_cast<std::size_t>(std::to_chars(text_ + size_, std::end(text_), number).ptr - text_);
}

// SubPanel is constructed first, so idText_ is ready when these commands are built from it.
RoutingPanel::RoutingPanel(ulvo_script_helper& script, int32_t id)
    : SubPanel(script, id),
      takeHigh_(script.fixedControlProperty(statesheetProperty, takeHigh, idText_, takeButton)),
      takeLow_(script.fixedControlProperty(statesheetProperty, takeLow, idText_, takeButton)),
      enableTake_(script.fixedEnableControl(idText_, takeButton)),
      disableTake_(script.fixedDisableControl(idText_, takeButton)),
      enableUndo_(script.fixedEnableControl(idText_, undoButton)),
      disableUndo_(script.fixedDisableControl(idText_, undoButton)),
      flashStart_(script.timerCommand(id, TakeArming::flashInterval)),
      flashStop_(script.timerCommand(id, 0)) {}

void RoutingPanel::disarmWhenArmed() {
    if (take.takeArmed) disarmTake();
}

// Choosing again while armed restarts the flash at 20 ticks.
void RoutingPanel::armWhenBothChosen(bool sourceChosen, bool destinationChosen) {
    if (sourceChosen && destinationChosen) armTake();
}

void RoutingPanel::endUndo(bool& undoAvailable) {
    if (!undoAvailable) return;
    script_.sendFixed(disableUndo_);
    undoAvailable = false;
}

void RoutingPanel::offerUndo(bool& undoAvailable) {
    script_.sendFixed(enableUndo_);
    undoAvailable = true;
}

void RoutingPanel::withdrawUndo(bool& undoAvailable) {
    script_.sendFixed(disableUndo_);
    undoAvailable = false;
}

void RoutingPanel::pageChange(TextView grid, TextView clearText, const ulvo_string& page, bool& chosen,
                              bool& undoAvailable) {
    script_.setControlProperty(pageProperty, page, idText_, grid);
    script_.setControlText(clearText, idText_, grid);
    chosen = false;
    // With one side forgotten, a Take left armed would still route the old number.
    disarmWhenArmed();
    endUndo(undoAvailable);
}
