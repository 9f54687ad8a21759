// The scenario runner: does each step of a scenario to the simulated studio
// and checks each expectation against the commands the script sent.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/drive/scenario.h"

class SimulatedHost;
class ScriptLibrary;

// Runs steps against a host, checking each expectation against the commands
// the script sent since the last step that was not an expectation.
class ScenarioRunner {
public:
    ScenarioRunner(SimulatedHost& host, const ScriptLibrary* library, std::string scriptPath);

    enum class Outcome { passed, failed, error };
    // Runs one step. `failed`: an expectation did not hold, or the script broke
    // the host contract during it; `error`: the step could not be done (the
    // studio is left as it was). Both are reported to the host's observers.
    Outcome run(const Step& step);
    // Runs a whole scenario until its first failure, then destroys the script
    // if the scenario left it loaded.
    Outcome run(const Scenario& scenario);
    // The step that failed last, with what it expected.
    const std::string& lastFailure() const { return lastFailure_; }
    // Whether the host keeps the commands of each action, and the runner
    // the action they followed, for expect, expect-some and expect-none.
    void lookAtCommands(bool look);

private:
    Outcome check(const Step& step);
    // One check a kind of expectation.
    Outcome expectNext(const Step& step);
    Outcome expectSome(const Step& step);
    Outcome expectNone(const Step& step);
    Outcome expectReply(const Step& step);
    Outcome expectProperty(const Step& step);
    Outcome expectEnabled(const Step& step);
    Outcome expectRoute(const Step& step);
    Outcome expectShown(const Step& step);
    Outcome expectTimers(const Step& step);
    Outcome show(const Step& step);

    Outcome act(const Step& step);
    void deliver(const Step& step);
    Outcome fail(const Step& step, const std::string& text, std::vector<std::string> lines = {});
    std::vector<std::string> commandsAround(std::size_t mark) const;

    SimulatedHost& host_;
    const ScriptLibrary* library_;
    std::string scriptPath_;
    std::size_t stepStart_ = 0;  // first command of the last action
    std::size_t cursor_ = 0;     // first command no expectation has matched yet
    std::string lastAction_;     // where and what that action was
    bool lookingAtCommands_ = true;
    std::optional<std::string> lastReply_;
    std::string lastFailure_;
};
