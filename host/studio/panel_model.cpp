// The behaviour of the components on a loaded panel.
#include <algorithm>
#include <climits>
#include <utility>

#include "host/studio/panel_model.h"
#include "host/studio/studio.h"
#include "host/studio/text.h"

namespace {

// A whole decimal number, blanks around it allowed, or nothing. Read as a C
// text is, up to its first NUL byte, and as strtoll() reads a number: after
// the blanks, any white space, a sign, then the digits, within 64 bits.
std::optional<int64_t> numberIn(std::string_view given) {
    // An empty view may have no data behind it; more() compares with the end before it reads a
    // byte, so nothing is dereferenced then.
    const char* at = given.data();
    const char* const end = at + given.size();
    const auto more = [&] { return at != end && *at != '\0'; };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (more() && *at == ' ') ++at;
    if (!more()) return std::nullopt;
    while (more() && (*at == ' ' || (*at >= '\t' && *at <= '\r'))) ++at;
    bool negative = false;
    if (more() && (*at == '+' || *at == '-')) negative = *at++ == '-';
    if (!more() || !isDigit(*at)) return std::nullopt;
    // The magnitude a 64-bit number can have with its sign.
    const uint64_t largest = uint64_t{INT64_MAX} + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    bool tooLarge = false;
    for (; more() && isDigit(*at); ++at) {
        const auto digit = static_cast<uint64_t>(*at - '0');
        // Tests before multiplying, so the sum cannot wrap. For 9223372036854775808 the last step
        // compares 922337203685477580 with (largest - 8) / 10: that is 922337203685477579 without
        // a sign, too large, but 922337203685477580 after a minus, which fits.
        if (magnitude > (largest - digit) / 10) tooLarge = true;
        if (!tooLarge) magnitude = magnitude * 10 + digit;
    }
    if (tooLarge) return std::nullopt;
    while (more() && *at == ' ') ++at;
    if (more()) return std::nullopt;
    // The negation is done unsigned, because the magnitude of the lowest 64-bit number has no
    // positive signed counterpart.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

bool isItemList(const ControlState& control) {
    return control.declared->kind == ControlKind::grid || control.declared->kind == ControlKind::selector;
}

constexpr std::size_t looksKept = 4;

}  // namespace

std::string ControlState::property(std::string_view name) const {
    const auto found = properties.find(name);
    return found == properties.end() ? std::string() : found->second;
}

// Each state points at its declaration inside file_.controls, so that vector must not change
// afterwards. controls_ and lastSet_ are filled in the same order, which lets one position serve
// all three.
Panel::Panel(std::string id, PanelDeclaration file) : id_(std::move(id)), file_(std::move(file)) {
    for (const auto& control : file_.controls) {
        ControlState state;
        state.declared = &control;
        state.properties = control.properties;
        state.enabled = control.enabled;
        state.looks.reserve(looksKept);
        controls_.push_back(std::move(state));
    }
    // A panel file names each control once.
    byName_.build(controls_.size(),
                  [this](std::size_t at) -> std::string_view { return file_.controls[at].name; });
    // Taken only when controls_ has stopped growing, since moving a control's properties need not
    // keep their end() iterator valid. end() here means that no property has been set yet.
    for (auto& control : controls_) lastSet_.push_back(control.properties.end());
}

ControlState* Panel::find(std::string_view name) {
    return const_cast<ControlState*>(std::as_const(*this).find(name));
}

const ControlState* Panel::find(std::string_view name) const {
    const uint32_t found =
        byName_.find(name, [this](std::size_t at) -> std::string_view { return file_.controls[at].name; });
    return found == NameIndex::none ? nullptr : &controls_[found];
}

// Zero stands for several cases alike: a control that lists no items, a device the studio does not
// have, and an empty database.
int32_t Panel::itemCount(const ControlState& control, const Studio& studio) {
    if (!isItemList(control)) return 0;
    for (const auto& [number, device] : studio.devices())
        if (sameText(device.name, control.declared->device)) return device.size(control.declared->database);
    return 0;
}

int32_t Panel::pageCount(const ControlState& control, const Studio& studio) {
    const int64_t items = itemCount(control, studio);
    // Rounds up: 45 items at 20 a page give (45 + 19) / 20 = 3 pages, and no items give 0. The
    // 64-bit sum leaves room for a large count plus a large page size.
    return static_cast<int32_t>((items + control.declared->pageSize - 1) / control.declared->pageSize);
}

const ControlState* Panel::gridOf(const ControlState& pages) const {
    return pages.declared->kind == ControlKind::pages ? find(pages.declared->grid) : nullptr;
}

bool Panel::onShownPage(const ControlState& grid, int32_t item) {
    // Pages and items both count from 1: page 3 at 20 a page begins at 2 * 20 + 1 = 41 and ends at
    // 60.
    const int64_t first = (int64_t{grid.page} - 1) * grid.declared->pageSize + 1;
    return item >= first && item < first + grid.declared->pageSize;
}

// Stores the text first, whatever it says, then works out what it means for this kind of control.
// A refused value therefore changes the property but not the page or the selection, and leaves a
// note. Routes and events are only returned in the Reaction, for the caller to carry out.
Reaction Panel::setProperty(ControlState& control, std::string_view name, std::string_view value,
                            const Studio& studio, int64_t now) {
    Reaction reaction;
    const std::string& controlName = control.declared->name;
    // The position comes from the control's address, so `control` must be an element of this
    // panel's controls_, never a copy. The remembered iterator spares a search when the same
    // property is set again.
    auto& last = lastSet_[static_cast<std::size_t>(&control - controls_.data())];
    if (last == control.properties.end() || !sameText(last->first, name)) {
        last = control.properties.find(name);
        if (last == control.properties.end()) last = control.properties.emplace(name, std::string()).first;
    }
    assignText(last->second, value);
    if (name == "statesheet") {
        // The oldest look goes by hand: a few moves cost less than a call.
        auto& looks = control.looks;
        if (looks.size() == looksKept) {
            // Keeps the latest times, oldest first: 10, 20, 30, 40 followed by 50 becomes 20, 30,
            // 40, 50.
            for (std::size_t at = 1; at < looksKept; ++at) looks[at - 1] = looks[at];
            looks.back() = now;
        } else {
            looks.push_back(now);
        }
    }
    if (isItemList(control)) {
        const auto number = numberIn(value);
        if (name == "page") {
            const int32_t pages = pageCount(control, studio);
            if (number && *number >= 1 && *number <= pages) {
                control.page = static_cast<int32_t>(*number);
            } else {
                reaction.notes.push_back(joined(controlName, " has pages 1 to ", pages, "; page '", value,
                                                "' leaves it on page ", control.page));
            }
        } else if (name == "index" || name == "selected") {
            // Zero is accepted and means that nothing is chosen; 'take' below refuses to route
            // while it stands.
            if (number && *number >= 0 && *number <= itemCount(control, studio)) {
                control.selected = static_cast<int32_t>(*number);
            } else {
                reaction.notes.push_back(joined(controlName, " has no item '", value, "' to choose"));
            }
        } else if (name == "take") {
            if (!control.declared->routes) {
                reaction.notes.push_back(controlName + " is not a selector that routes; 'take' does nothing");
            } else if (!number || *number < INT32_MIN || *number > INT32_MAX) {
                reaction.notes.push_back(joined(controlName, " cannot take source '", value, "'"));
            } else if (control.selected == 0) {
                reaction.notes.push_back(
                    joined(controlName, " has no destination chosen; take=", value, " routes nothing"));
            } else {
                // The source comes first, the destination second: with item 7 selected, take=12
                // gives the pair (12, 7).
                reaction.route = std::make_pair(static_cast<int32_t>(*number), control.selected);
            }
        }
    } else if (control.declared->kind == ControlKind::pages && name.starts_with("button.") &&
               value == "released") {
        const ControlState* grid = gridOf(control);
        const int32_t pages = grid ? pageCount(*grid, studio) : 0;
        // Seven is the length of "button.", so "button.3" leaves "3".
        const auto page = numberIn(name.substr(7));
        // Button 1 works even when the grid is missing or has no items. Only this control's own
        // page changes; the grid keeps its page, and the event reports the press.
        if (page && *page >= 1 && *page <= std::max(pages, 1)) {
            control.page = static_cast<int32_t>(*page);
            reaction.events.push_back(joined("page=", control.page));
        } else {
            reaction.notes.push_back(
                joined(controlName, " has page buttons 1 to ", pages, "; '", name, "' presses none"));
        }
    }
    return reaction;
}

std::string Panel::propertyReply(const ControlState& control, std::string_view name) const {
    // Works on a copy, so that the live page and selection can replace stored texts, which may
    // hold a value setProperty() refused, without altering the control.
    auto live = control.properties;
    if (isItemList(control)) {
        live["page"] = std::to_string(control.page);
        live[control.declared->event] = std::to_string(control.selected);
    }
    if (name != "all") {
        const auto found = live.find(name);
        // An unknown property is answered like an empty one, with the name and "=" and nothing
        // after it.
        return joined(name, "=", found == live.end() ? std::string_view() : std::string_view(found->second));
    }
    std::string reply;
    for (const auto& [key, value] : live) reply += (reply.empty() ? "" : ",") + key + "=" + value;
    return reply;
}
