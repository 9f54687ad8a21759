// Reading panel files with tinyxml2.
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "host/studio/panel_model.h"
#include "host/studio/whole_number.h"
#include "platform/os/bounded_file.h"
#include "platform/os/input_error.h"

namespace {

struct KindName {
    const char* element;
    ControlKind kind;
};

// Read in both directions: readControl() goes from element to kind, kindName() from kind to
// element. A kind without a row here cannot be declared in a panel file.
constexpr KindName kindNames[] = {
    {"button", ControlKind::button},     {"display", ControlKind::display}, {"grid", ControlKind::grid},
    {"selector", ControlKind::selector}, {"pages", ControlKind::pages},     {"alarm", ControlKind::alarm},
};

// Attributes each kind of control may carry, besides name and label.
const std::set<std::string>& allowedAttributes(ControlKind kind) {
    static const std::set<std::string> plain{"name", "label", "enabled", "statesheet", "text"};
    static const std::set<std::string> grid{"name",   "label",    "enabled",   "statesheet",
                                            "device", "database", "page-size", "event"};
    static const std::set<std::string> selector{"name",     "label",     "enabled", "statesheet", "device",
                                                "database", "page-size", "event",   "routes"};
    static const std::set<std::string> pages{"name", "label", "enabled", "statesheet", "grid"};
    switch (kind) {
        case ControlKind::grid:
            return grid;
        case ControlKind::selector:
            return selector;
        case ControlKind::pages:
            return pages;
        // Buttons, displays and alarms share this set, the only one with a text attribute.
        default:
            return plain;
    }
}

// Throws InputError at `where` for a text that is no whole 32-bit number or lies below `lowest`.
// Zero passes for a database but not for a page size, because Panel::pageCount() divides by the
// page size.
int32_t number(const std::string& where, const char* attribute, const char* text, int32_t lowest) {
    const auto value = wholeInt32(text);
    if (!value || *value < lowest)
        throw InputError(where, std::string("expected a whole number of at least ") + std::to_string(lowest) +
                                    " in " + attribute + "=\"" + text + "\"");
    return *value;
}

// Only these four lower-case spellings count; anything else, an empty value included, throws
// instead of being taken as false.
bool flag(const std::string& where, const char* attribute, const char* text) {
    if (!std::strcmp(text, "true") || !std::strcmp(text, "yes")) return true;
    if (!std::strcmp(text, "false") || !std::strcmp(text, "no")) return false;
    throw InputError(where, std::string("expected true or false in ") + attribute + "=\"" + text + "\"");
}

// Works in two stages: the loop takes the attributes in whatever order they stand, then the checks
// after it judge combinations of them. The first fault throws, so a declaration that is returned
// has passed every check made here. Names shared between controls, and the grid a pages control
// refers to, are left to readPanelFile(), which sees the whole panel.
ControlDeclaration readControl(const std::string& path, const tinyxml2::XMLElement& element) {
    const std::string where = fileLine(path, element.GetLineNum());
    ControlDeclaration control;
    control.line = element.GetLineNum();
    bool known = false;
    for (const auto& kind : kindNames) {
        if (!std::strcmp(element.Name(), kind.element)) {
            control.kind = kind.kind;
            known = true;
        }
    }
    if (!known)
        throw InputError(where, std::string("unknown element <") + element.Name() +
                                    ">; expected button, display, grid, selector, pages or alarm");
    const auto& allowed = allowedAttributes(control.kind);
    for (const auto* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next()) {
        const std::string name = attribute->Name();
        const char* value = attribute->Value();
        // Refusing by kind here lets the assignments below go without asking the kind: routes on a
        // grid, for example, never gets as far as control.routes.
        if (!allowed.count(name))
            throw InputError(where, "<" + std::string(element.Name()) + "> has no attribute '" + name + "'");
        if (name == "name") control.name = value;
        if (name == "label") control.label = value;
        if (name == "enabled") control.enabled = flag(where, "enabled", value);
        // These two are kept as properties, not fields, because a script can set and read them by
        // name; Panel's constructor copies them as the control's starting values.
        if (name == "statesheet" || name == "text") control.properties[name] = value;
        if (name == "device") control.device = value;
        if (name == "database") control.database = number(where, "database", value, 0);
        if (name == "page-size") control.pageSize = number(where, "page-size", value, 1);
        if (name == "event") control.event = value;
        if (name == "routes") control.routes = flag(where, "routes", value);
        if (name == "grid") control.grid = value;
    }
    // A missing name and name="" both end here. The name is the key by which a panel finds its
    // controls, so it cannot be blank.
    if (control.name.empty()) throw InputError(where, "expected a name=\"...\" on every control");
    // Only child elements are refused; text and comments inside a control are passed over. The
    // error gives the inner element's line, not the control's.
    if (const auto* inner = element.FirstChildElement())
        throw InputError(fileLine(path, inner->GetLineNum()),
                         "<" + std::string(inner->Name()) + "> inside <" + element.Name() + " name=\"" +
                             control.name + "\">: controls do not nest; each stands directly in <panel>");
    if ((control.kind == ControlKind::grid || control.kind == ControlKind::selector) &&
        control.device.empty())
        throw InputError(where, "expected device=\"...\": the instrument whose database the items come from");
    // Has to wait until all attributes are read, since routes may stand before database.
    // routes="false" puts no condition on the database.
    if (control.routes && control.database != 1)
        throw InputError(where, "a selector that routes lists destinations: expected database=\"1\"");
    if (control.kind == ControlKind::pages && control.grid.empty())
        throw InputError(where, "expected grid=\"...\": the grid whose pages these buttons choose");
    // An empty text is still a property, so a reply to "all" lists it before any script has set
    // it.
    if (control.kind == ControlKind::display && !control.properties.count("text"))
        control.properties["text"] = "";
    if (control.kind == ControlKind::alarm) {
        // No attribute can supply these two, so an alarm always starts with an empty alarm text
        // and the value 0.
        control.properties.emplace("alarm", "");
        control.properties.emplace("value", "0");
    }
    return control;
}

}  // namespace

const char* kindName(ControlKind kind) {
    for (const auto& known : kindNames)
        if (known.kind == kind) return known.element;
    return "control";
}

// Compares names exactly, one control after another. The pointer leads into `controls`, so it
// holds only until that vector changes.
const ControlDeclaration* PanelDeclaration::find(const std::string& name) const {
    for (const auto& control : controls)
        if (control.name == name) return &control;
    return nullptr;
}

// Reads the file in two passes over the controls: the first builds them and refuses a repeated
// name, the second resolves references between them. Whatever is wrong throws InputError, so no
// half-read panel is returned.
PanelDeclaration readPanelFile(const std::string& path) {
    const std::string text = readBoundedFile(path, file_kinds::panelFile);
    tinyxml2::XMLDocument document;
    const auto result = document.Parse(text.data(), text.size());
    if (result == tinyxml2::XML_ERROR_EMPTY_DOCUMENT)
        throw InputError(fileLine(path, 1), "the panel file is empty; expected a <panel> element");
    if (result != tinyxml2::XML_SUCCESS)
        throw InputError(fileLine(path, std::max(document.ErrorLineNum(), 1)),
                         std::string("not well-formed XML: ") + document.ErrorStr());
    const auto* root = document.RootElement();
    if (!root || std::strcmp(root->Name(), "panel") != 0)
        throw InputError(path, "expected the root element <panel>");
    PanelDeclaration panel;
    panel.path = path;
    for (const auto* attribute = root->FirstAttribute(); attribute; attribute = attribute->Next()) {
        if (std::strcmp(attribute->Name(), "title") != 0)
            throw InputError(fileLine(path, root->GetLineNum()), std::string("<panel> has no attribute '") +
                                                                     attribute->Name() + "'; expected title");
        panel.title = attribute->Value();
    }
    // The controls by name, so that a panel of any size reads in one pass.
    std::map<std::string, std::size_t> named;
    for (const auto* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
        ControlDeclaration control = readControl(path, *element);
        // The position stored is the one the control takes in the push_back() below. Positions
        // stay right while the vector grows, where pointers to its elements would not.
        if (!named.emplace(control.name, panel.controls.size()).second)
            throw InputError(fileLine(path, control.line), "a second control named '" + control.name + "'");
        panel.controls.push_back(std::move(control));
    }
    // A second pass, because a pages control may stand above the grid it names. With grid="list"
    // in the first element and "list" declared in the third, the name is known only now.
    for (const auto& control : panel.controls) {
        if (control.kind != ControlKind::pages) continue;
        const auto found = named.find(control.grid);
        const ControlDeclaration* grid = found == named.end() ? nullptr : &panel.controls[found->second];
        // A name that exists is not enough: only grids and selectors have items to divide into
        // pages.
        if (!grid || (grid->kind != ControlKind::grid && grid->kind != ControlKind::selector))
            throw InputError(fileLine(path, control.line),
                             "grid=\"" + control.grid + "\" names no grid or selector of this panel");
    }
    return panel;
}
