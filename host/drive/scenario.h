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
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/drive/step.h"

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
