// Scenarios: plain-text files of steps, one a line, that drive a script
// through the simulated studio and state what it must send back.
//
//   # a comment
//   load
//   press 50 Pnl_3
//   expect RP 12 1 200
//
// README.md lists every step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/studio/trace.h"

class SimulatedHost;
class ScriptLibrary;

enum class StepKind {
    load,            // load [PATH-TEXT]
    destroy,         // destroy
    press,           // press PANEL CONTROL
    pick,            // pick PANEL CONTROL ITEM|none
    page,            // page PANEL PAGES N
    event,           // event PANEL CONTROL EVENT-TEXT
    route,           // route DEVICE SOURCE DESTINATION
    rename,          // rename DEVICE DATABASE INDEX TEXT
    advance,         // advance DURATION
    parent,          // parent TEXT
    hostValue,       // hostvalue
    show,            // show [PANEL...]
    expect,          // expect COMMAND: the next command is this one
    expectSome,      // expect-some COMMAND: this command comes, later
    expectNone,      // expect-none: no further command
    expectReply,     // expect-reply TEXT|none: the parent's last reply
    expectProperty,  // expect-property PANEL CONTROL NAME=VALUE
    expectEnabled,   // expect-enabled PANEL CONTROL yes|no
    expectRoute,     // expect-route DEVICE DESTINATION SOURCE
    expectShown,     // expect-shown PANEL...
    expectTimers,    // expect-timers [ID...]: exactly these timers run
    // Recordings (host/drive/replay.h):
    deliver,      // deliver KIND ...: a message as recorded
    reply,        // reply "COMMAND" "TEXT"|none: the host's answer to the command above
    environment,  // environment NAME "VALUE"|none
    config,       // config FILE LINE
    configCase,   // config-case any|exact: how the files' names were looked up
    nested,       // nested "COMMAND": the message below came inside this command
    endNested,    // end-nested: that message's steps end here
};

struct Step {
    StepKind kind = StepKind::load;
    std::string where;  // "file:line"
    int line = 0;
    std::string source;             // the line as written
    std::vector<std::string> args;  // the step's words, quotes removed
    std::string rest;               // the text an expectation or a message carries
    int64_t amount = 0;             // numbers: item, page, duration in milliseconds
};

// Whether an expect-reply step expects null: "expect-reply none", not the
// text "none" of expect-reply-quoted, which keeps its text as its one word.
inline bool expectsNoReply(const Step& step) { return step.args.empty() && step.rest == "none"; }

struct Scenario;

// A scenario's steps, held as the places of their lines in the scenario's
// text, which is kept once: a long scenario costs its text and a few bytes a
// step, not a record of owned texts a step. Each step is read again from its
// line when it is used; the lines were all read once when the list was made,
// so a step that is used reads as it did then.
class StepList {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Step;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Step;

        iterator(const StepList& list, std::size_t at) : list_(&list), at_(at) {}
        Step operator*() const { return (*list_)[at_]; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const iterator& other) const { return at_ == other.at_; }

    private:
        const StepList* list_;
        std::size_t at_;
    };

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    Step operator[](std::size_t at) const;
    iterator begin() const { return iterator(*this, 0); }
    iterator end() const { return iterator(*this, lines_.size()); }

private:
    friend Scenario parseScenarioText(std::string text, const std::string& name);

    struct Line {
        std::size_t offset;  // where the line begins in text_; it ends at the next line feed
        int number;          // from 1
    };
    std::string name_;  // the file, as each step's place names it
    std::string text_;
    std::vector<Line> lines_;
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
Scenario parseScenario(const std::string& path);                        // reads the file
Scenario parseScenarioText(std::string text, const std::string& name);  // from a text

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
    bool isExpectation(StepKind kind) const;

    SimulatedHost& host_;
    const ScriptLibrary* library_;
    std::string scriptPath_;
    std::size_t stepStart_ = 0;  // first command of the last action
    std::size_t cursor_ = 0;     // first command no expectation has matched yet
    std::string lastAction_;     // where and what that action was
    std::optional<std::string> lastReply_;
    std::string lastFailure_;
};
