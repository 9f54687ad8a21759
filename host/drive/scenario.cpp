#include "host/drive/scenario.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sstream>
#include <string_view>

#include "host/drive/line_reader.h"
#include "host/drive/recording_steps.h"
#include "host/studio/text.h"
#include "host/studio/whole_number.h"
#include "platform/os/bounded_file.h"
#include "platform/os/input_error.h"
#include "tap/recording_format.h"

namespace {

// Each step's word, its kind, how many words follow it (least, most; -1 for
// any), whether a text follows them, and its form for messages and help.
struct StepForm {
    std::string_view word;
    StepKind kind;
    int least;
    int most;
    bool text;  // the rest of the line after the words is one text
    const char* form;
    const char* meaning;
};

constexpr StepForm stepForms[] = {
    {"load", StepKind::load, 0, 0, true, "load [PATH-TEXT]", "load the script, giving it the path text"},
    {"destroy", StepKind::destroy, 0, 0, false, "destroy", "destroy the script, as the host closes it"},
    {"press", StepKind::press, 2, 2, false, "press PANEL CONTROL", "press a button on a shown panel"},
    {"pick", StepKind::pick, 3, 3, false, "pick PANEL CONTROL ITEM|none",
     "choose an item on the shown page of a grid (none: clear the choice)"},
    {"page", StepKind::page, 3, 3, false, "page PANEL PAGES N", "press page button N of a page group"},
    {"event", StepKind::event, 2, 2, true, "event PANEL CONTROL EVENT-TEXT",
     "deliver any button event, on any panel id"},
    {"route", StepKind::route, 3, 3, false, "route DEVICE SOURCE DESTINATION",
     "a route made elsewhere: the router reports it to its watchers"},
    {"rename", StepKind::rename, 3, 3, true, "rename DEVICE DATABASE INDEX TEXT",
     "a database entry changes: the studio tells the script"},
    {"advance", StepKind::advance, 1, 1, false, "advance DURATION",
     "move the clock on (500ms, 10s, 2m; a bare number is milliseconds)"},
    {"parent", StepKind::parent, 0, 0, true, "parent TEXT", "a message from the parent panel"},
    {"hostvalue", StepKind::hostValue, 0, 0, false, "hostvalue", "deliver message type 7"},
    {"show", StepKind::show, 0, -1, false, "show [PANEL...]",
     "picture the panels (all shown ones when none named)"},
    {"expect", StepKind::expect, 0, 0, true, "expect COMMAND", "the next command sent is exactly this one"},
    {"expect-some", StepKind::expectSome, 0, 0, true, "expect-some COMMAND",
     "this command is sent, after any others"},
    {"expect-none", StepKind::expectNone, 0, 0, false, "expect-none", "no further command was sent"},
    {"expect-reply", StepKind::expectReply, 0, 0, true, "expect-reply TEXT|none", "the parent's last reply"},
    {"expect-property", StepKind::expectProperty, 2, 2, true, "expect-property PANEL CONTROL NAME=VALUE",
     "a control's property"},
    {"expect-enabled", StepKind::expectEnabled, 3, 3, false, "expect-enabled PANEL CONTROL yes|no",
     "whether a control is enabled"},
    {"expect-route", StepKind::expectRoute, 3, 3, false, "expect-route DEVICE DESTINATION SOURCE",
     "what a router has on a destination"},
    {"expect-shown", StepKind::expectShown, 1, -1, false, "expect-shown PANEL...",
     "exactly these panels are shown"},
    {"expect-timers", StepKind::expectTimers, 0, -1, false, "expect-timers [ID...]",
     "exactly these timers run"},
    {"deliver", StepKind::deliver, 0, 0, true, "deliver KIND ...",
     "a message as recorded: revertive, database, button, parent, tick, hostvalue, release, type"},
    {"reply", StepKind::reply, 0, 0, true, "reply \"COMMAND\" \"TEXT\"|none",
     "in a recording: the host's answer to the command above"},
    {"environment", StepKind::environment, 0, 0, true, "environment NAME \"VALUE\"|none",
     "in a recording: QV_ROOT or QV_SYSTEM as the script saw it"},
    {"config", StepKind::config, 0, 0, true, "config FILE LINE",
     "in a recording: a line of a configuration file"},
    {"config-case", StepKind::configCase, 0, 0, true, "config-case any|exact",
     "in a recording: its system found configuration files by name in any case, or exactly"},
    {"nested", StepKind::nested, 0, 0, true, "nested \"COMMAND\"",
     "in a recording: the host delivered the message below while it carried out this command"},
    {"end-nested", StepKind::endNested, 0, 0, false, "end-nested",
     "in a recording: the steps of that message end here"},
    {"load-quoted", StepKind::load, 1, 1, false, "load-quoted \"PATH-TEXT\"",
     "load the script, giving it this path text exactly (%XX escapes)"},
    {"expect-quoted", StepKind::expect, 1, 1, false, "expect-quoted \"COMMAND\"",
     "the next command sent is exactly this text (%XX escapes)"},
    {"expect-reply-quoted", StepKind::expectReply, 1, 1, false, "expect-reply-quoted \"TEXT\"",
     "the parent's last reply is exactly this text (%XX escapes)"},
};

// A step written with its text in one quoted word, so that any text can
// stand in it: a line break, blanks at its ends, "none" (tap/recording_format.h).
constexpr std::string_view quotedSuffix = "-quoted";

bool takesQuotedText(const StepForm& form) {
    return form.word.size() > quotedSuffix.size() && form.word.back() == quotedSuffix.back() &&
           form.word.substr(form.word.size() - quotedSuffix.size()) == quotedSuffix;
}

// Any word but digits with a minus before them or not, as wholeNumber reads it.
std::optional<int64_t> otherNumber(std::string_view text) { return wholeNumber(std::string(text)); }

// A word of digits, with a minus before them or not, read at once; any
// other word as wholeNumber reads it.
inline std::optional<int64_t> numberIn(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    constexpr std::size_t mostDigits = 18;  // no 18 digits overflow 63 bits
    if (text.size() <= first || text.size() - first > mostDigits) return otherNumber(text);
    int64_t value = 0;
    for (std::size_t at = first; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return otherNumber(text);
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

[[noreturn]] void wrongNumber(std::string_view text, const StepPlace& place, const char* what) {
    throw InputError(place.text(), std::string("expected ") + what + ", found '" + std::string(text) + "'");
}

inline int64_t numberOf(std::string_view text, const StepPlace& place, const char* what, int64_t lowest,
                        int64_t highest = INT32_MAX) {
    const auto value = numberIn(text);
    if (!value || *value < lowest || *value > highest) wrongNumber(text, place, what);
    return *value;
}

int64_t duration(std::string_view text, const StepPlace& place) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const std::string_view unit = text.substr(digits);
    const int64_t scale = unit.empty() || unit == "ms" ? 1 : unit == "s" ? 1000 : unit == "m" ? 60000 : 0;
    const auto amount = digits ? numberIn(text.substr(0, digits)) : std::nullopt;
    constexpr int64_t longest = int64_t{24} * 3600 * 1000;
    if (!scale || !amount || *amount > longest / scale)
        throw InputError(place.text(),
                         "expected a duration such as 500ms, 10s or 2m (at most a day), found '" +
                             std::string(text) + "'");
    return *amount * scale;
}

// A word as an error shows it: a byte no one could see or type (a control
// character, a byte-order mark, anything outside ASCII) written as \xNN.
std::string visible(std::string_view word) {
    static const char digits[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        }
    }
    return shown;
}

std::string_view unquoted(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

// The blanks around a step's words: a line read from a file written on
// Windows ends in a carriage return.
bool isStepBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\r');
}

// The text without the blanks at its ends.
inline std::string_view trimmedView(std::string_view text) {
    const char* const data = text.data();
    std::size_t first = 0, end = text.size();
    while (first < end && isStepBlank(data[first])) ++first;
    while (end > first && isStepBlank(data[end - 1])) --end;
    return std::string_view(data + first, end - first);
}

// The rest of a line after `at`, blanks at its ends left out.
inline std::string_view restOf(std::string_view text, std::size_t at) {
    if (at >= text.size()) return {};
    return trimmedView(text.substr(at));
}

const StepForm* formNamed(std::string_view word) {
    // The first letter before the whole word: most forms differ there, and it costs no call.
    for (const auto& known : stepForms)
        if (word.size() == known.word.size() && word[0] == known.word[0] && word == known.word) return &known;
    return nullptr;
}

[[noreturn]] void unknownStep(std::string_view word, const StepPlace& place) {
    std::string words;
    for (const auto& known : stepForms)
        words += std::string(words.empty() ? "" : ", ") + std::string(known.word);
    // A word of any length is shown by its start: a line of 100 MB makes no message of 100 MB.
    constexpr std::size_t shownAtMost = 40;
    std::string said = "unknown step '";
    said += visible(word.substr(0, shownAtMost));
    said += word.size() <= shownAtMost ? "'" : "...' (" + std::to_string(word.size()) + " characters)";
    said += "; expected one of: ";
    said += words;
    throw InputError(place.text(), said);
}

// Whether the text after a step's words stands in quotes that are not its own.
bool textUnquoted(StepKind kind) {
    return kind == StepKind::rename || kind == StepKind::event || kind == StepKind::parent ||
           kind == StepKind::load;
}

bool isRecordingStep(StepKind kind) {
    return kind == StepKind::deliver || kind == StepKind::reply || kind == StepKind::environment ||
           kind == StepKind::config || kind == StepKind::configCase || kind == StepKind::nested;
}

// A step seen where it stands in its line, its words checked, nothing of it
// copied: what a pass that only checks the lines needs, and what a Step is
// filled from.
struct StepSeen {
    const StepForm* form = nullptr;
    std::string_view text;  // the line without the blanks at its ends
    // The first words; only the forms of any number of words have more,
    // read again from `wordsAt` when they are kept.
    static constexpr std::size_t held = 3;
    std::string_view words[held];
    std::size_t count = 0;
    std::size_t wordsAt = 0;
    std::string_view rest;  // the text the form takes after its words, as kept
    int64_t amount = 0;     // numbers: item, page, duration in milliseconds
    int32_t numbers[2];     // as Step's, each checked to be of 32 bits
    std::string exact;      // the text of a -quoted form, its escapes undone
};

// What each kind of step asks of its words beyond their number.
void checkWords(StepSeen& seen, const StepPlace& place) {
    const auto& words = seen.words;
    switch (seen.form->kind) {
        case StepKind::pick:
            seen.amount = words[2] == "none" ? 0 : numberOf(words[2], place, "an item number or none", 1);
            break;
        case StepKind::page:
            seen.amount = numberOf(words[2], place, "a page number", 1);
            break;
        case StepKind::advance:
            seen.amount = duration(words[0], place);
            break;
        case StepKind::route:
            seen.numbers[0] = static_cast<int32_t>(numberOf(words[1], place, "a source number", 0));
            seen.numbers[1] = static_cast<int32_t>(numberOf(words[2], place, "a destination number", 1));
            break;
        case StepKind::rename:
            seen.numbers[0] = static_cast<int32_t>(numberOf(words[1], place, "a database number", 0));
            seen.numbers[1] = static_cast<int32_t>(numberOf(words[2], place, "an index", INT32_MIN));
            break;
        case StepKind::expectRoute:
            seen.numbers[0] = static_cast<int32_t>(numberOf(words[1], place, "a destination number", 1));
            seen.numbers[1] = static_cast<int32_t>(numberOf(words[2], place, "a source number", 0));
            break;
        case StepKind::expectEnabled:
            if (words[2] != "yes" && words[2] != "no")
                throw InputError(place.text(), "expected yes or no, found '" + std::string(words[2]) + "'");
            break;
        case StepKind::expectTimers: {
            std::size_t at = seen.wordsAt;
            WordView id;
            while (nextWord(seen.text, at, id, place)) numberOf(id.text, place, "a timer id", INT32_MIN);
            break;
        }
        case StepKind::expect:
        case StepKind::expectSome:
            if (seen.rest.empty())
                throw InputError(place.text(),
                                 "expected the command text after " + std::string(seen.form->word));
            break;
        case StepKind::expectProperty:
            if (seen.rest.find('=') == std::string_view::npos)
                throw InputError(place.text(), "expected NAME=VALUE after the control");
            break;
        case StepKind::expectReply:
            if (seen.rest.empty()) throw InputError(place.text(), "expected the reply text, or none");
            break;
        default:
            break;
    }
}

// Reads a line into `seen`, checking all but a recording's own steps (the
// reading that fills a Step checks those); false for a blank line or a
// comment. Throws InputError naming `place` and what was expected.
bool seeStep(std::string_view line, StepSeen& seen, const StepPlace& place) {
    const std::string_view text = trimmedView(line);
    if (text.empty() || text[0] == '#') return false;
    seen.text = text;
    std::size_t at = 0;
    WordView word;
    nextWord(text, at, word, place);
    const StepForm* form = formNamed(word.text);
    if (!form) unknownStep(word.text, place);
    seen.form = form;
    seen.amount = 0;
    seen.numbers[0] = seen.numbers[1] = 0;
    seen.wordsAt = at;
    const bool quotedText = takesQuotedText(*form);
    if (quotedText) {
        std::size_t first = at;
        while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
        if (first < text.size() && text[first] != '"')
            throw InputError(place.text(),
                             "expected the text in double quotes; expected " + std::string(form->form));
    }
    std::size_t count = 0;
    while ((form->most < 0 || static_cast<int>(count) < form->most) && nextWord(text, at, word, place)) {
        if (count < StepSeen::held) seen.words[count] = word.text;
        ++count;
    }
    seen.count = count;
    const std::string_view rest = restOf(text, at);
    if (form->text) {
        seen.rest = textUnquoted(form->kind) ? unquoted(rest) : rest;
    } else if (!rest.empty()) {
        throw InputError(place.text(), "too many words; expected " + std::string(form->form));
    } else {
        seen.rest = {};
    }
    if (static_cast<int>(count) < form->least)
        throw InputError(place.text(), "too few words; expected " + std::string(form->form));
    if (quotedText) {
        auto exact = recording::strictlyUnescaped(seen.words[0]);
        if (!exact)
            throw InputError(place.text(), "expected %XX (two hex digits) after each % in the quoted text");
        // Even an empty text: a script may send one, and the quotes say it is meant.
        seen.exact = std::move(*exact);
        seen.rest = seen.exact;
    } else {
        checkWords(seen, place);
    }
    return true;
}

// A text copied over a string's own, into the room it keeps: assign allows
// for the text being part of the string, which costs a step's texts twice.
void copyText(std::string& to, std::string_view text) {
    to.clear();
    if (!text.empty()) to.append(text);
}

// A step's texts, copied from where they were seen into the room the step keeps.
void fill(Step& step, const StepSeen& seen) {
    step.kind = seen.form->kind;
    step.amount = seen.amount;
    step.numbers[0] = seen.numbers[0];
    step.numbers[1] = seen.numbers[1];
    if (seen.count <= StepSeen::held) {
        step.args.resize(seen.count);
        for (std::size_t at = 0; at < seen.count; ++at) copyText(step.args[at], seen.words[at]);
    } else {
        std::size_t count = 0, at = seen.wordsAt;
        WordView word;
        while (nextWord(seen.text, at, word, StepPlace(step.where))) {
            if (count == step.args.size()) step.args.emplace_back();
            copyText(step.args[count++], word.text);
        }
        step.args.resize(count);
    }
    if (takesQuotedText(*seen.form)) step.args[0] = seen.exact;
    copyText(step.rest, seen.rest);
    copyText(step.source, seen.text);
}

}  // namespace

const char* scenarioHelp() {
    static const std::string help = [] {
        std::ostringstream out;
        out << "Steps, one a line; '#' starts a comment line; \"double quotes\" keep blanks in a word.\n"
               "PANEL is a panel id, as the script shows it; DEVICE an instrument's name or device number.\n";
        for (const auto& form : stepForms)
            out << "  " << form.form << std::string(44 - std::string(form.form).size(), ' ') << form.meaning
                << "\n";
        out << "Expectations look at the commands sent since the last step that was not an expectation.\n";
        return out.str();
    }();
    return help.c_str();
}

bool readStep(std::string_view line, Step& step, bool checked) {
    StepSeen seen;
    if (!seeStep(line, seen, StepPlace(step.where))) return false;
    fill(step, seen);
    if (!checked && isRecordingStep(step.kind)) checkRecordingStep(step);
    return true;
}

std::optional<Step> parseStep(std::string_view line, const std::string& where, int number) {
    Step step;
    step.where = where;
    step.line = number;
    if (!readStep(line, step)) return std::nullopt;
    return step;
}

namespace {

// The lines of a scenario that may hold a step, each with its number: the
// comment lines left out, and the byte-order mark some editors begin a file
// with, which is not part of the first step.
class ScenarioLines {
public:
    ScenarioLines(const std::string& name, bool fromFile, std::string_view text)
        : lines_(fromFile ? std::make_unique<LineReader>(name, file_kinds::scenario)
                          : std::make_unique<LineReader>(text)) {}

    bool next(std::string_view& line) {
        bool ended = false;
        while (lines_->next(line, ended)) {
            constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
            if (++number_ == 1 && line.substr(0, byteOrderMark.size()) == byteOrderMark)
                line.remove_prefix(byteOrderMark.size());
            if (line.empty() || line[0] != '#') return true;
        }
        return false;
    }
    int number() const { return number_; }

private:
    std::unique_ptr<LineReader> lines_;
    int number_ = 0;
};

}  // namespace

// A pass over a scenario's lines, each read into the one step the pass keeps.
class StepReading {
public:
    StepReading(const std::string& name, bool fromFile, std::string_view text)
        : name_(name), lines_(name, fromFile, text) {}

    // Reads on to the next step; false at the end.
    bool next() {
        std::string_view line;
        while (lines_.next(line)) {
            if (placed_) {
                placeStepAgain(step_, name_, lines_.number());
            } else {
                placeStep(step_, name_, lines_.number());
                placed_ = true;
            }
            if (!seeStep(line, seen_, StepPlace(step_.where))) continue;
            fill(step_, seen_);
            if (isRecordingStep(step_.kind)) checkRecordingStep(step_);
            return true;
        }
        done_ = true;
        return false;
    }
    bool done() const { return done_; }
    const Step& step() const { return step_; }

private:
    const std::string& name_;
    ScenarioLines lines_;
    bool done_ = false;
    bool placed_ = false;  // step_ has the file's place
    StepSeen seen_;
    Step step_;
};

StepList::iterator::iterator(std::unique_ptr<StepReading> reading) : reading_(std::move(reading)) {}
StepList::iterator::iterator(iterator&&) noexcept = default;
StepList::iterator& StepList::iterator::operator=(iterator&&) noexcept = default;
StepList::iterator::~iterator() = default;
const Step& StepList::iterator::operator*() const { return reading_->step(); }

StepList::iterator& StepList::iterator::operator++() {
    reading_->next();
    return *this;
}

bool StepList::iterator::operator!=(Sentinel) const { return reading_ && !reading_->done(); }

StepList::iterator StepList::begin() const {
    auto reading = std::make_unique<StepReading>(name_, fromFile_, text_);
    reading->next();
    return iterator(std::move(reading));
}

// Reads every line once, so that a wrong one stops the scenario before its
// first step runs; only the number of steps is kept, and whether any looks
// at the commands. The lines are seen, not copied: a step's place is put
// together only for an error, and only a recording's own steps, whose words
// are checked as their reading reads them, are made into a Step.
void StepList::count() {
    ScenarioLines lines(name_, fromFile_, text_);
    StepSeen seen;
    Step recorded;
    std::string_view line;
    while (lines.next(line)) {
        if (!seeStep(line, seen, StepPlace(name_, lines.number()))) continue;
        const StepKind kind = seen.form->kind;
        if (isRecordingStep(kind)) {
            placeStep(recorded, name_, lines.number());
            fill(recorded, seen);
            checkRecordingStep(recorded);
        }
        looksAtCommands_ = looksAtCommands_ || kind == StepKind::expect || kind == StepKind::expectSome ||
                           kind == StepKind::expectNone;
        ++size_;
    }
}

Scenario parseScenarioText(std::string text, const std::string& name) {
    Scenario scenario;
    scenario.path = name;
    scenario.steps.name_ = name;
    scenario.steps.text_ = std::move(text);
    scenario.steps.count();
    return scenario;
}

Scenario parseScenario(const std::string& path) {
    Scenario scenario;
    scenario.path = path;
    scenario.steps.name_ = path;
    scenario.steps.fromFile_ = true;
    scenario.steps.count();
    return scenario;
}
