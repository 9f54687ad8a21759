// A step: one line of a scenario or a recording, read into its kind and its
// words, and the one way words are read from a line.
//
//   press 50 Pnl_3
//   deliver button 3 "Dest Btn" "index=5"
//
// Blanks end a word; double quotes keep blanks in it. A quoted word's text is
// as written between its quotes: the steps whose texts are escaped (a
// recording's own steps, the -quoted forms) undo the %XX escapes of
// tap/recording_format.h, the one rule a text is written by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    // Recordings (host/drive/recording_steps.h):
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
    // The two numbers after the device: route SOURCE DESTINATION, rename
    // DATABASE INDEX, expect-route DESTINATION SOURCE.
    int32_t numbers[2] = {0, 0};
};

// Writes "file:line" over the step's place and line, keeping the file's
// name where the place begins with it already: a step read over another of
// the same file costs no new text.
void placeStep(Step& step, const std::string& file, int line);
// The same over a step placed in the same file before, its place not
// changed since: only the number is written.
void placeStepAgain(Step& step, const std::string& file, int line);

// Whether a step of this kind looks at what the script and the studio did
// (an expectation, a picture) rather than acting: the runner checks it, and a
// session read from a scenario leaves it out.
bool isExpectation(StepKind kind);

// Whether an expect-reply step expects null: "expect-reply none", not the
// text "none" of expect-reply-quoted, which keeps its text as its one word.
inline bool expectsNoReply(const Step& step) { return step.args.empty() && step.rest == "none"; }

// Where a step stands, for its errors: its "file:line" as put together
// already, or the file and the line, put together only when an error names
// them (a pass that only checks its lines builds no text for each).
class StepPlace {
public:
    explicit StepPlace(const std::string& where) : where_(&where) {}
    StepPlace(const std::string& file, int line) : file_(&file), line_(line) {}
    std::string text() const;

private:
    const std::string* where_ = nullptr;
    const std::string* file_ = nullptr;
    int line_ = 0;
};

// A word of a step's line, seen where it stands in the line.
struct WordView {
    std::string_view text;
    bool quoted = false;  // it stood in double quotes
};

// A word of a step's line, kept.
struct Word {
    std::string text;
    bool quoted = false;
};

// Reads the word that begins at or after `at` and leaves `at` past it; false
// when only blanks are left. Throws InputError naming `where` for a quote
// that is not closed.
inline bool nextWord(std::string_view line, std::size_t& at, WordView& word, const StepPlace& place);
bool nextWord(std::string_view line, std::size_t& at, WordView& word, const std::string& where);
bool nextWord(std::string_view line, std::size_t& at, Word& word, const std::string& where);

// ---- nextWord, read in its caller's loop: a step's line is mostly its words

// A blank ends a word: most bytes are past it in one comparison.
inline bool isWordBlank(char c) { return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t'); }

[[noreturn]] void unclosedQuote(std::string_view from, const StepPlace& place);

inline bool nextWord(std::string_view line, std::size_t& at, WordView& word, const StepPlace& place) {
    const char* const data = line.data();
    const std::size_t size = line.size();
    std::size_t from = at;
    while (from < size && isWordBlank(data[from])) ++from;
    if (from >= size) {
        at = from;
        return false;
    }
    if (data[from] == '"') {
        const std::size_t close = line.find('"', from + 1);
        if (close == std::string_view::npos) unclosedQuote(line.substr(from), place);
        word = {std::string_view(data + from + 1, close - from - 1), true};
        at = close + 1;
        return true;
    }
    std::size_t end = from + 1;
    while (end < size && !isWordBlank(data[end])) ++end;
    word = {std::string_view(data + from, end - from), false};
    at = end;
    return true;
}
