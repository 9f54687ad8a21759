#include "host/drive/scenario.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/os/input_error.h"
#include "host/studio/picture.h"
#include "host/drive/replay.h"
#include "platform/os/script_library.h"
#include "host/studio/simulated_host.h"
#include "host/studio/whole_number.h"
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

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

// Reads one word at `at`: blanks end it, "double quotes" keep blanks in it.
bool nextWord(const std::string& line, std::size_t& at, std::string& word, const std::string& where) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) return false;
    word.clear();
    if (line[at] == '"') {
        const auto close = line.find('"', at + 1);
        if (close == std::string::npos)
            throw InputError(where, "expected a closing \" in " + line.substr(at));
        word = line.substr(at + 1, close - at - 1);
        at = close + 1;
        return true;
    }
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') word += line[at++];
    return true;
}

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

// The device of a step: an instrument's name or a device number.
Device& deviceOf(SimulatedHost& host, const std::string& name, const std::string& where) {
    try {
        return host.device(name);
    } catch (const InputError& error) {
        throw InputError(where, error.message());
    }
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
    std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') return std::nullopt;
    std::size_t at = 0;
    std::string word;
    nextWord(text, at, word, where);
    const StepForm* form = nullptr;
    for (const auto& known : stepForms) {
        if (word != known.word) continue;
        form = &known;
        break;
    }
    if (!form) {
        std::string words;
        for (const auto& known : stepForms)
            words += std::string(words.empty() ? "" : ", ") + std::string(known.word);
        throw InputError(where, "unknown step '" + visible(word) + "'; expected one of: " + words);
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
    std::string argument;
    while ((form->most < 0 || static_cast<int>(step.args.size()) < form->most) &&
           nextWord(text, at, argument, where))
        step.args.push_back(argument);
    if (form->text) {
        step.rest = trimmed(text.substr(std::min(at, text.size())));
    } else if (!trimmed(text.substr(std::min(at, text.size()))).empty()) {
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
    std::error_code unknown;
    if (std::filesystem::is_directory(path, unknown)) throw InputError(path, "a folder, not a scenario file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path, "cannot read this scenario");
    // Read straight into one text of the file's size: the scenario keeps it.
    std::string text;
    const auto size = std::filesystem::file_size(path, unknown);
    if (!unknown) text.reserve(static_cast<std::size_t>(size));
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw InputError(path, "cannot read this scenario");
    return parseScenarioText(std::move(text), path);
}

// ---- running

ScenarioRunner::ScenarioRunner(SimulatedHost& host, const ScriptLibrary* library, std::string scriptPath)
    : host_(host), library_(library), scriptPath_(std::move(scriptPath)) {}

bool ScenarioRunner::isExpectation(StepKind kind) const {
    switch (kind) {
        case StepKind::expect:
        case StepKind::expectSome:
        case StepKind::expectNone:
        case StepKind::expectReply:
        case StepKind::expectProperty:
        case StepKind::expectEnabled:
        case StepKind::expectRoute:
        case StepKind::expectShown:
        case StepKind::expectTimers:
        case StepKind::show:
            return true;
        default:
            return false;
    }
}

ScenarioRunner::Outcome ScenarioRunner::fail(const Step& step, const std::string& text,
                                             std::vector<std::string> lines) {
    lastFailure_ = step.where + ": " + text;
    for (const auto& line : lines) lastFailure_ += "\n  " + line;
    host_.setWhere(step.where);
    host_.report(TraceKind::failure, text, std::move(lines));
    return Outcome::failed;
}

std::vector<std::string> ScenarioRunner::commandsAround(std::size_t mark) const {
    const auto& commands = host_.commands();
    std::vector<std::string> lines;
    lines.push_back("commands since " + lastAction_ + ":");
    if (commands.size() == stepStart_) lines.push_back("    (none)");
    constexpr std::size_t shown = 12;
    const std::size_t first = mark > stepStart_ + shown / 2 ? mark - shown / 2 : stepStart_;
    if (first > stepStart_) lines.push_back("    ...");
    for (std::size_t at = first; at < commands.size() && at < first + shown; ++at)
        lines.push_back(std::string(at == mark ? "  > " : "    ") + commands[at]);
    if (commands.size() > first + shown) lines.push_back("    ...");
    if (mark >= commands.size() && commands.size() > stepStart_) lines.push_back("  > (no further command)");
    return lines;
}

ScenarioRunner::Outcome ScenarioRunner::expectNext(const Step& step) {
    const auto& commands = host_.commands();
    if (cursor_ >= commands.size() || commands[cursor_] != step.rest) {
        std::vector<std::string> lines{
            "expected next: " + step.rest,
            "actual:        " +
                (cursor_ < commands.size() ? commands[cursor_] : std::string("(no further command)"))};
        for (auto& line : commandsAround(cursor_)) lines.push_back(std::move(line));
        return fail(step, "expected command not sent next", std::move(lines));
    }
    ++cursor_;
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectNone(const Step& step) {
    const auto& commands = host_.commands();
    if (cursor_ < commands.size()) {
        std::vector<std::string> lines{"expected: no further command", "actual:   " + commands[cursor_]};
        for (auto& line : commandsAround(cursor_)) lines.push_back(std::move(line));
        return fail(step, "unexpected command", std::move(lines));
    }
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectSome(const Step& step) {
    const auto& commands = host_.commands();
    const auto found =
        std::find(commands.begin() + static_cast<std::ptrdiff_t>(cursor_), commands.end(), step.rest);
    if (found == commands.end()) {
        std::vector<std::string> lines{"expected somewhere: " + step.rest};
        for (auto& line : commandsAround(cursor_)) lines.push_back(std::move(line));
        return fail(step, "expected command not sent", std::move(lines));
    }
    cursor_ = static_cast<std::size_t>(found - commands.begin()) + 1;
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectReply(const Step& step) {
    const std::string actual = lastReply_ ? "\"" + *lastReply_ + "\"" : "none";
    const bool none = expectsNoReply(step);
    if (none ? lastReply_.has_value() : (!lastReply_ || *lastReply_ != step.rest))
        return fail(
            step, "unexpected reply from the script",
            {"expected: " + (none ? std::string("none") : "\"" + step.rest + "\""), "actual:   " + actual});
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectProperty(const Step& step) {
    const Panel* panel = host_.panel(step.args[0]);
    const ControlState* control = panel ? panel->find(step.args[1]) : nullptr;
    if (!control)
        throw InputError(step.where,
                         "panel " + step.args[0] + " with a control " + step.args[1] + " is not loaded");
    const auto equals = step.rest.find('=');
    const std::string name = step.rest.substr(0, equals);
    const std::string actual = panel->propertyReply(*control, name);
    if (actual != step.rest)
        return fail(step, "unexpected property of " + step.args[1] + " on panel " + step.args[0],
                    {"expected: " + step.rest, "actual:   " + actual});
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectEnabled(const Step& step) {
    const Panel* panel = host_.panel(step.args[0]);
    const ControlState* control = panel ? panel->find(step.args[1]) : nullptr;
    if (!control)
        throw InputError(step.where,
                         "panel " + step.args[0] + " with a control " + step.args[1] + " is not loaded");
    const bool wanted = step.args[2] == "yes";
    if (control->enabled != wanted)
        return fail(
            step,
            step.args[1] + " on panel " + step.args[0] + " is " + (control->enabled ? "enabled" : "disabled"),
            {std::string("expected: ") + (wanted ? "enabled" : "disabled")});
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectRoute(const Step& step) {
    const Device& device = deviceOf(host_, step.args[0], step.where);
    const int32_t destination = static_cast<int32_t>(*wholeNumber(step.args[1]));
    const int32_t wanted = static_cast<int32_t>(*wholeNumber(step.args[2]));
    if (device.sourceOf(destination) != wanted)
        return fail(step,
                    device.name + " destination " + step.args[1] + " has source " +
                        std::to_string(device.sourceOf(destination)),
                    {"expected: source " + step.args[2]});
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectShown(const Step& step) {
    std::set<std::string> wanted(step.args.begin(), step.args.end()), shown;
    for (const auto& [id, panel] : host_.panels())
        if (panel->shown) shown.insert(id);
    if (wanted != shown) {
        std::string list;
        for (const auto& id : shown) list += " " + id;
        return fail(
            step, "other panels are shown",
            {"expected:" + step.source.substr(std::string("expect-shown").size()), "actual:  " + list});
    }
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectTimers(const Step& step) {
    std::set<int64_t> wanted, running;
    for (const auto& id : step.args) wanted.insert(*wholeNumber(id));
    for (const auto& [id, timer] : host_.timers()) running.insert(id);
    if (wanted != running) {
        std::string want, have;
        for (auto id : wanted) want += " " + std::to_string(id);
        for (auto id : running) have += " " + std::to_string(id);
        return fail(step, "other timers are running",
                    {"expected:" + (want.empty() ? std::string(" none") : want),
                     "actual:  " + (have.empty() ? std::string(" none") : have)});
    }
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::show(const Step& step) {
    std::vector<std::string> ids = step.args;
    if (ids.empty())
        for (const auto& [id, panel] : host_.panels())
            if (panel->shown) ids.push_back(id);
    for (const auto& id : ids) {
        const Panel* panel = host_.panel(id);
        if (!panel) throw InputError(step.where, "panel " + id + " is not loaded");
        host_.report(TraceKind::picture, "panel " + id, panelPicture(*panel, host_.studio(), host_.now()));
    }
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::check(const Step& step) {
    switch (step.kind) {
        case StepKind::expect:
            return expectNext(step);
        case StepKind::expectSome:
            return expectSome(step);
        case StepKind::expectNone:
            return expectNone(step);
        case StepKind::expectReply:
            return expectReply(step);
        case StepKind::expectProperty:
            return expectProperty(step);
        case StepKind::expectEnabled:
            return expectEnabled(step);
        case StepKind::expectRoute:
            return expectRoute(step);
        case StepKind::expectShown:
            return expectShown(step);
        case StepKind::expectTimers:
            return expectTimers(step);
        case StepKind::show:
            return show(step);
        default:
            return Outcome::passed;
    }
}

ScenarioRunner::Outcome ScenarioRunner::act(const Step& step) {
    // No expectation looks back past the action it follows: the log holds this one's commands only.
    host_.clearCommands();
    stepStart_ = cursor_ = 0;
    lastAction_ = step.where + " (" + step.source + ")";
    const auto number = [&](std::size_t at) { return static_cast<int32_t>(*wholeNumber(step.args[at])); };
    switch (step.kind) {
        case StepKind::load:
            if (!library_) throw InputError(step.where, "no script library to load; name one with --library");
            host_.load(*library_, step.rest.empty() ? scriptPath_ : step.rest);
            break;
        case StepKind::destroy:
            host_.destroyScript();
            break;
        case StepKind::press:
            host_.press(step.args[0], step.args[1]);
            break;
        case StepKind::pick:
            host_.pick(step.args[0], step.args[1], static_cast<int32_t>(step.amount));
            break;
        case StepKind::page:
            host_.turnPage(step.args[0], step.args[1], static_cast<int32_t>(step.amount));
            break;
        case StepKind::event:
            host_.sendEvent(step.args[0], step.args[1], step.rest);
            break;
        case StepKind::route:
            host_.routeFromOutside(deviceOf(host_, step.args[0], step.where).number, number(1), number(2));
            break;
        case StepKind::rename:
            host_.changeDatabase(deviceOf(host_, step.args[0], step.where).number, number(1), number(2),
                                 step.rest);
            break;
        case StepKind::advance:
            host_.advance(step.amount);
            break;
        case StepKind::parent:
            lastReply_ = host_.parent(step.rest);
            break;
        case StepKind::hostValue:
            host_.hostValue();
            break;
        case StepKind::deliver:
            deliver(step);
            break;
        case StepKind::reply:
        case StepKind::environment:
        case StepKind::config:
        case StepKind::configCase:
        case StepKind::nested:
        case StepKind::endNested:
            throw InputError(step.where,
                             "this step belongs to a recording, with no studio: ulvo-host replay runs it");
        default:
            break;
    }
    return Outcome::passed;
}

// A message as recorded, delivered into the studio's session. Parent replies
// are handed back by the studio itself, so a recorded release has no place.
void ScenarioRunner::deliver(const Step& step) {
    const Delivery delivery = readDelivery(step);
    if (delivery.type == ulvo_parent && delivery.text) {
        lastReply_ = host_.parent(*delivery.text);
        return;
    }
    if (delivery.type == ulvo_release && !delivery.bare)
        throw InputError(step.where,
                         "the studio hands parent replies back itself; ulvo-host replay runs releases");
    DeliveredMessage message(delivery);
    host_.deliverRaw(message.data(), message.type());
}

ScenarioRunner::Outcome ScenarioRunner::run(const Step& step) {
    host_.setWhere(step.where);
    host_.report(TraceKind::step, step.source);
    const std::size_t violations = host_.violations().size();
    Outcome outcome = Outcome::passed;
    try {
        outcome = isExpectation(step.kind) ? check(step) : act(step);
    } catch (const InputError& error) {
        const std::string text =
            error.where().empty() || error.where() == step.where ? error.message() : error.what();
        lastFailure_ = step.where + ": " + text;
        host_.report(TraceKind::failure, "step failed: " + text);
        return Outcome::error;
    }
    if (outcome == Outcome::passed && host_.violations().size() > violations)
        return fail(step, "the script broke the host contract during this step",
                    {"[" + std::string(ruleName(host_.violations()[violations].rule)) + "] " +
                     host_.violations()[violations].text});
    return outcome;
}

ScenarioRunner::Outcome ScenarioRunner::run(const Scenario& scenario) {
    Outcome outcome = Outcome::passed;
    for (const auto& step : scenario.steps) {
        outcome = run(step);
        if (outcome != Outcome::passed) break;
    }
    if (host_.loaded()) {
        Step end;
        end.kind = StepKind::destroy;
        end.where = scenario.path + ": end";
        end.source = "destroy (the scenario ends with the script loaded)";
        const Outcome closing = run(end);
        if (outcome == Outcome::passed) outcome = closing;
    }
    return outcome;
}
