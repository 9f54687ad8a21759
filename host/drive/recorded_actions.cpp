#include "host/drive/recorded_actions.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "host/drive/line_reader.h"
#include "host/drive/scenario.h"
#include "platform/os/bounded_file.h"
#include "platform/os/input_error.h"
#include "platform/ulvo_platform.h"
#include "tap/recording_format.h"

namespace {

// The action at steps[at] and the steps after it, up to the next action of
// its own level, the end-nested that closes it, or the end, written over
// `action`; `at` is left at the first step not taken. Steps past line
// `until` (0: none) are left out, and the actions they belong to marked cut.
void actionAt(std::span<const Step> steps, std::size_t& at, int until, bool inside, RecordedAction& action) {
    action.step = &steps[at];
    action.expected.clear();
    action.reply = nullptr;
    action.cut = false;
    action.endsRecording = false;
    for (++at; at < steps.size(); ++at) {
        const Step& step = steps[at];
        if (isAction(step.kind)) break;
        if (step.kind == StepKind::endNested) {
            if (!inside) throw InputError(step.where, "expected end-nested only after a nested message");
            ++at;
            return;
        }
        if (until && step.line > until) {
            // Left out; a nested message is passed over whole, up to its end.
            action.cut = true;
            if (step.kind == StepKind::nested && at + 1 < steps.size()) {
                ++at;
                RecordedAction passed;
                actionAt(steps, at, until, true, passed);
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
                const ReplyWords reply = readReplyWords(step);
                if (action.expected.empty() || action.expected.back().reply ||
                    !standsFor(reply.command, action.expected.back().step->rest)) {
                    std::string room;
                    throw InputError(step.where,
                                     "expected this reply right after the expect line of its command (" +
                                         std::string(textIn(reply.command, room)) + ")");
                }
                action.expected.back().reply = reply;
                break;
            }
            case StepKind::nested: {
                const WordView command = readNested(step);
                if (action.expected.empty() || !standsFor(command, action.expected.back().step->rest) ||
                    action.expected.back().reply) {
                    std::string room;
                    throw InputError(step.where,
                                     "expected nested right after the expect line of its command (" +
                                         std::string(textIn(command, room)) + ")");
                }
                if (++at >= steps.size() || steps[at].kind != StepKind::deliver)
                    throw InputError(at < steps.size() ? steps[at].where : step.where,
                                     "expected the message delivered inside the command after nested");
                RecordedAction message;
                actionAt(steps, at, until, true, message);
                --at;
                if (message.cut || (until && message.step->line > until)) action.cut = true;
                if (!until || message.step->line <= until)
                    action.expected.back().nested.push_back(std::move(message));
                break;
            }
            case StepKind::expectReply:
                if (action.step->kind != StepKind::deliver || deliveryType(*action.step) != ulvo_parent ||
                    action.reply)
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
}

bool isLineBlank(char c) { return isWordBlank(c) || c == '\r'; }

// The number of the line at hand as its place is written, counted up from
// the last: a step's place costs a copy of a few digits.
class LineDigits {
public:
    void next() {
        for (std::size_t at = size_; at-- > 0;) {
            if (digits_[at] != '9') {
                ++digits_[at];
                return;
            }
            digits_[at] = '0';
        }
        std::memmove(digits_ + 1, digits_, size_++);
        digits_[0] = '1';
    }
    std::string_view text() const { return {digits_, size_}; }

private:
    char digits_[16] = {'0'};  // more than an int's
    std::size_t size_ = 1;
};

// Writes "file:line" over the place of a step read over one of the same file.
void place(Step& step, const std::string& path, int number, const LineDigits& digits) {
    if (step.line == 0) return placeStep(step, path, number);  // a step not yet placed
    const std::size_t prefix = path.size() + 1;
    step.where.resize(prefix + digits.text().size());
    std::memcpy(step.where.data() + prefix, digits.text().data(), digits.text().size());
    step.line = number;
}

// The kind of step of the forms nearly every line of a recording is
// written in, as the tap writes them: the word, a blank, a text; the length
// of the word in `word`. Nothing for any other line.
std::optional<StepKind> recordedForm(std::string_view line, std::size_t& word) {
    const auto begins = [&](std::string_view with) {
        return line.size() > with.size() && std::memcmp(line.data(), with.data(), with.size()) == 0 &&
               isWordBlank(line[with.size()]);
    };
    const auto form = [&](std::string_view with, StepKind kind) -> std::optional<StepKind> {
        if (!begins(with)) return std::nullopt;
        word = with.size();
        return kind;
    };
    switch (line.empty() ? '\0' : line[0]) {
        case 'e':
            if (auto expect = form("expect", StepKind::expect)) return expect;
            return form("expect-reply", StepKind::expectReply);
        case 'd':
            return form("deliver", StepKind::deliver);
        case 'r':
            return form("reply", StepKind::reply);
        default:
            return std::nullopt;
    }
}

// Reads a line of a recording as readStep reads it, a line of those forms
// with no look through every step's form; any other line, and any of them
// written otherwise (blanks before the word, no text), by readStep itself.
bool readRecordedStep(std::string_view line, Step& step, bool checked) {
    std::size_t word = 0;
    const std::optional<StepKind> kind = recordedForm(line, word);
    if (!kind) return readStep(line, step, checked);
    std::size_t end = line.size();
    while (end > word && isLineBlank(line[end - 1])) --end;
    std::size_t first = word;
    while (first < end && isLineBlank(line[first])) ++first;
    if (first == end) return readStep(line, step, checked);
    step.kind = *kind;
    step.amount = 0;
    step.args.clear();
    step.rest.assign(line.substr(first, end - first));
    // The line itself only for a step a replay tells as it does it.
    if (isAction(*kind))
        step.source.assign(line.substr(0, end));
    else
        step.source.clear();
    if (!checked) checkRecordingStep(step);
    return true;
}

}  // namespace

bool isAction(StepKind kind) {
    return kind == StepKind::load || kind == StepKind::destroy || kind == StepKind::deliver;
}

void actionOf(std::span<const Step> steps, RecordedAction& action, int until) {
    std::size_t at = 0;
    actionAt(steps, at, until, false, action);
    if (at < steps.size())
        throw InputError(steps[at].where, "expected end-nested only after a nested message");
}

RecordingEnd readSteps(const std::string& path, const std::function<void(const Step&)>& setting,
                       const std::function<bool(std::span<const Step>, bool stopsInside)>& action,
                       bool checked) {
    LineReader lines(path, file_kinds::recording, file_kinds::longestRecordingLine);
    // The action's steps, each read over a step an earlier action had, and the one read last after them.
    std::vector<Step> held(1);
    std::size_t holding = 0;
    std::string_view line;
    bool ended = true, loaded = false;
    int depth = 0;  // of the nested messages open
    RecordingEnd end{RecordingEnd::Kind::unclosed, 0, path, {}};
    const std::string_view givenUp = recording::givenUpLine, closing = recording::closingLine;
    // The place of the last line read, put together when the reading ends.
    const auto ending = [&]() -> const RecordingEnd& {
        if (end.line > 0) end.where = fileLine(path, end.line);
        return end;
    };
    LineDigits digits;
    for (int number = 1; lines.next(line, ended); ++number) {
        digits.next();
        if (line.size() > file_kinds::longestRecordingLine)
            throw InputError(fileLine(path, number), "a line of more than " +
                                                         std::to_string(file_kinds::longestRecordingLine) +
                                                         " bytes, longer than a recording's lines may be");
        // The blank lines the tap pads its file with, left by a crash, are no ending.
        if (ended && std::all_of(line.begin(), line.end(), isLineBlank)) continue;
        end.line = number;
        // A byte-order mark, as some editors begin a file with, is not part of the first step.
        if (number == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (!ended) {
            end.kind = RecordingEnd::Kind::cut;
            end.reason = "its last line ends mid-line";
            break;
        }
        // Texts stand escaped in a recording, so a NUL byte is none of its own.
        if (line.find('\0') != std::string_view::npos)
            throw InputError(fileLine(path, number),
                             "expected a recording's line as text; this line holds a NUL byte");
        // A comment, the time lines above all: no step, only the two that end a recording.
        if (!line.empty() && line[0] == '#') {
            if (line == closing) end.kind = RecordingEnd::Kind::closed;
            if (line.substr(0, givenUp.size()) == givenUp) {
                end.kind = RecordingEnd::Kind::givenUp;
                end.reason = line.substr(givenUp.size());
                break;
            }
            continue;
        }
        Step& step = held[holding];
        place(step, path, number, digits);
        if (!readRecordedStep(line, step, checked)) continue;
        if (step.kind == StepKind::environment || step.kind == StepKind::config ||
            step.kind == StepKind::configCase) {
            setting(step);
            continue;
        }
        if (step.kind == StepKind::nested) ++depth;
        if (step.kind == StepKind::endNested && --depth < 0)
            throw InputError(step.where, "expected end-nested only after a nested message");
        end.kind = RecordingEnd::Kind::unclosed;
        const StepKind kind = step.kind;  // `step` is swapped to the front when it begins an action
        loaded = loaded || kind == StepKind::load;
        if (isAction(kind) && depth == 0) {
            if (holding > 0 && !action(std::span<const Step>(held.data(), holding), false)) return ending();
            // The step read last begins the next action.
            std::swap(held[0], held[holding]);
            holding = 0;
        } else if (holding == 0) {
            throw InputError(step.where,
                             "expected load first: the recording's steps come after the script is loaded");
        }
        if (depth > 0 && kind != StepKind::deliver && isAction(kind))
            throw InputError(held[holding].where,
                             "expected end-nested before the script is loaded or destroyed");
        if (++holding == held.size()) held.emplace_back();
    }
    if (!loaded && end.kind != RecordingEnd::Kind::givenUp) {
        end.kind = RecordingEnd::Kind::cut;
        end.reason = "it ends before the script is loaded, inside its configuration header";
    }
    if (holding > 0)
        action(std::span<const Step>(held.data(), holding), end.kind != RecordingEnd::Kind::closed);
    return ending();
}

FieldSettings checkRecording(const std::string& path) {
    FieldSettings settings{{}, {}, std::nullopt, path, {}};
    bool loaded = false, first = true;
    RecordedAction action;  // each action's, checked, read over the last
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
        [&](std::span<const Step> steps, bool) {
            const Step& step = steps.front();
            if (step.kind == StepKind::load && loaded)
                throw InputError(step.where, "the script is loaded already: expected destroy first");
            if (step.kind != StepKind::load && !loaded)
                throw InputError(step.where, "no script is loaded at this step");
            loaded = step.kind != StepKind::destroy;
            actionOf(steps, action);
            return true;
        });
    return settings;
}
