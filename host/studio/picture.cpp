/*
 * Draws one loaded panel as lines of text at a given virtual time. panelPicture writes a head
 * line, walks the controls in file order and forms each one's lines by its kind, leaving buttons
 * to buttonLine and both kinds of grid to gridLines. Control state is only read; item names and
 * page counts are asked of the studio as the picture is made. Helpers pad freely, since trailing
 * spaces are cut from the finished lines. picturedPanels chooses beforehand which panels are to be
 * drawn.
 */
#include "host/studio/picture.h"

#include <algorithm>

#include "host/studio/panel_model.h"
#include "host/studio/simulated_host.h"
#include "host/studio/studio.h"

namespace {

constexpr std::size_t labelWidth = 16;
constexpr std::size_t nameWidth = 18;
constexpr int columns = 4;
constexpr int pagesShown = 24;

// Exactly `width` bytes: at width 4, "12" gains two spaces and "12345" becomes "123~". The width
// must be at least 1, as the cut keeps width - 1 bytes.
std::string padded(std::string text, std::size_t width) {
    if (text.size() > width) text = text.substr(0, width - 1) + "~";
    return text + std::string(width - text.size(), ' ');
}

// A control whose look changed at each of the last ticks is flashing.
bool flashing(const ControlState& control, int64_t now) {
    const auto& looks = control.looks;
    constexpr int64_t beat = 1000;
    // The size is tested before the indexing it guards. Looks at 3000, 4000 and 5000 count as
    // flashing up to now = 6000; at 6001 the last change is too old.
    return control.enabled && looks.size() >= 3 && now - looks.back() <= beat &&
           looks.back() - looks[looks.size() - 2] <= beat &&
           looks[looks.size() - 2] - looks[looks.size() - 3] <= beat;
}

// A statesheet without a wording here is shown by its own name.
std::string look(const std::string& statesheet) {
    if (statesheet == "ZKSourceSelected") return "selected";
    if (statesheet == "ZKSourceDeselected") return "not selected";
    if (statesheet == "ZK_TakeHigh") return "high";
    if (statesheet == "ZK_TakeLow") return "low";
    return statesheet;
}

std::string buttonLine(const ControlState& control, int64_t now) {
    const std::string statesheet = control.property("statesheet");
    // The two statesheets drawn as lit, "[*label*]"; any other, or none, gives "[ label ]".
    const bool marked = statesheet == "ZKSourceSelected" || statesheet == "ZK_TakeHigh";
    std::string line =
        std::string(marked ? "[*" : "[ ") + control.declared->shownLabel() + (marked ? "*]" : " ]");
    line += control.enabled ? "  enabled" : "  disabled";
    if (flashing(control, now)) line += ", flashing";
    if (!statesheet.empty()) line += "  (" + look(statesheet) + ")";
    return line;
}

// A null device and a missing entry both give an empty name, so the grid still draws the item's
// number.
std::string itemName(const Device* device, int32_t database, int32_t item) {
    return device ? device->entry(database, item).value_or(std::string()) : std::string();
}

void gridLines(const ControlState& control, const Studio& studio, std::vector<std::string>& lines) {
    const int32_t items = Panel::itemCount(control, studio);
    const int32_t pages = Panel::pageCount(control, studio);
    // The panel file names its device by text, so the studio's devices are searched by name; with
    // no match the pointer stays null and the names are blank.
    const Device* device = nullptr;
    for (const auto& [number, known] : studio.devices())
        if (known.name == control.declared->device) device = &known;
    std::string head = "page " + std::to_string(control.page) + " of " + std::to_string(pages) + " of " +
                       control.declared->device;
    head += control.selected ? ", chosen: " + std::to_string(control.selected) : ", nothing chosen";
    if (control.declared->routes) head += "; routes on take";
    lines.push_back("| " + padded(control.declared->shownLabel(), labelWidth) + head);
    // Items count from 1. With 16 to a page and 40 items, page 3 runs from 33 to 40, cut short by
    // the item count. The 64-bit arithmetic keeps a large page times page size from overflowing.
    const int64_t first = (int64_t{control.page} - 1) * control.declared->pageSize + 1;
    const int64_t last = std::min<int64_t>(first + control.declared->pageSize - 1, items);
    std::string row;
    int inRow = 0;
    for (int64_t item = first; item <= last; ++item) {
        const int32_t number = static_cast<int32_t>(item);
        const std::string mark = number == control.selected ? ">" : " ";
        row += mark + padded(std::to_string(number), 4) +
               padded(itemName(device, control.declared->database, number), nameWidth);
        if (++inRow == columns) {
            lines.push_back("|   " + row);
            row.clear();
            inRow = 0;
        }
    }
    // The last row when it holds fewer than four items; a full one was written in the loop.
    if (!row.empty()) lines.push_back("|   " + row);
}

}  // namespace

std::vector<std::string> panelPicture(const Panel& panel, const Studio& studio, int64_t now) {
    std::vector<std::string> lines;
    const std::string& path = panel.file().path;
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    const std::string file = path.substr(path.find_last_of("/\\") + 1);
    std::string head = "+== panel " + panel.id() + "  " + panel.file().title + "  (" + file + ")  " +
                       (panel.shown ? "shown " : "loaded, not shown ");
    // Filled up to 100 characters. The test keeps the unsigned subtraction from wrapping when the
    // head is longer.
    lines.push_back(head + std::string(head.size() < 100 ? 100 - head.size() : 0, '='));
    for (const auto& control : panel.controls()) {
        const std::string label = "| " + padded(control.declared->shownLabel(), labelWidth);
        switch (control.declared->kind) {
            case ControlKind::button:
                lines.push_back(label + buttonLine(control, now));
                break;
            case ControlKind::display:
                lines.push_back(label + ": " + control.property("text"));
                break;
            case ControlKind::alarm:
                lines.push_back(label + "alarm " +
                                (control.property("alarm").empty() ? "(none)" : control.property("alarm")) +
                                ", value " + control.property("value"));
                break;
            case ControlKind::pages: {
                const ControlState* grid = panel.gridOf(control);
                // A pages control without a grid has 0 pages, and its row stays empty.
                const int32_t pages = grid ? Panel::pageCount(*grid, studio) : 0;
                std::string row;
                for (int32_t page = 1; page <= std::min(pages, pagesShown); ++page) {
                    const bool shown = page == control.page;
                    row.append(shown ? "[" : " ").append(std::to_string(page)).append(shown ? "] " : "  ");
                }
                // With 30 pages the row lists 1 to 24 and ends in "... 30".
                if (pages > pagesShown) row += "... " + std::to_string(pages);
                lines.push_back(label + "pages " + row);
                break;
            }
            case ControlKind::grid:
            case ControlKind::selector:
                gridLines(control, studio, lines);
                break;
        }
    }
    lines.push_back("+" + std::string(99, '='));
    for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

std::vector<std::string> picturedPanels(const SimulatedHost& host, const std::vector<std::string>& named) {
    // Ids given by the caller are returned as they are, without asking the host whether it has
    // them.
    if (!named.empty()) return named;
    std::vector<std::string> ids;
    for (const auto& [id, panel] : host.panels())
        if (panel->shown) ids.push_back(id);
    return ids;
}
