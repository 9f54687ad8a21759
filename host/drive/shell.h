// `shell`: the steps of a scenario typed one at a time, with history and help.
#pragma once

#include <istream>
#include <ostream>

class SimulatedHost;
class ScriptLibrary;

// Reads steps from `in` until "quit" or the end of the input and runs each at
// once, printing the trace to `out`. A terminal gets a line editor with
// history. Returns 0, or 1 when the last expectation typed did not hold.
int runShell(SimulatedHost& host, const ScriptLibrary* library, const std::string& scriptPath,
             std::istream& in, std::ostream& out, bool terminal);
