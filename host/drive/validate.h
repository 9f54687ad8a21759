// `validate`: checks a script's conduct against the rules of the host
// contract (conduct_rules.h) while driving it through its start-up, every
// message type and a seeded random operator session, and says what the
// session covered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/drive/trial.h"
#include "host/studio/conduct_rules.h"

struct ValidateOptions {
    std::string library;
    std::filesystem::path studio;  // empty: a studio without instruments
    std::string system;
    std::filesystem::path panels;
    std::string scriptPath;  // the path text given to the entry point
    uint64_t seed = 1;
    uint64_t steps = 1000;
    unsigned timeLimit = 600;  // seconds the session may take; 0: no limit
    std::vector<Rule> rules;   // the rules checked; empty: every rule
    bool allowIdle = false;    // a script that shows no panel it can be driven on passes
    // A file of parent messages, one a line; empty: the script's own list
    // (its answer to "_commands"), or the default one when it offers none.
    std::filesystem::path parentMessages;
    // A violation found is shrunk to a scenario, written to `shrinkTo` (empty:
    // a name of its own in the working folder), for at most `shrinkTime` seconds.
    bool shrink = true;
    double shrinkTime = 60;
    std::filesystem::path shrinkTo;
};

// How long a trial of a shrinking of a hang may take, in seconds.
constexpr unsigned shrinkHangLimit = 5;

// The default time limit of a session, in seconds.
constexpr unsigned validateTimeLimit = 600;

// Every rule with its description, one a line, as `validate --list` prints them.
void listRules(std::ostream& out);

// Runs the session in a child process and reports to `out`. Returns 0 when
// the script kept every rule checked, 1 with the list of violations (or the
// crash and the command that reproduces it), 2 when the input is wrong.
int validateScript(const ValidateOptions& options, std::ostream& out);

// The command line that runs the same session again: every option that
// shaped it, quoted for a POSIX shell where needed.
std::string reproduceCommand(const ValidateOptions& options);

// The steps of the seeded session, as validate makes them against the
// script, recorded in a child process: up to the step `stopBefore` names (a
// crash's place, "step 9 (press 3 Take)"), and when `untilViolation` up to
// the step that first broke a rule checked; otherwise the whole session.
std::vector<SessionStep> recordSession(const ValidateOptions& options, const std::string& stopBefore,
                                       bool untilViolation);

// The parent messages a session sends: those of options.parentMessages, or
// built from the script's own list of commands (its answer to "_commands",
// entries such as "myParam=[value]" one a line, which `ask` gets), or the
// default list. Throws InputError for a file of them that cannot be read.
using ParentAsk = std::function<std::optional<std::string>(const std::string& message)>;
std::vector<std::string> sessionParentMessages(const ValidateOptions& options, const ParentAsk& ask);

// What the trials of the session's script share: its studio, read once.
TrialSetup trialSetup(const ValidateOptions& options);

// The command line that runs `scenario` against `library` in the session's studio.
std::string runCommand(const ValidateOptions& options, const std::string& library, unsigned timeLimit,
                       const std::filesystem::path& scenario);

// "1 step", "12 steps".
std::string stepsText(std::size_t count);

// "12.5 s".
std::string secondsText(double seconds);
