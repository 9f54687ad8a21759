// Trials: a list of scenario steps run against a script in a child process
// of its own, and how it ended. Shrinking a failing session, comparing two
// builds and exploring every path each run many of them; the steps are kept
// as words, not text, so that a step can be made simpler word by word.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/studio/conduct_rules.h"
#include "host/studio/studio.h"

// One step of a session, as a scenario writes it: "press 3 Take",
// "rename 12 0 4 \"Camera 4\"".
struct SessionStep {
    std::string word;                 // the step's first word: press, advance, deliver ...
    std::vector<std::string> words;   // the words after it, none with a blank
    std::optional<std::string> text;  // a text that ends the line, written in double quotes
    std::string verbatim;             // a step read from a file, kept as written (word is its first word)

    std::string line() const;
    void writeLine(std::string& line) const;  // the same over what `line` held
    bool operator==(const SessionStep& other) const {
        return word == other.word && words == other.words && text == other.text;
    }
};

inline SessionStep sessionStep(std::string word, std::vector<std::string> words = {},
                               std::optional<std::string> text = std::nullopt) {
    SessionStep step;
    step.word = std::move(word);
    step.words = std::move(words);
    step.text = std::move(text);
    return step;
}

// A step as line() wrote it, read back.
SessionStep sessionStepOf(const std::string& line);

// A word of a command line, quoted for a POSIX shell when it needs it.
std::string shellWord(const std::string& word);

// What every trial of one script shares. The studio is read once, by the
// process that runs the trials; each child starts from a copy of it.
struct TrialSetup {
    std::string library;
    Studio studio;
    std::filesystem::path panels;
    std::string scriptPath;
    unsigned timeLimit = 0;  // seconds a trial may take; 0: none
};

// How a trial ended.
struct TrialEnd {
    enum class How {
        passed,    // every step done, the script destroyed, no rule broken
        violated,  // a rule broken: the first one is `rule`
        crashed,   // the script crashed: `text` is the signal
        hung,      // the script ran past the time limit
        refused,   // a step could not be done (a control not shown, say): `text` says why
    };
    How how = How::passed;
    Rule rule = Rule::noCrash;
    std::string text;
    // The step it happened during (the closing destroy: the number of steps).
    std::size_t step = 0;
    // Asked for: what the script did, a line an event, "step N" before each step's events.
    std::vector<std::string> transcript;

    bool failed() const { return how != How::passed && how != How::refused; }
    // The rule the ending breaks: a crash breaks no-crash, a hang no-hang.
    Rule brokenRule() const {
        return how == How::crashed ? Rule::noCrash : how == How::hung ? Rule::noHang : rule;
    }
    // "[rule] text", as a report says it.
    std::string said() const;
};

// Runs `steps` against a fresh load of the script, then destroys it when
// the steps leave it loaded. It ends at the first rule broken, unless
// `throughViolations` (each is then told in the transcript).
TrialEnd runTrial(const TrialSetup& setup, const std::vector<SessionStep>& steps, bool transcript = false,
                  bool throughViolations = false);

// Whether the script library loads and has its entry point, tried in a child
// process; the reason it does not, or nothing.
std::optional<std::string> libraryProblem(const std::string& library);

// Writes `steps` as a scenario file: `header` as comment lines first, and a
// comment `note` above the step numbered `marked`. Throws InputError when the
// file cannot be written.
void writeScenario(const std::filesystem::path& path, const std::vector<std::string>& header,
                   const std::vector<SessionStep>& steps, std::size_t marked, const std::string& note);

// A name in the working folder for a scenario no one named: `stem` and
// ".scenario", with -2, -3 ... when a file of that name is there already.
std::filesystem::path freshScenarioName(const std::string& stem);

// The session steps of a scenario file's actions; expectations are left
// out. Throws InputError for a scenario with errors or with steps only a
// recording holds.
std::vector<SessionStep> sessionStepsOf(const std::string& path);

// The same of a recording: its load, destroy and the messages delivered as
// recorded, but those the host delivered inside a command and the hand-backs
// of parent replies, which the studio does itself. Throws InputError for a
// recording with errors.
std::vector<SessionStep> sessionStepsOfRecording(const std::string& path);
