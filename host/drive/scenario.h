// Scenarios: plain-text files of steps, one a line, that drive a script
// through the simulated studio and state what it must send back. This is
// their language (the steps' forms, reading a file of them); the runner
// that does them is in scenario_runner.h.
//
//   # a comment
//   load
//   press 50 Pnl_3
//   expect RP 12 1 200
//
// README.md lists every step.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drive/step.h"

struct Scenario;

class StepReading;

// A scenario's steps, read a line at a time from the scenario's file (or
// the text it was made of) each time they are gone through: a scenario of
// any length costs the memory of its longest line, and each step is read
// once a pass, into one Step the pass keeps. Every line was read when the
// list was made, so that a wrong one stops the scenario before its first step
// runs.
class StepList {
public:
    struct Sentinel {};
    // A pass over the steps; the step it is at lives until it moves on.
    class iterator {
    public:
        explicit iterator(std::unique_ptr<StepReading> reading);
        iterator(iterator&&) noexcept;
        iterator& operator=(iterator&&) noexcept;
        ~iterator();
        const Step& operator*() const;
        const Step* operator->() const { return &**this; }
        // Throws InputError for a line that no longer reads as it did (the file changed).
        iterator& operator++();
        bool operator!=(Sentinel) const;
        bool operator==(Sentinel end) const { return !(*this != end); }

    private:
        std::unique_ptr<StepReading> reading_;
    };

    std::size_t size() const { return size_; }
    // Whether any step looks at the commands sent (expect, expect-some,
    // expect-none): a run of a scenario with none need not keep them.
    bool looksAtCommands() const { return looksAtCommands_; }
    bool empty() const { return size_ == 0; }
    iterator begin() const;
    Sentinel end() const { return {}; }

private:
    friend Scenario parseScenarioText(std::string text, const std::string& name);
    friend Scenario parseScenario(const std::string& path);
    void count();

    std::string name_;  // the file, as each step's place names it
    bool fromFile_ = false;
    std::string text_;  // the steps' text, when the list was made of one
    std::size_t size_ = 0;
    bool looksAtCommands_ = false;
};

struct Scenario {
    std::string path;
    StepList steps;
};

// The help text of the scenario language: every step with its form.
const char* scenarioHelp();

// Parses one line; nothing for a blank line or a comment. Throws InputError
// naming `where` and what was expected.
std::optional<Step> parseStep(std::string_view line, const std::string& where, int number = 0);
// The same into a step kept from line to line, whose texts keep their room:
// `step.where` and `step.line` are the caller's, set before; false for a
// blank line or a comment. `checked`: the line was read so before, in a
// pass that stopped at any wrong one; the words of a recording's own steps
// (deliver, reply, environment, config, config-case, nested) are then left
// to the reading that uses them (recording_steps.h), which checks them as
// it reads them: a deliver line is split into its words once.
bool readStep(std::string_view line, Step& step, bool checked = false);
Scenario parseScenario(const std::string& path);                        // checks the file
Scenario parseScenarioText(std::string text, const std::string& name);  // from a text
