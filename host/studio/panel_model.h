// Panels as the host shows them: what a panel file declares, and the state of
// a loaded panel's controls with the behaviour of its components.
//
// A panel file (.ulvo_ui) is XML: one <panel> element holding one element per
// control, in the order the panel shows them. README.md describes the format.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Studio;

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

struct ControlSpec {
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

struct PanelSpec {
    std::string path;
    std::string title;
    std::vector<ControlSpec> controls;

    const ControlSpec* find(const std::string& name) const;
};

// Reads a panel file; throws InputError with the file and line of what is wrong.
PanelSpec readPanelFile(const std::string& path);

// One control of a loaded panel.
struct ControlState {
    const ControlSpec* declared = nullptr;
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
    Panel(std::string id, PanelSpec file);
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    const std::string& id() const { return id_; }
    const PanelSpec& file() const { return file_; }
    bool shown = false;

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
    PanelSpec file_;
    std::vector<ControlState> controls_;
    // The controls by name: an open-addressed table of indexes into
    // controls_, at least twice as large as there are controls, so that a
    // name is found in about one comparison.
    std::vector<uint32_t> byName_;
    // Each control's property set last: a script sets the same property of
    // a control time after time ("text" of a display).
    std::vector<Properties::iterator> lastSet_;
};
