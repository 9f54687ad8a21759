// The options every ulvo-host command that simulates a studio takes, and the
// reading of them from the command line.
#pragma once

#include <filesystem>
#include <string>

struct StudioOptions {
    std::filesystem::path studio;  // QV_ROOT of the studio
    std::string system;            // its QV_SYSTEM folder, when it has several
    std::filesystem::path panels;  // where panel files are found
    std::string scriptPath;        // the path text given to the entry point
};

// The word after the option at argv[at], stepping `at` onto it; throws
// InputError when the option is the last word.
std::string optionValue(int argc, char** argv, int& at);

// When argv[at] is --studio, --system, --panels or --script-path, reads its
// value into `options` and returns true; otherwise leaves both alone.
bool readStudioOption(int argc, char** argv, int& at, StudioOptions& options);
