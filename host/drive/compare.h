// `compare`: two builds of a script driven through the same session, each
// in a child process of its own, and where their conduct parts: the first
// command, reply, studio note or violation that is not the same. The
// session is validate's seeded one as the first build leads it, or a
// scenario's or a recording's actions. A difference is shrunk to a scenario
// that passes against the first build and fails against the second.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "host/drive/validate.h"

struct CompareOptions {
    ValidateOptions session;  // its library is the first build, A
    std::string second;       // the second build, B
    uint64_t seeds = 1;       // seeds from session.seed on
    std::string scenario;     // the actions of this scenario instead of a seeded session
    std::string recording;    // the messages of this recording instead
};

// Returns 0 when the two builds agree on every session, 1 at the first
// difference (with the shrunk scenario), 2 when the input is wrong.
int compareScripts(const CompareOptions& options, std::ostream& out);
