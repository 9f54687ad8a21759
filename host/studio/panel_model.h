// Panels as the host shows them: what a panel file declares, and the state of
// a loaded panel's controls with the behaviour of its components.
//
// A panel file (.ulvo_ui) is XML: one <panel> element holding one element per
// control, in the order the panel shows them. README.md describes the format.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/studio/text.h"

class Studio;

// Names found by their index in a list of them, for the ids a command
// addresses: control ids and panel ids, which are short and few. An
// open-addressed table at least twice as large as there are names holds
// each name's size and first and last four bytes (all of it, when shorter),
// so that a name of up to eight bytes is found in about one look at the
// table, without comparing texts; a longer one is compared only past them.
class NameIndex {
public:
    static constexpr uint32_t none = UINT32_MAX;

    // Indexes `count` names, the name of index `at` being `nameOf(at)`; each
    // name must be given once.
    template <typename NameOf>
    void build(std::size_t count, NameOf nameOf) {
        unsigned bits = 2;
        while ((std::size_t{1} << bits) < 2 * count) ++bits;
        shift_ = 64 - bits;
        mask_ = (std::size_t{1} << bits) - 1;
        slots_.assign(mask_ + 1, Slot{});
        recent_ = 0;
        for (std::size_t at = 0; at < count; ++at) {
            const Key key(nameOf(at));
            std::size_t slot = slotOf(key);
            while (slots_[slot].index != none) slot = (slot + 1) & mask_;
            slots_[slot] = {key.ends, key.size, static_cast<uint32_t>(at)};
        }
    }

    // The index of `name`, or `none`; `nameOf` as given to build(). The
    // name found last is looked at first: commands address the same panel
    // many times running.
    template <typename NameOf>
    uint32_t find(std::string_view name, NameOf nameOf) const {
        if (slots_.empty()) return none;
        const Key key(name);
        const auto named = [&](const Slot& slot) {
            return slot.ends == key.ends && slot.size == key.size &&
                   (key.size <= 8 || sameText(name, nameOf(slot.index)));
        };
        if (slots_[recent_].index != none && named(slots_[recent_])) return slots_[recent_].index;
        for (std::size_t slot = slotOf(key); slots_[slot].index != none; slot = (slot + 1) & mask_) {
            if (!named(slots_[slot])) continue;
            recent_ = slot;
            return slots_[slot].index;
        }
        return none;
    }

private:
    struct Key {
        uint64_t ends = 0;
        uint32_t size = 0;  // UINT32_MAX for any larger, which is then compared whole

        explicit Key(std::string_view name)
            : size(name.size() < UINT32_MAX ? static_cast<uint32_t>(name.size()) : UINT32_MAX) {
            const auto* text = reinterpret_cast<const unsigned char*>(name.data());
            const std::size_t length = name.size();
            uint32_t head = 0, tail = 0;
            if (length >= 4) {
                std::memcpy(&head, text, 4);
                std::memcpy(&tail, text + length - 4, 4);
            } else if (length > 0) {
                // One to three bytes, each of them among these three.
                head = uint32_t{text[0]} | uint32_t{text[length / 2]} << 8 | uint32_t{text[length - 1]} << 16;
            }
            ends = uint64_t{tail} << 32 | head;
        }
    };
    struct Slot {
        uint64_t ends = 0;
        uint32_t size = 0;
        uint32_t index = none;
    };

    // A key's slot: the top bits of a product, which every bit of the key moves.
    std::size_t slotOf(const Key& key) const {
        return static_cast<std::size_t>(((key.ends ^ key.size) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    std::vector<Slot> slots_;  // mask_ + 1 of them, a power of two
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    mutable std::size_t recent_ = 0;  // the slot of the name found last
};

// A control's properties by name, found by any text of the name.
using Properties = std::map<std::string, std::string, std::less<>>;

enum class ControlKind {
    button,    // sends "button=released" when pressed
    display,   // shows its "text"
    grid,      // a paged grid of a device's database entries; sends "index=N" when one is picked
    selector,  // a grid that can also route: given "take", it routes that source to its chosen destination
    pages,     // the page buttons of a grid; sends "page=N"
    alarm,     // an alarm control with the properties "alarm" and "value"
};

const char* kindName(ControlKind kind);

struct ControlDeclaration {
    std::string name;
    ControlKind kind = ControlKind::button;
    std::string label;  // what the operator reads on it; the name when empty
    int line = 0;       // where the file declares it
    bool enabled = true;
    Properties properties;  // initial properties: statesheet, text
    // grid and selector
    std::string device;     // the instrument whose database lists the items (and routes, for a selector)
    int32_t database = 0;   // 0 sources, 1 destinations
    int32_t pageSize = 16;  // items a page shows
    std::string event = "index";  // command word of the event sent when an item is picked
    bool routes = false;          // selector: "take" routes on `device`
    // pages
    std::string grid;  // the grid whose pages these buttons choose

    const std::string& shownLabel() const { return label.empty() ? name : label; }
};

struct PanelDeclaration {
    std::string path;
    std::string title;
    std::vector<ControlDeclaration> controls;

    const ControlDeclaration* find(const std::string& name) const;
};

// Reads a panel file; throws InputError with the file and line of what is wrong.
PanelDeclaration readPanelFile(const std::string& path);

// One control of a loaded panel.
struct ControlState {
    const ControlDeclaration* declared = nullptr;
    Properties properties;
    bool enabled = true;
    int32_t selected = 0;  // grid, selector: the item chosen, 0 for none
    int32_t page = 1;      // grid, selector: the page shown; pages: the page marked
    // Virtual times of the last statesheet changes, newest last: a flashing
    // button changes its look every tick.
    std::vector<int64_t> looks;

    std::string property(std::string_view name) const;
};

// What a component does in answer to a property it was given.
struct Reaction {
    std::vector<std::string> events;  // event texts the control raises, delivered after the current message
    std::optional<std::pair<int32_t, int32_t>> route;  // a selector's take: source, destination on its device
    std::vector<std::string> notes;                    // what the host tells the user
};

class Panel {
public:
    Panel(std::string id, PanelDeclaration file);
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    const std::string& id() const { return id_; }
    const PanelDeclaration& file() const { return file_; }
    bool shown = false;
    // Its controls enabled or disabled, counted: which of them the operator
    // can use has changed only when this has moved.
    uint64_t switched = 0;

    ControlState* find(std::string_view name);
    const ControlState* find(std::string_view name) const;
    const std::vector<ControlState>& controls() const { return controls_; }

    // A property set by "TP" on `control`, one of this panel's: stores it and
    // lets the component act on it.
    Reaction setProperty(ControlState& control, std::string_view name, std::string_view value,
                         const Studio& studio, int64_t now);
    // The "TG" reply: "name=value", or every property for "all".
    std::string propertyReply(const ControlState& control, std::string_view name) const;

    // Items of a grid or selector (its device's database size) and its pages.
    static int32_t itemCount(const ControlState& control, const Studio& studio);
    static int32_t pageCount(const ControlState& control, const Studio& studio);
    // The pages control's grid, or null.
    const ControlState* gridOf(const ControlState& pages) const;
    // Whether `item` is on the page the grid shows.
    static bool onShownPage(const ControlState& grid, int32_t item);

private:
    std::string id_;
    PanelDeclaration file_;
    std::vector<ControlState> controls_;
    // The controls by name, as indexes into controls_.
    NameIndex byName_;
    // Each control's property set last: a script sets the same property of
    // a control time after time ("text" of a display).
    std::vector<Properties::iterator> lastSet_;
};
