/*
 * Matches one command-line word against the studio options and stores the word after it, leaving
 * `at` on that value.
 */
#include "host/studio/studio_options.h"

#include "platform/os/input_error.h"

std::string optionValue(int argc, char** argv, int& at) {
    // With argc 3, an option at 2 throws here, before `at` moves.
    if (at + 1 >= argc) throw InputError("", "expected a value after " + std::string(argv[at]));
    return argv[++at];
}

bool readStudioOption(int argc, char** argv, int& at, StudioOptions& options) {
    const std::string word = argv[at];
    if (word == "--studio")
        options.studio = optionValue(argc, argv, at);
    else if (word == "--system")
        options.system = optionValue(argc, argv, at);
    else if (word == "--panels")
        options.panels = optionValue(argc, argv, at);
    else if (word == "--script-path")
        options.scriptPath = optionValue(argc, argv, at);
    else
        return false;
    // An option given again replaces its earlier value.
    return true;
}
