// The behaviour of the components on a loaded panel.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/studio/panel_model.h"
#include "host/studio/studio.h"

namespace {

// A whole decimal number, blanks around it allowed, or nothing.
std::optional<int64_t> numberIn(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str() + first, &end, 10);
    if (end == text.c_str() + first || errno == ERANGE) return std::nullopt;
    while (*end == ' ') ++end;
    if (*end) return std::nullopt;
    return value;
}

bool isItemList(const ControlState& control) {
    return control.declared->kind == ControlKind::grid || control.declared->kind == ControlKind::selector;
}

constexpr std::size_t looksKept = 4;

}  // namespace

std::string ControlState::property(const std::string& name) const {
    const auto found = properties.find(name);
    return found == properties.end() ? std::string() : found->second;
}

Panel::Panel(std::string id, PanelSpec file) : id_(std::move(id)), file_(std::move(file)) {
    for (const auto& control : file_.controls) {
        ControlState state;
        state.declared = &control;
        state.properties = control.properties;
        state.enabled = control.enabled;
        controls_.push_back(std::move(state));
    }
}

ControlState* Panel::find(const std::string& name) {
    for (auto& control : controls_)
        if (control.declared->name == name) return &control;
    return nullptr;
}

const ControlState* Panel::find(const std::string& name) const {
    for (const auto& control : controls_)
        if (control.declared->name == name) return &control;
    return nullptr;
}

int32_t Panel::itemCount(const ControlState& control, const Studio& studio) {
    if (!isItemList(control)) return 0;
    for (const auto& [number, device] : studio.devices())
        if (device.name == control.declared->device) return device.size(control.declared->database);
    return 0;
}

int32_t Panel::pageCount(const ControlState& control, const Studio& studio) {
    const int64_t items = itemCount(control, studio);
    return static_cast<int32_t>((items + control.declared->pageSize - 1) / control.declared->pageSize);
}

const ControlState* Panel::gridOf(const ControlState& pages) const {
    return pages.declared->kind == ControlKind::pages ? find(pages.declared->grid) : nullptr;
}

bool Panel::onShownPage(const ControlState& grid, int32_t item) {
    const int64_t first = (int64_t{grid.page} - 1) * grid.declared->pageSize + 1;
    return item >= first && item < first + grid.declared->pageSize;
}

Reaction Panel::setProperty(ControlState& control, const std::string& name, const std::string& value,
                            const Studio& studio, int64_t now) {
    Reaction reaction;
    const std::string& controlName = control.declared->name;
    control.properties[name] = value;
    if (name == "statesheet") {
        control.looks.push_back(now);
        if (control.looks.size() > looksKept) control.looks.erase(control.looks.begin());
    }
    if (isItemList(control)) {
        const auto number = numberIn(value);
        if (name == "page") {
            const int32_t pages = pageCount(control, studio);
            if (number && *number >= 1 && *number <= pages) {
                control.page = static_cast<int32_t>(*number);
            } else {
                reaction.notes.push_back(controlName + " has pages 1 to " + std::to_string(pages) +
                                         "; page '" + value + "' leaves it on page " +
                                         std::to_string(control.page));
            }
        } else if (name == "index" || name == "selected") {
            if (number && *number >= 0 && *number <= itemCount(control, studio)) {
                control.selected = static_cast<int32_t>(*number);
            } else {
                reaction.notes.push_back(controlName + " has no item '" + value + "' to choose");
            }
        } else if (name == "take") {
            if (!control.declared->routes) {
                reaction.notes.push_back(controlName + " is not a selector that routes; 'take' does nothing");
            } else if (!number || *number < INT32_MIN || *number > INT32_MAX) {
                reaction.notes.push_back(controlName + " cannot take source '" + value + "'");
            } else if (control.selected == 0) {
                reaction.notes.push_back(controlName + " has no destination chosen; take=" + value +
                                         " routes nothing");
            } else {
                reaction.route = std::make_pair(static_cast<int32_t>(*number), control.selected);
            }
        }
    } else if (control.declared->kind == ControlKind::pages && name.rfind("button.", 0) == 0 &&
               value == "released") {
        const ControlState* grid = gridOf(control);
        const int32_t pages = grid ? pageCount(*grid, studio) : 0;
        const auto page = numberIn(name.substr(7));
        if (page && *page >= 1 && *page <= std::max(pages, 1)) {
            control.page = static_cast<int32_t>(*page);
            reaction.events.push_back("page=" + std::to_string(control.page));
        } else {
            reaction.notes.push_back(controlName + " has page buttons 1 to " + std::to_string(pages) + "; '" +
                                     name + "' presses none");
        }
    }
    return reaction;
}

std::string Panel::propertyReply(const ControlState& control, const std::string& name) const {
    auto live = control.properties;
    if (isItemList(control)) {
        live["page"] = std::to_string(control.page);
        live[control.declared->event] = std::to_string(control.selected);
    }
    if (name != "all") {
        const auto found = live.find(name);
        return name + "=" + (found == live.end() ? std::string() : found->second);
    }
    std::string reply;
    for (const auto& [key, value] : live) reply += (reply.empty() ? "" : ",") + key + "=" + value;
    return reply;
}
