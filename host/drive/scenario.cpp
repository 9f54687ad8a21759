#include "host/drive/scenario.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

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
    return form.word.size() > quotedSuffix.size() &&
           form.word.substr(form.word.size() - quotedSuffix.size()) == quotedSuffix;
}

// The blanks around a step's words: a line read from a file written on
// Windows ends in a carriage return.
constexpr std::string_view stepBlanks = " \t\r";

int64_t numberOf(const std::string& text, const std::string& where, const char* what, int64_t lowest,
                 int64_t highest = INT32_MAX) {
    const auto value = wholeNumber(text);
    if (!value || *value < lowest || *value > highest)
        throw InputError(where, std::string("expected ") + what + ", found '" + text + "'");
    return *value;
}

int64_t duration(const std::string& text, const std::string& where) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    const std::string unit = text.substr(digits);
    const int64_t scale = unit.empty() || unit == "ms" ? 1 : unit == "s" ? 1000 : unit == "m" ? 60000 : 0;
    const auto amount = wholeNumber(text.substr(0, digits));
    constexpr int64_t longest = int64_t{24} * 3600 * 1000;
    if (!scale || !amount || *amount > longest / scale)
        throw InputError(
            where, "expected a duration such as 500ms, 10s or 2m (at most a day), found '" + text + "'");
    return *amount * scale;
}

// A word as an error shows it: a byte no one could see or type (a control
// character, a byte-order mark, anything outside ASCII) written as \xNN.
std::string visible(const std::string& word) {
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

std::string unquoted(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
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

std::optional<Step> parseStep(std::string_view line, const std::string& where, int number) {
    std::string text = trimmed(line, stepBlanks);
    if (text.empty() || text[0] == '#') return std::nullopt;
    std::size_t at = 0;
    Word word;
    nextWord(text, at, word, where);
    const StepForm* form = nullptr;
    for (const auto& known : stepForms) {
        if (word.text != known.word) continue;
        form = &known;
        break;
    }
    if (!form) {
        std::string words;
        for (const auto& known : stepForms)
            words += std::string(words.empty() ? "" : ", ") + std::string(known.word);
        // A word of any length is shown by its start: a line of 100 MB makes no message of 100 MB.
        constexpr std::size_t shownAtMost = 40;
        std::string said = "unknown step '";
        said += visible(word.text.substr(0, shownAtMost));
        said += word.text.size() <= shownAtMost
                    ? "'"
                    : "...' (" + std::to_string(word.text.size()) + " characters)";
        said += "; expected one of: ";
        said += words;
        throw InputError(where, said);
    }
    Step step;
    step.kind = form->kind;
    step.where = where;
    step.line = number;
    // Room for the words at once: a long scenario holds a step a line.
    if (form->most > 0) step.args.reserve(static_cast<std::size_t>(form->most));
    const auto wordsStart = text.find_first_not_of(" \t", at);
    if (takesQuotedText(*form) && wordsStart != std::string::npos && text[wordsStart] != '"')
        throw InputError(where, "expected the text in double quotes; expected " + std::string(form->form));
    Word argument;
    while ((form->most < 0 || static_cast<int>(step.args.size()) < form->most) &&
           nextWord(text, at, argument, where))
        step.args.push_back(std::move(argument.text));
    if (form->text) {
        step.rest = trimmed(text.substr(std::min(at, text.size())), stepBlanks);
    } else if (!trimmed(text.substr(std::min(at, text.size())), stepBlanks).empty()) {
        throw InputError(where, "too many words; expected " + std::string(form->form));
    }
    if (static_cast<int>(step.args.size()) < form->least)
        throw InputError(where, "too few words; expected " + std::string(form->form));
    if (takesQuotedText(*form)) {
        const auto exact = recording::strictlyUnescaped(step.args[0]);
        if (!exact) throw InputError(where, "expected %XX (two hex digits) after each % in the quoted text");
        // Even an empty text: a script may send one, and the quotes say it is meant.
        step.rest = step.args[0] = *exact;
        step.source = std::move(text);
        return step;
    }
    switch (step.kind) {
        case StepKind::pick:
            step.amount =
                step.args[2] == "none" ? 0 : numberOf(step.args[2], where, "an item number or none", 1);
            break;
        case StepKind::page:
            step.amount = numberOf(step.args[2], where, "a page number", 1);
            break;
        case StepKind::advance:
            step.amount = duration(step.args[0], where);
            break;
        case StepKind::route:
            numberOf(step.args[1], where, "a source number", 0);
            numberOf(step.args[2], where, "a destination number", 1);
            break;
        case StepKind::rename:
            numberOf(step.args[1], where, "a database number", 0);
            numberOf(step.args[2], where, "an index", INT32_MIN);
            step.rest = unquoted(step.rest);
            break;
        case StepKind::expectRoute:
            numberOf(step.args[1], where, "a destination number", 1);
            numberOf(step.args[2], where, "a source number", 0);
            break;
        case StepKind::expectEnabled:
            if (step.args[2] != "yes" && step.args[2] != "no")
                throw InputError(where, "expected yes or no, found '" + step.args[2] + "'");
            break;
        case StepKind::expectTimers:
            for (const auto& id : step.args) numberOf(id, where, "a timer id", INT32_MIN);
            break;
        case StepKind::expect:
        case StepKind::expectSome:
            if (step.rest.empty())
                throw InputError(where, "expected the command text after " + std::string(form->word));
            break;
        case StepKind::expectProperty:
            if (step.rest.find('=') == std::string::npos)
                throw InputError(where, "expected NAME=VALUE after the control");
            break;
        case StepKind::event:
        case StepKind::parent:
        case StepKind::load:
            step.rest = unquoted(step.rest);
            break;
        case StepKind::expectReply:
            if (step.rest.empty()) throw InputError(where, "expected the reply text, or none");
            break;
        case StepKind::deliver:
        case StepKind::reply:
        case StepKind::environment:
        case StepKind::config:
        case StepKind::configCase:
        case StepKind::nested:
            checkRecordingStep(step);
            break;
        default:
            break;
    }
    step.source = std::move(text);
    return step;
}

namespace {

// The line that begins at `offset`, without its line feed.
std::string_view lineAt(std::string_view text, std::size_t offset) {
    const auto end = text.find('\n', offset);
    return text.substr(offset, end == std::string_view::npos ? std::string_view::npos : end - offset);
}

}  // namespace

Step StepList::operator[](std::size_t at) const {
    const Line& line = lines_.at(at);
    return parseStep(lineAt(text_, line.offset), fileLine(name_, line.number), line.number).value();
}

Scenario parseScenarioText(std::string text, const std::string& name) {
    Scenario scenario;
    scenario.path = name;
    StepList& steps = scenario.steps;
    steps.name_ = name;
    steps.text_ = std::move(text);
    const std::string_view whole = steps.text_;
    // A byte-order mark, as some editors begin a file with, is not part of the first step.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    std::size_t offset = whole.substr(0, byteOrderMark.size()) == byteOrderMark ? byteOrderMark.size() : 0;
    // A place a line at most: a long scenario is not copied over as it grows.
    steps.lines_.reserve(static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')) + 1);
    // Every line is read here, so that a wrong one stops the scenario before its first step runs;
    // only the places of the steps are kept.
    for (int number = 1; offset < whole.size(); ++number) {
        const std::string_view line = lineAt(whole, offset);
        if (parseStep(line, fileLine(name, number), number)) steps.lines_.push_back({offset, number});
        offset += line.size() + 1;
    }
    return scenario;
}

Scenario parseScenario(const std::string& path) {
    // Read straight into one text of the file's size: the scenario keeps it.
    return parseScenarioText(readBoundedFile(path, file_kinds::scenario), path);
}
