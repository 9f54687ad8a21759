// The offline host's panel-file reader on any file: it either reads a panel
// that holds together or refuses the file with an input error that names it
// (and a line from 1 on); nothing else escapes, nothing crashes.
#include <fstream>
#include <set>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/studio/panel_model.h"
#include "platform/os/input_error.h"

using fuzz::check;

// One run writes the input to a file, since readPanelFile takes a path, then goes one of two ways:
// a refusal has its error checked and ends the run, while a panel that reads has its controls
// checked and is then loaded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = (fuzz::privateFolder("panel-file-fuzz") / "Fuzz.ulvo_ui").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // readPanelFile opens the file. Truncating keeps the tail of a longer earlier input out of a
    // shorter one.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    PanelDeclaration panel;
    try {
        panel = readPanelFile(path);
    } catch (const InputError& error) {
        const std::string& where = error.where();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        check(where.rfind(path, 0) == 0, "an error names the panel file");
        // The place is the path alone or the path, a colon and digits: ":12" passes, while ":",
        // ":0" and ":012" fail.
        if (where.size() > path.size()) {
            check(where[path.size()] == ':', "a line follows the file after a colon");
            const std::string line = where.substr(path.size() + 1);
            check(!line.empty() && line[0] >= '1' && line[0] <= '9' &&
                      line.find_first_not_of("0123456789") == std::string::npos,
                  "the line is a number from 1 on");
        }
        check(!error.message().empty(), "an error says what was expected");
        return 0;
    }
    check(panel.path == path, "the panel knows its file");
    std::set<std::string> names;
    for (const auto& control : panel.controls) {
        check(!control.name.empty(), "every control has a name");
        // The second member of insert's result is false when the name is already in the set.
        check(names.insert(control.name).second, "no two controls share a name");
        check(control.line >= 1, "every control has its line");
        check(control.pageSize >= 1 && control.database >= 0, "page sizes from 1, databases from 0");
        if (control.kind == ControlKind::grid || control.kind == ControlKind::selector)
            check(!control.device.empty(), "a grid or selector names its device");
        if (control.routes) check(control.database == 1, "a routing selector lists destinations");
        if (control.kind == ControlKind::display)
            check(control.properties.count("text") == 1, "a display has a text");
    }
    for (const auto& control : panel.controls) {
        if (control.kind != ControlKind::pages) continue;
        const ControlDeclaration* grid = panel.find(control.grid);
        // The null test comes first, so a name that find cannot resolve fails the check instead of
        // being dereferenced.
        check(grid && (grid->kind == ControlKind::grid || grid->kind == ControlKind::selector),
              "page buttons choose pages of a grid or selector of the panel");
    }
    // A panel that reads also loads.
    const Panel loaded("1", panel);
    check(loaded.controls().size() == panel.controls.size(), "a loaded panel carries every control");
    return 0;
}
