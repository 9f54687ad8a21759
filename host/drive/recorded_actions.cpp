#include "host/drive/recorded_actions.h"

#include <fstream>
#include <string_view>

#include "host/drive/scenario.h"
#include "platform/os/bounded_file.h"
#include "platform/os/input_error.h"
#include "platform/ulvo_platform.h"
#include "tap/recording_format.h"

namespace {

// The action at steps[at] and the steps after it, up to the next action of
// its own level, the end-nested that closes it, or the end; `at` is left at
// the first step not taken. Steps past line `until` (0: none) are left out,
// and the actions they belong to marked cut.
RecordedAction actionAt(const std::vector<Step>& steps, std::size_t& at, int until, bool inside) {
    RecordedAction action{&steps[at], {}, nullptr, false, false};
    for (++at; at < steps.size(); ++at) {
        const Step& step = steps[at];
        if (isAction(step.kind)) break;
        if (step.kind == StepKind::endNested) {
            if (!inside) throw InputError(step.where, "expected end-nested only after a nested message");
            ++at;
            return action;
        }
        if (until && step.line > until) {
            // Left out; a nested message is passed over whole, up to its end.
            action.cut = true;
            if (step.kind == StepKind::nested && at + 1 < steps.size()) {
                ++at;
                actionAt(steps, at, until, true);
                --at;
            }
            continue;
        }
        switch (step.kind) {
            case StepKind::expect:
                action.expected.push_back({&step, std::nullopt, {}});
                break;
            case StepKind::expectNone:
                break;
            case StepKind::reply: {
                RecordedReply reply = readReply(step);
                if (action.expected.empty() || action.expected.back().reply ||
                    action.expected.back().step->rest != reply.command)
                    throw InputError(step.where,
                                     "expected this reply right after the expect line of its command (" +
                                         reply.command + ")");
                action.expected.back().reply = std::move(reply);
                break;
            }
            case StepKind::nested: {
                const std::string command = readNested(step);
                if (action.expected.empty() || action.expected.back().step->rest != command ||
                    action.expected.back().reply)
                    throw InputError(
                        step.where,
                        "expected nested right after the expect line of its command (" + command + ")");
                if (++at >= steps.size() || steps[at].kind != StepKind::deliver)
                    throw InputError(at < steps.size() ? steps[at].where : step.where,
                                     "expected the message delivered inside the command after nested");
                RecordedAction message = actionAt(steps, at, until, true);
                --at;
                if (message.cut || (until && message.step->line > until)) action.cut = true;
                if (!until || message.step->line <= until)
                    action.expected.back().nested.push_back(std::move(message));
                break;
            }
            case StepKind::expectReply:
                if (action.step->kind != StepKind::deliver ||
                    readDelivery(*action.step).type != ulvo_parent || action.reply)
                    throw InputError(step.where, "expected expect-reply only after a parent message");
                action.reply = &step;
                break;
            default:
                throw InputError(step.where,
                                 "a replay has no studio to do '" + step.source +
                                     "'; a recording holds load, deliver, expect, reply, expect-reply, "
                                     "nested, end-nested, destroy, environment and config steps");
        }
    }
    if (inside && at < steps.size())
        throw InputError(steps[at].where, "expected end-nested before the next message of the command");
    return action;
}

}  // namespace

bool isAction(StepKind kind) {
    return kind == StepKind::load || kind == StepKind::destroy || kind == StepKind::deliver;
}

RecordedAction actionOf(const std::vector<Step>& steps, int until) {
    std::size_t at = 0;
    RecordedAction action = actionAt(steps, at, until, false);
    if (at < steps.size())
        throw InputError(steps[at].where, "expected end-nested only after a nested message");
    return action;
}

RecordingEnd readSteps(const std::string& path, const std::function<void(const Step&)>& setting,
                       const std::function<bool(const std::vector<Step>&, bool stopsInside)>& action) {
    checkedFileSize(path, file_kinds::recording);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path, "cannot read this recording");
    std::vector<Step> held;
    std::string line;
    bool ended = true, loaded = false;
    int depth = 0;  // of the nested messages open
    RecordingEnd end{RecordingEnd::Kind::unclosed, 0, path, {}};
    const std::string_view givenUp = recording::givenUpLine;
    for (int number = 1; takeBoundedLine(in, line, file_kinds::longestRecordingLine, ended); ++number) {
        const std::string where = fileLine(path, number);
        if (line.size() > file_kinds::longestRecordingLine)
            throw InputError(where, "a line of more than " +
                                        std::to_string(file_kinds::longestRecordingLine) +
                                        " bytes, longer than a recording's lines may be");
        // The blank lines the tap pads its file with, left by a crash, are no ending.
        if (line.find_first_not_of(" \t\r") == std::string::npos && ended) continue;
        end.line = number;
        end.where = where;
        // A byte-order mark, as some editors begin a file with, is not part of the first step.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        if (!ended) {
            end.kind = RecordingEnd::Kind::cut;
            end.reason = "its last line ends mid-line";
            break;
        }
        // Texts stand escaped in a recording, so a NUL byte is none of its own.
        if (line.find('\0') != std::string::npos)
            throw InputError(end.where, "expected a recording's line as text; this line holds a NUL byte");
        if (line == recording::closingLine) end.kind = RecordingEnd::Kind::closed;
        if (std::string_view(line).substr(0, givenUp.size()) == givenUp) {
            end.kind = RecordingEnd::Kind::givenUp;
            end.reason = line.substr(givenUp.size());
            break;
        }
        auto step = parseStep(line, end.where, number);
        if (!step) continue;
        if (step->kind == StepKind::environment || step->kind == StepKind::config ||
            step->kind == StepKind::configCase) {
            setting(*step);
            continue;
        }
        if (step->kind == StepKind::nested) ++depth;
        if (step->kind == StepKind::endNested && --depth < 0)
            throw InputError(step->where, "expected end-nested only after a nested message");
        end.kind = RecordingEnd::Kind::unclosed;
        loaded = loaded || step->kind == StepKind::load;
        if (isAction(step->kind) && depth == 0) {
            if (!held.empty() && !action(held, false)) return end;
            held.clear();
        } else if (held.empty()) {
            throw InputError(step->where,
                             "expected load first: the recording's steps come after the script is loaded");
        }
        if (depth > 0 && step->kind != StepKind::deliver && isAction(step->kind))
            throw InputError(step->where, "expected end-nested before the script is loaded or destroyed");
        held.push_back(std::move(*step));
    }
    if (!loaded && end.kind != RecordingEnd::Kind::givenUp) {
        end.kind = RecordingEnd::Kind::cut;
        end.reason = "it ends before the script is loaded, inside its configuration header";
    }
    if (!held.empty()) action(held, end.kind != RecordingEnd::Kind::closed);
    return end;
}

FieldSettings checkRecording(const std::string& path) {
    FieldSettings settings{{}, {}, std::nullopt, path, {}};
    bool loaded = false, first = true;
    settings.end = readSteps(
        path,
        [&](const Step& step) {
            if (first) settings.where = step.where;
            first = false;
            if (step.kind == StepKind::environment) {
                settings.variables.push_back(readVariable(step));
            } else if (step.kind == StepKind::configCase) {
                if (settings.anyCase)
                    throw InputError(step.where, std::string("expected one ") + recording::configCaseWord +
                                                     " step in a recording");
                settings.anyCase = readConfigCase(step);
            } else {
                settings.configuration.push_back(readConfigLine(step));
            }
        },
        [&](const std::vector<Step>& steps, bool) {
            const Step& step = steps.front();
            if (step.kind == StepKind::load && loaded)
                throw InputError(step.where, "the script is loaded already: expected destroy first");
            if (step.kind != StepKind::load && !loaded)
                throw InputError(step.where, "no script is loaded at this step");
            loaded = step.kind != StepKind::destroy;
            actionOf(steps);
            return true;
        });
    return settings;
}
