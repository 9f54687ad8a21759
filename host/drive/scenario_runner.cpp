/*
 * Drives the simulated host through a scenario one step at a time and judges each step passed,
 * failed or in error. An action first empties the host's command log, then acts on the host; the
 * checks after it read what that action left behind, moving a shared cursor along the log so that
 * each command is matched in order. A mismatch is reported as a failure with the commands around
 * the cursor, while an InputError thrown inside a step becomes an error outcome. A whole scenario
 * stops at its first step that does not pass, and a script still loaded then is destroyed as a
 * last step.
 */
#include "host/drive/scenario_runner.h"

#include <algorithm>
#include <set>

#include "host/drive/recording_steps.h"
#include "host/studio/picture.h"
#include "host/studio/simulated_host.h"
#include "host/studio/whole_number.h"
#include "platform/os/input_error.h"
#include "platform/os/script_library.h"

namespace {

// The device of a step: an instrument's name or a device number.
Device& deviceOf(SimulatedHost& host, const std::string& name, const std::string& where) {
    // The host's error is thrown again with the step's place, so the reader is led to the scenario
    // line that named the device.
    try {
        return host.device(name);
    } catch (const InputError& error) {
        throw InputError(where, error.message());
    }
}

}  // namespace

// The library may be null: a load step then throws, while steps that need no library still run.
ScenarioRunner::ScenarioRunner(SimulatedHost& host, const ScriptLibrary* library, std::string scriptPath)
    : host_(host), library_(library), scriptPath_(std::move(scriptPath)) {}

// Both sides switch together: the host stops keeping commands, and act stops noting the action
// that commandsAround would name.
void ScenarioRunner::lookAtCommands(bool look) {
    lookingAtCommands_ = look;
    host_.keepCommands(look);
}

ScenarioRunner::Outcome ScenarioRunner::fail(const Step& step, const std::string& text,
                                             std::vector<std::string> lines) {
    // The failure text is built first, because the lines are moved into the report below.
    lastFailure_ = step.where + ": " + text;
    for (const auto& line : lines) lastFailure_ += "\n  " + line;
    host_.setWhere(step.where);
    host_.report(TraceKind::failure, text, std::move(lines));
    return Outcome::failed;
}

// Lists up to twelve commands of the last action, with the one at `mark` pointed out. A mark at
// the end of the log means that the script sent too few.
std::vector<std::string> ScenarioRunner::commandsAround(std::size_t mark) const {
    const auto& commands = host_.commands();
    std::vector<std::string> lines;
    lines.push_back("commands since " + lastAction_ + ":");
    if (commands.size() == stepStart_) lines.push_back("    (none)");
    constexpr std::size_t shown = 12;
    // Starts six commands before the mark, or at the first one when the mark is nearer than that.
    // With stepStart_ 0, mark 20 shows commands 14 to 25, and mark 5 starts at 0. Comparing before
    // subtracting keeps the unsigned difference from wrapping round.
    const std::size_t first = mark > stepStart_ + shown / 2 ? mark - shown / 2 : stepStart_;
    if (first > stepStart_) lines.push_back("    ...");
    for (std::size_t at = first; at < commands.size() && at < first + shown; ++at)
        lines.push_back(std::string(at == mark ? "  > " : "    ") + commands[at]);
    if (commands.size() > first + shown) lines.push_back("    ...");
    if (mark >= commands.size() && commands.size() > stepStart_) lines.push_back("  > (no further command)");
    return lines;
}

// The command at the cursor must equal the step's text exactly. The cursor moves on only when it
// matches, so a failure report still points at the offending command.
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

// Looks only from the cursor on: commands already matched, or skipped by expectSome, do not count.
// The cursor stays where it is.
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
    // Moves past the match, giving up the commands skipped on the way: with the cursor at 1 and
    // the match at 3 it becomes 4, and commands 1 and 2 can no longer be expected. It never
    // exceeds the log's size, which the search above relies on.
    cursor_ = static_cast<std::size_t>(found - commands.begin()) + 1;
    return Outcome::passed;
}

// Compares with the reply of the latest parent step or delivered parent message, which stays in
// place through other actions. An empty reply is still a reply and differs from none.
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
    // The text before the first '=' names the property, but the whole text is compared. For
    // "a=b=c" the host is asked for "a" and must answer "a=b=c".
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
    // A missing panel or control is an error in the step, not a failed expectation, so it is
    // thrown instead of going through fail.
    if (!control)
        throw InputError(step.where,
                         "panel " + step.args[0] + " with a control " + step.args[1] + " is not loaded");
    // Only the exact word "yes" asks for an enabled control; any other word asks for a disabled
    // one.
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
    const int32_t destination = step.numbers[0], wanted = step.numbers[1];
    if (device.sourceOf(destination) != wanted)
        return fail(step,
                    device.name + " destination " + step.args[1] + " has source " +
                        std::to_string(device.sourceOf(destination)),
                    {"expected: source " + step.args[2]});
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectShown(const Step& step) {
    // Sets make the order and repetition of the names irrelevant, but the match is exact: a shown
    // panel the step does not name fails it too.
    std::set<std::string> wanted(step.args.begin(), step.args.end()), shown;
    for (const auto& [id, panel] : host_.panels())
        if (panel->shown) shown.insert(id);
    if (wanted != shown) {
        std::string list;
        for (const auto& id : shown) list += " " + id;
        // Cutting the step word off the source leaves the names as they were written, so the
        // source must begin with that word.
        return fail(
            step, "other panels are shown",
            {"expected:" + step.source.substr(std::string("expect-shown").size()), "actual:  " + list});
    }
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::expectTimers(const Step& step) {
    std::set<int64_t> wanted, running;
    // Every argument must already be known to be a whole number here. With no arguments, the step
    // demands that no timer is running.
    for (const auto& id : step.args) wanted.insert(*wholeNumber(id));
    for (const auto& [id, timer] : host_.timers()) running.insert(id);
    if (wanted != running) {
        std::string want, have;
        for (auto id : wanted) want.append(" ").append(std::to_string(id));
        for (auto id : running) have.append(" ").append(std::to_string(id));
        return fail(step, "other timers are running",
                    {"expected:" + (want.empty() ? std::string(" none") : want),
                     "actual:  " + (have.empty() ? std::string(" none") : have)});
    }
    return Outcome::passed;
}

ScenarioRunner::Outcome ScenarioRunner::show(const Step& step) {
    for (const auto& id : picturedPanels(host_, step.args)) {
        const Panel* panel = host_.panel(id);
        if (!panel) throw InputError(step.where, "panel " + id + " is not loaded");
        host_.report(TraceKind::picture, "panel " + id, panelPicture(*panel, host_.studio(), host_.now()));
    }
    return Outcome::passed;
}

// Nothing here clears the log or resets the cursor, so several checks in a row can go through one
// action's commands.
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
        // act has no case for this kind, so isExpectation must hold for it, or the step would pass
        // without drawing anything.
        case StepKind::show:
            return show(step);
        default:
            return Outcome::passed;
    }
}

ScenarioRunner::Outcome ScenarioRunner::act(const Step& step) {
    // No expectation looks back past the action it follows: the log holds this one's commands only.
    host_.clearCommands();
    // The cursor is an index into the log just cleared and must go back with it. Left at 5, it
    // would pass over the next action's first five commands, or point beyond the end of a shorter
    // log.
    stepStart_ = cursor_ = 0;
    if (lookingAtCommands_) lastAction_.assign(step.where).append(" (").append(step.source).append(")");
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
            host_.routeFromOutside(deviceOf(host_, step.args[0], step.where).number, step.numbers[0],
                                   step.numbers[1]);
            break;
        case StepKind::rename:
            host_.changeDatabase(deviceOf(host_, step.args[0], step.where).number, step.numbers[0],
                                 step.numbers[1], step.rest);
            break;
        case StepKind::advance:
            host_.advance(step.amount);
            break;
        case StepKind::parent:
            // Kept for a later expectReply; when the script gives no reply, this clears the one
            // before.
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
    // Takes the same way as a parent step, so that expectReply sees the reply. A parent message
    // without text goes on to the raw delivery below.
    if (delivery.type == ulvo_parent && delivery.text) {
        lastReply_ = host_.parent(*delivery.text);
        return;
    }
    if (delivery.type == ulvo_release && !delivery.bare)
        throw InputError(step.where,
                         "the studio hands parent replies back itself; ulvo-host replay runs releases");
    // The named local keeps the message alive until deliverRaw has returned.
    DeliveredMessage message(delivery);
    host_.deliverRaw(message.data(), message.type());
}

ScenarioRunner::Outcome ScenarioRunner::run(const Step& step) {
    host_.setWhere(step.where);
    host_.report(TraceKind::step, step.source);
    // The count before the step tells its own violations from those of earlier steps.
    const std::size_t violations = host_.violations().size();
    Outcome outcome = Outcome::passed;
    try {
        outcome = isExpectation(step.kind) ? check(step) : act(step);
    } catch (const InputError& error) {
        // The step's place is put in front below, so an error from the same place, or from none,
        // gives only its message. One from elsewhere keeps its full text.
        const std::string text =
            error.where().empty() || error.where() == step.where ? error.message() : error.what();
        lastFailure_ = step.where + ": " + text;
        host_.report(TraceKind::failure, "step failed: " + text);
        return Outcome::error;
    }
    // Only a step that otherwise passed is failed for this, so that its own failure is not
    // replaced. The old count is the index of the first new violation: with 2 before and 4 now,
    // entry 2 is the one reported.
    if (outcome == Outcome::passed && host_.violations().size() > violations)
        return fail(step, "the script broke the host contract during this step",
                    {"[" + std::string(ruleName(host_.violations()[violations].rule)) + "] " +
                     host_.violations()[violations].text});
    return outcome;
}

ScenarioRunner::Outcome ScenarioRunner::run(const Scenario& scenario) {
    // A scenario that looks at no command text has the host keep none, nor the action they followed.
    const bool looking = scenario.steps.looksAtCommands();
    if (!looking) lookAtCommands(false);
    // Turns looking back on however the function is left, also when reading the next step throws.
    // It runs after the closing destroy below, which therefore keeps no commands either.
    struct Restore {
        ScenarioRunner& runner;
        bool looking;
        ~Restore() {
            if (!looking) runner.lookAtCommands(true);
        }
    } restore{*this, looking};
    Outcome outcome = Outcome::passed;
    for (const auto& step : scenario.steps) {
        outcome = run(step);
        if (outcome != Outcome::passed) break;
    }
    // Runs after a failed step as well, so that no script stays loaded for whatever uses the host
    // next. Going through run has the destroy reported and checked for violations like a written
    // step.
    if (host_.loaded()) {
        Step end;
        end.kind = StepKind::destroy;
        end.where = scenario.path + ": end";
        end.source = "destroy (the scenario ends with the script loaded)";
        const Outcome closing = run(end);
        // The closing step decides the outcome only when all steps before it passed.
        if (outcome == Outcome::passed) outcome = closing;
    }
    return outcome;
}
