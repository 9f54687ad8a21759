// `explore`: every sequence of up to N actions, taken from what the script
// shows at each point, tried against the rules. The script is loaded once;
// at each branch the process is forked, so that each action is tried from
// the state the ones before it left, without replaying them. States the host
// can observe to be the same (panels, controls' properties and enabled
// states, timers running, routes, the parent's last reply) are explored once,
// from the shallowest depth they are reached at. POSIX only: it forks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "host/drive/validate.h"

struct ExploreOptions {
    ValidateOptions session;  // the library, studio, parent messages, script path
    unsigned depth = 0;       // actions in a sequence at most, from 1
    uint64_t maxNodes = 1'000'000;
    double timeLimit = 0;              // seconds the whole search may take; 0: none
    bool merge = true;                 // explore states seen before again when false
    unsigned shard = 1, shards = 1;    // explore the shard-th of `shards` parts of the tree
    std::filesystem::path scenarioTo;  // where the path to a violation goes (empty: a new file here)
    std::filesystem::path listStates;  // write the distinct states' fingerprints here (empty: not)
};

// The most nodes a search may be given, which sizes its table of states.
constexpr uint64_t exploreMostNodes = 10'000'000;
// The deepest a search may go: each level is a process waiting for the next.
constexpr unsigned exploreMostDepth = 64;
// Seconds one action may take before it counts as a hang.
constexpr unsigned exploreActionLimit = 5;

// Returns 0 when no sequence broke a rule, 1 with the shortest that did (as
// a scenario), 2 when the input is wrong.
int exploreScript(const ExploreOptions& options, std::ostream& out);
