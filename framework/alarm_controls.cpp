// The built-in handling of the alarm buttons "ActionAll" and "AckAll" on panel 1.
#include <optional>
#include <string_view>

#include "framework/ulvo_script_helper.h"

namespace {

constexpr const char* alarmPanel = "1";
constexpr const char* alarmPrefix = "alm_";
constexpr int32_t acknowledgeLevel = 4;

// "ack" acknowledges; a single character is a level of its own; anything
// else only marks the controls.
std::optional<int32_t> alarmLevel(std::string_view action) {
    if (action == "ack") return acknowledgeLevel;
    if (action.size() == 1) return ulvo_string(action).toInt();
    return std::nullopt;
}

// An acknowledge leaves the states 0, 2, 3, 4 and 5 as they are.
bool keepsStateOnAcknowledge(int32_t state) { return state == 0 || (state >= 2 && state <= 5); }

}  // namespace

void ulvo_script_helper::applyAlarmAction(TextView action) {
    const std::optional<int32_t> level = alarmLevel(action.view());
    const ulvo_stringlist controls = findControls(alarmPanel, alarmPrefix);
    for (const ulvo_string& control : controls) {
        setControlProperty("alarm", action, alarmPanel, control);
        if (!level) continue;
        if (*level == acknowledgeLevel) {
            ulvo_string state;
            textGet("value", alarmPanel, control, state);
            if (!keepsStateOnAcknowledge(state.toInt())) {
                setControlProperty("value", ulvo_string(acknowledgeLevel), alarmPanel, control);
            }
        } else {
            setControlProperty("value", ulvo_string(*level), alarmPanel, control);
        }
    }
}
