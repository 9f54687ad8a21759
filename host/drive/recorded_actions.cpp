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

// What a step out of its place in an action is refused with.
constexpr const char* endNestedAlone = "expected end-nested only after a nested message";
constexpr const char* endNestedMissing = "expected end-nested before the next message of the command";
constexpr const char* messageMissing = "expected the message delivered inside the command after nested";
constexpr const char* expectReplyAlone = "expected expect-reply only after a parent message";

std::string replyAlone(const WordView& command) {
    std::string room;
    return "expected this reply right after the expect line of its command (" +
           std::string(textIn(command, room)) + ")";
}

std::string nestedAlone(const WordView& command) {
    std::string room;
    return "expected nested right after the expect line of its command (" +
           std::string(textIn(command, room)) + ")";
}

std::string noStudio(std::string_view source) {
    return "a replay has no studio to do '" + std::string(source) +
           "'; a recording holds load, deliver, expect, reply, expect-reply, nested, end-nested, destroy, "
           "environment and config steps";
}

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
            if (!inside) throw InputError(step.where, endNestedAlone);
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
                    !standsFor(reply.command, action.expected.back().step->rest))
                    throw InputError(step.where, replyAlone(reply.command));
                action.expected.back().reply = reply;
                break;
            }
            case StepKind::nested: {
                const WordView command = readNested(step);
                if (action.expected.empty() || !standsFor(command, action.expected.back().step->rest) ||
                    action.expected.back().reply)
                    throw InputError(step.where, nestedAlone(command));
                if (++at >= steps.size() || steps[at].kind != StepKind::deliver)
                    throw InputError(at < steps.size() ? steps[at].where : step.where, messageMissing);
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
                    throw InputError(step.where, expectReplyAlone);
                action.reply = &step;
                break;
            default:
                throw InputError(step.where, noStudio(step.source));
        }
    }
    if (inside && at < steps.size()) throw InputError(steps[at].where, endNestedMissing);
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

// Two steps' places, kinds and texts changed over, each text keeping its room.
void swapSteps(Step& one, Step& other) {
    // Every field named, so that one added to a step cannot be left out unseen.
    auto& [kind, where, line, source, args, rest, amount, numbers] = one;
    std::swap(kind, other.kind);
    where.swap(other.where);
    std::swap(line, other.line);
    source.swap(other.source);
    args.swap(other.args);
    rest.swap(other.rest);
    std::swap(amount, other.amount);
    std::swap(numbers, other.numbers);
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

// A line of those forms: its kind, its text (the rest of the line after
// the word, blanks at its ends left out) and the line without the blanks
// at its end, as readStep reads them; nothing for any other line, and for
// one of them written otherwise (blanks before the word, no text).
struct RecordedLine {
    StepKind kind;
    std::string_view text, source;
};

std::optional<RecordedLine> recordedLine(std::string_view line) {
    std::size_t word = 0;
    const std::optional<StepKind> kind = recordedForm(line, word);
    if (!kind) return std::nullopt;
    std::size_t end = line.size();
    while (end > word && isLineBlank(line[end - 1])) --end;
    std::size_t first = word;
    while (first < end && isLineBlank(line[first])) ++first;
    if (first == end) return std::nullopt;
    return RecordedLine{*kind, line.substr(first, end - first), line.substr(0, end)};
}

// Reads a line of a recording as readStep reads it, a line of those forms
// with no look through every step's form; any other line by readStep itself.
bool readRecordedStep(std::string_view line, Step& step, bool checked) {
    const std::optional<RecordedLine> read = recordedLine(line);
    if (!read) return readStep(line, step, checked);
    step.kind = read->kind;
    step.amount = 0;
    step.numbers[0] = step.numbers[1] = 0;
    step.args.clear();
    step.rest.assign(read->text);
    // The line itself only for a step a replay tells as it does it.
    if (isAction(read->kind))
        step.source.assign(read->source);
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
    if (at < steps.size()) throw InputError(steps[at].where, endNestedAlone);
}

namespace {

bool isSetting(StepKind kind) {
    return kind == StepKind::environment || kind == StepKind::config || kind == StepKind::configCase;
}

// The lines of the recording at `path` read, checked and their steps found:
// the ending, the nesting, the steps before the first action and inside a
// message are told here; each step is read and held by `steps`, which has
//   bool read(line, number, digits)  reads the line's step; false: the line has none
//   StepKind kind()                  the step read
//   const std::string& where()       its place, for the errors that name it
//   const Step& setting()            the step read, a setting
//   bool holding()                   whether an action is held
//   bool handOver(bool stopsInside)  the action held is whole; false to stop
//   void begin()                     the step read begins the next action
//   void hold()                      the step read belongs to the action held (after begin: begins it)
template <typename Steps>
RecordingEnd readRecording(const std::string& path, const std::function<void(const Step&)>& setting,
                           Steps& steps) {
    LineReader lines(path, file_kinds::recording, file_kinds::longestRecordingLine);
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
        if (ended && std::all_of(line.begin(), line.end(), [](char c) { return isLineBlank(c); })) continue;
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
        if (!steps.read(line, number, digits)) continue;
        const StepKind kind = steps.kind();
        if (isSetting(kind)) {
            setting(steps.setting());
            continue;
        }
        if (kind == StepKind::nested) ++depth;
        if (kind == StepKind::endNested && --depth < 0) throw InputError(steps.where(), endNestedAlone);
        end.kind = RecordingEnd::Kind::unclosed;
        loaded = loaded || kind == StepKind::load;
        if (isAction(kind) && depth == 0) {
            if (steps.holding() && !steps.handOver(false)) return ending();
            steps.begin();
        } else if (!steps.holding()) {
            throw InputError(steps.where(),
                             "expected load first: the recording's steps come after the script is loaded");
        }
        if (depth > 0 && kind != StepKind::deliver && isAction(kind))
            throw InputError(steps.where(), "expected end-nested before the script is loaded or destroyed");
        steps.hold();
    }
    if (!loaded && end.kind != RecordingEnd::Kind::givenUp) {
        end.kind = RecordingEnd::Kind::cut;
        end.reason = "it ends before the script is loaded, inside its configuration header";
    }
    if (steps.holding()) steps.handOver(end.kind != RecordingEnd::Kind::closed);
    return ending();
}

// The steps of the action at hand held whole, each read over a step an
// earlier action had, and handed on.
class HeldSteps {
public:
    HeldSteps(const std::string& path, bool checked,
              const std::function<bool(std::span<const Step>, bool stopsInside)>& action)
        : path_(path), checked_(checked), action_(action) {}

    bool read(std::string_view line, int number, const LineDigits& digits) {
        Step& step = held_[holding_];
        place(step, path_, number, digits);
        return readRecordedStep(line, step, checked_);
    }
    StepKind kind() const { return held_[holding_].kind; }
    const std::string& where() const { return held_[holding_].where; }
    const Step& setting() const { return held_[holding_]; }
    bool holding() const { return holding_ > 0; }
    bool handOver(bool stopsInside) {
        return action_(std::span<const Step>(held_.data(), holding_), stopsInside);
    }
    void begin() {
        if (holding_ > 0) swapSteps(held_[0], held_[holding_]);
        holding_ = 0;
    }
    void hold() {
        if (++holding_ == held_.size()) held_.emplace_back();
    }

private:
    const std::string& path_;
    bool checked_;
    const std::function<bool(std::span<const Step>, bool)>& action_;
    std::vector<Step> held_ = std::vector<Step>(1);
    std::size_t holding_ = 0;  // the steps of the action held; the one read last after them
};

}  // namespace

RecordingEnd readSteps(const std::string& path, const std::function<void(const Step&)>& setting,
                       const std::function<bool(std::span<const Step>, bool stopsInside)>& action,
                       bool checked) {
    HeldSteps steps(path, checked, action);
    return readRecording(path, setting, steps);
}

namespace {

// The first reading's steps: each line checked as readStep checks it, and
// each action as actionOf reads it, with none of their texts kept but the
// command of the last expect line of each message open. An action's fault
// is told when the action is whole, as actionOf tells it: after the line
// that ends it is read. The commonest lines are looked at where they stand.
class CheckedSteps {
public:
    explicit CheckedSteps(const std::string& path) : path_(path) {}

    bool read(std::string_view line, int number, const LineDigits&) {
        line_ = number;
        if (const std::optional<RecordedLine> read = recordedLine(line)) {
            kind_ = read->kind;
            text_ = read->text;
            source_ = read->source;
            const StepPlace place(path_, number);
            if (kind_ == StepKind::deliver) type_ = seeDelivery(text_, place).type;
            if (kind_ == StepKind::reply) readReplyWords(text_, place);
            return true;
        }
        placeStep(whole_, path_, number);
        if (!readStep(line, whole_)) return false;
        kind_ = whole_.kind;
        text_ = whole_.rest;
        source_ = whole_.source;
        if (kind_ == StepKind::deliver) type_ = seeDelivery(whole_).type;
        return true;
    }
    StepKind kind() const { return kind_; }
    const std::string& where() {
        where_ = fileLine(path_, line_);
        return where_;
    }
    const Step& setting() const { return whole_; }
    bool holding() const { return open_ > 0; }
    // As checkRecording hands an action to actionOf.
    bool handOver(bool) {
        if (first_ == StepKind::load && loaded_)
            throw InputError(fileLine(path_, firstLine_),
                             "the script is loaded already: expected destroy first");
        if (first_ != StepKind::load && !loaded_)
            throw InputError(fileLine(path_, firstLine_), "no script is loaded at this step");
        loaded_ = first_ != StepKind::destroy;
        if (!fault_ && awaited_) fail(awaited_, messageMissing);
        if (fault_) throw *fault_;
        return true;
    }
    void begin() {
        open_ = 0;
        fault_.reset();
        awaited_ = 0;
    }
    void hold() {
        if (open_ == 0) {
            first_ = kind_;
            firstLine_ = line_;
            open(first_ == StepKind::deliver && type_ == ulvo_parent);
        } else if (!fault_) {
            follow();
        }
    }

private:
    // A message of the action, the action's own or one nested in a command.
    struct Message {
        bool parent = false;    // a parent message, whose reply may be expected
        bool replied = false;   // its expect-reply step is read
        bool commands = false;  // an expect line is read
        bool answered = false;  // the last expect line has its reply
        std::string command;    // the last expect line's command
    };

    void open(bool parent) {
        if (open_ == messages_.size()) messages_.emplace_back();
        Message& message = messages_[open_++];
        message.parent = parent;
        message.replied = message.commands = message.answered = false;
    }

    void fail(int line, std::string what) { fault_.emplace(fileLine(path_, line), std::move(what)); }

    // The step read, after the first of its action: where actionAt would refuse it.
    void follow() {
        if (awaited_) {
            awaited_ = 0;
            if (kind_ != StepKind::deliver) return fail(line_, messageMissing);
            return open(type_ == ulvo_parent);
        }
        Message& message = messages_[open_ - 1];
        const bool inside = open_ > 1;
        if (isAction(kind_)) return fail(line_, inside ? endNestedMissing : endNestedAlone);
        const StepPlace place(path_, line_);
        switch (kind_) {
            case StepKind::endNested:
                if (!inside) return fail(line_, endNestedAlone);
                --open_;
                return;
            case StepKind::expect:
                message.commands = true;
                message.answered = false;
                message.command.assign(text_);
                return;
            case StepKind::expectNone:
                return;
            case StepKind::reply: {
                const ReplyWords reply = readReplyWords(text_, place);
                if (!message.commands || message.answered || !standsFor(reply.command, message.command))
                    return fail(line_, replyAlone(reply.command));
                message.answered = true;
                return;
            }
            case StepKind::nested: {
                const WordView command = readNested(text_, place);
                if (!message.commands || !standsFor(command, message.command) || message.answered)
                    return fail(line_, nestedAlone(command));
                awaited_ = line_;
                return;
            }
            case StepKind::expectReply:
                if (!message.parent || message.replied) return fail(line_, expectReplyAlone);
                message.replied = true;
                return;
            default:
                return fail(line_, noStudio(source_));
        }
    }

    const std::string& path_;
    // The step read: its kind, line, text (its rest) and the line it stands in; a message's type.
    StepKind kind_ = StepKind::load;
    int line_ = 0;
    std::string_view text_, source_;
    int32_t type_ = 0;
    Step whole_;         // a line of none of the commonest forms, read whole
    std::string where_;  // the place of the step read, for an error
    // The action held: its first step, the messages open in it, the line of
    // a nested step whose message is still to come, its first fault.
    StepKind first_ = StepKind::load;
    int firstLine_ = 0;
    std::vector<Message> messages_;
    std::size_t open_ = 0;
    int awaited_ = 0;
    std::optional<InputError> fault_;
    bool loaded_ = false;  // a script is loaded after the actions handed on
};

}  // namespace

void addSetting(FieldSettings& settings, const Step& step) {
    if (settings.variables.empty() && settings.configuration.empty() && !settings.anyCase)
        settings.where = step.where;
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
}

FieldSettings checkRecording(const std::string& path) {
    FieldSettings settings{{}, {}, std::nullopt, path, {}};
    CheckedSteps steps(path);
    settings.end = readRecording(
        path, [&](const Step& step) { addSetting(settings, step); }, steps);
    return settings;
}
