// `validate`: checks a script's conduct against the host contract while
// driving it through its start-up, every message type and a seeded random
// operator session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

struct ValidateOptions {
    std::string library;
    std::filesystem::path studio;  // empty: a studio without instruments
    std::string system;
    std::filesystem::path panels;
    uint64_t seed = 1;
    uint64_t steps = 1000;
    unsigned timeLimit = 600;  // seconds the session may take; 0: no limit
};

// Runs the session in a child process and reports to `out`. Returns 0 when
// the script kept every rule, 1 with the list of violations (or the crash
// and the seed that reproduces it), 2 when the input is wrong.
int validateScript(const ValidateOptions& options, std::ostream& out);
