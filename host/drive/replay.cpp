#include "host/drive/replay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "framework/host_contract.h"
#include "host/drive/recording_steps.h"
#include "host/drive/scenario.h"
#include "host/studio/whole_number.h"
#include "platform/os/input_error.h"
#include "platform/os/script_library.h"
#include "platform/ulvo_platform.h"
#include "tap/recording_format.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

void setVariable(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name, value ? value->c_str() : "");
#else
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
#endif
}

std::optional<std::string> variableNow(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// The environment and configuration the script had in the field: the
// recorded files in a temporary tree of the replay's own, QV_ROOT naming it
// and QV_SYSTEM as recorded. Everything is put back when it goes.
class FieldConfiguration {
public:
    FieldConfiguration(const std::vector<Variable>& variables, const std::vector<ConfigLine>& lines,
                       bool anyCase, const std::string& where) {
        saved_[0] = variableNow(ulvo_tree::rootVariable);
        saved_[1] = variableNow(ulvo_tree::systemVariable);
        std::optional<std::string> root, system;
        for (const auto& variable : variables)
            (variable.name == ulvo_tree::rootVariable ? root : system) = variable.value;
        if (system && !safeRelative(*system))
            throw InputError(where, "QV_SYSTEM '" + *system + "' is not a folder name the replay can make");
        if (!lines.empty() && (!root || !system))
            throw InputError(where, "configuration files are recorded, but QV_ROOT or QV_SYSTEM is not");
        if (root) {
            makeFolder(where);
            root = folder_.string();
        }
        try {
            if (root && system) writeFiles(*system, lines, anyCase, where);
        } catch (...) {
            std::error_code error;
            fs::remove_all(folder_, error);
            throw;
        }
        setVariable(ulvo_tree::rootVariable, root);
        setVariable(ulvo_tree::systemVariable, system);
    }
    ~FieldConfiguration() {
        setVariable(ulvo_tree::rootVariable, saved_[0]);
        setVariable(ulvo_tree::systemVariable, saved_[1]);
        std::error_code error;
        if (!folder_.empty()) fs::remove_all(folder_, error);
    }
    FieldConfiguration(const FieldConfiguration&) = delete;
    FieldConfiguration& operator=(const FieldConfiguration&) = delete;

private:
    void makeFolder(const std::string& where) {
        std::error_code error;
        const fs::path temporary = fs::temp_directory_path(error);
        if (error) throw InputError(where, "no temporary folder to re-create the configuration in");
#ifdef _WIN32
        const auto process = _getpid();
#else
        const auto process = getpid();
#endif
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const fs::path candidate =
                temporary / ("ulvo-replay-" + std::to_string(process) + "-" + std::to_string(attempt));
            if (fs::create_directory(candidate, error)) {
                folder_ = candidate;
                return;
            }
        }
        throw InputError(where, "cannot make a temporary folder under " + temporary.string());
    }

    // A recorded name, checked by safeRelative, as a path below `base`.
    static fs::path below(const fs::path& base, std::string name) {
        std::replace(name.begin(), name.end(), '\\', '/');
        return base / fs::path(name);
    }

    void writeFiles(const std::string& system, const std::vector<ConfigLine>& lines, bool anyCase,
                    const std::string& where) {
        const fs::path config = below(below(folder_, system), ulvo_tree::configFolder);
        std::map<std::string, std::string> files;
        for (const auto& line : lines) files[line.file] += line.text + "\n";
        // A file keeps the case its system gave its name. Where that system
        // found files in any case, the name need not be the script's spelling
        // (DEV_031.INI opened as dev_031.ini), and the POSIX layer opens a
        // name exactly: so the file is also written under the spellings the
        // framework gives its parts (folders and extension in lower case,
        // and all of it in lower case), unless the recording has a file of
        // that name itself. The copies go first, so that where case does
        // not count the recorded file is the one left.
        std::map<std::string, std::string> copies;
        if (anyCase)
            for (const auto& [name, content] : files)
                for (const auto& spelling : frameworkSpellings(name))
                    if (!files.count(spelling)) copies.emplace(spelling, content);
        write(config, copies, where);
        write(config, files, where);
    }

    static std::string lowerCase(std::string name) {
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return name;
    }

    // "System/Torvale.INI": "system/torvale.ini" and "system/Torvale.ini".
    static std::vector<std::string> frameworkSpellings(std::string name) {
        std::replace(name.begin(), name.end(), '\\', '/');
        const auto slash = name.rfind('/');
        const auto stem = slash == std::string::npos ? 0 : slash + 1;
        auto dot = name.rfind('.');
        if (dot == std::string::npos || dot < stem) dot = name.size();
        return {lowerCase(name), lowerCase(name.substr(0, stem)) + name.substr(stem, dot - stem) +
                                     lowerCase(name.substr(dot))};
    }

    static void write(const fs::path& config, const std::map<std::string, std::string>& files,
                      const std::string& where) {
        for (const auto& [name, content] : files) {
            const fs::path path = below(config, name);
            std::error_code error;
            fs::create_directories(path.parent_path(), error);
            std::ofstream out(path, std::ios::binary);
            out << content;
            if (!out) throw InputError(where, "cannot re-create the configuration file " + path.string());
        }
    }

    fs::path folder_;
    std::optional<std::string> saved_[2];
};

namespace {

// The recording's lines around `line`, the line itself marked, read again
// from its file: the replay keeps no more of it than the message at hand.
std::vector<std::string> linesAround(const std::string& path, int line) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    const int first = std::max(1, line - 5), last = line + 3;
    std::string row;
    for (int at = 1; at <= last && std::getline(in, row); ++at) {
        if (at < first) continue;
        char number[16];
        std::snprintf(number, sizeof number, "%5d  ", at);
        lines.push_back(std::string(at == line ? "> " : "  ") + number + row);
    }
    return lines;
}

// Commands whose result the script only tests against null.
bool answeredWithPointer(const std::string& command) {
    const HostCommandForm* form = findCommandForm(std::string_view(command).substr(0, command.find(' ')));
    return form && form->reply == ReplyRule::status;
}

char acceptedPointer[] = "OK";
char foreignText[] = "a text the script never handed out";

struct Action;

struct ExpectedCommand {
    const Step* step = nullptr;
    std::optional<RecordedReply> reply;
    std::vector<Action> nested;  // the messages the host delivered inside it, in order
};

// One step that does something to the script, with what it must send.
struct Action {
    const Step* step = nullptr;
    std::vector<ExpectedCommand> expected;
    const Step* reply = nullptr;  // expect-reply after a parent message
    bool cut = false;             // the replay stops inside it: what it sends past the last is not compared
};

struct Difference {
    const Step* step = nullptr;                   // the recorded command, or the action when there is none
    std::optional<std::string> recorded, actual;  // nothing: no further command
};

// The host the replayed script talks to: it compares each command with the
// next one recorded for the message at hand and answers it as the field did.
// A message the host delivered inside a command is delivered again inside
// the same command, through `nested`, and its own commands compared in turn.
class ReplayHost final : public ulvo_client_callback {
public:
    ReplayHost(const std::vector<HostObserver*>& trace, std::function<void(const Action&)> nested)
        : trace_(trace), nested_(std::move(nested)) {}
    ~ReplayHost() {
        for (char* reply : handedOut_) delete[] reply;
    }
    ReplayHost(const ReplayHost&) = delete;
    ReplayHost& operator=(const ReplayHost&) = delete;

#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned) override { return this; }
#endif

    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        try {
            if (type == ulvo_command) return command(data ? static_cast<const char*>(data) : "");
            if (type == ulvo_release && data && handedOut_.erase(static_cast<char*>(data)))
                delete[] static_cast<char*>(data);
        } catch (...) {
        }
        return nullptr;
    }

    // The commands `action` must send, in order, until the matching finish().
    void begin(const Action& action) { frames_.push_back({&action, 0}); }
    // After the action: a recorded command the script did not send is a difference too.
    void finish() {
        const Frame& frame = frames_.back();
        const auto& expected = frame.action->expected;
        if (!difference_ && !stopped_ && !frame.action->cut && frame.next < expected.size())
            difference_ =
                Difference{expected[frame.next].step, expected[frame.next].step->rest, std::nullopt};
        frames_.pop_back();
    }
    // Commands after this are neither compared nor told.
    void stop() { stopped_ = true; }
    const std::optional<Difference>& difference() const { return difference_; }
    uint64_t compared() const { return compared_; }

private:
    struct Frame {
        const Action* action;
        std::size_t next;  // the next of its expected commands
    };

    char* command(const std::string& text) {
        if (frames_.empty() || difference_ || stopped_) return nullptr;
        Frame& frame = frames_.back();
        const Action& action = *frame.action;
        const auto& expected = action.expected;
        if (action.cut && frame.next >= expected.size()) return nullptr;
        TraceEvent event;
        event.kind = TraceKind::command;
        event.where = action.step->where;
        event.text = text;
        if (frame.next >= expected.size() || expected[frame.next].step->rest != text) {
            difference_ = Difference{
                frame.next < expected.size() ? expected[frame.next].step : action.step,
                frame.next < expected.size() ? std::optional(expected[frame.next].step->rest) : std::nullopt,
                text};
            tell(event);
            return nullptr;
        }
        const ExpectedCommand& command = expected[frame.next++];
        ++compared_;
        char* result = nullptr;
        if (command.reply) {
            event.reading = true;
            if (command.reply->text) {
                event.reply = command.reply->text;
                result = handOut(*command.reply->text);
            }
        } else if (answeredWithPointer(text)) {
            result = acceptedPointer;
        }
        tell(event);
        for (const Action& message : command.nested) {
            if (difference_ || stopped_) break;
            nested_(message);
        }
        return result;
    }

    void tell(const TraceEvent& event) {
        for (auto* observer : trace_) observer->onTrace(event);
    }

    char* handOut(const std::string& text) {
        auto* reply = new char[text.size() + 1];
        std::memcpy(reply, text.c_str(), text.size() + 1);
        handedOut_.insert(reply);
        return reply;
    }

    const std::vector<HostObserver*>& trace_;
    std::function<void(const Action&)> nested_;
    std::vector<Frame> frames_;  // the message at hand last, those it came inside before it
    bool stopped_ = false;
    std::optional<Difference> difference_;
    std::set<char*> handedOut_;
    uint64_t compared_ = 0;
};

bool isAction(StepKind kind) {
    return kind == StepKind::load || kind == StepKind::destroy || kind == StepKind::deliver;
}

// The action at steps[at] and the steps after it, up to the next action of
// its own level, the end-nested that closes it, or the end; `at` is left at
// the first step not taken. Steps past line `until` (0: none) are left out,
// and the actions they belong to marked cut.
Action actionAt(const std::vector<Step>& steps, std::size_t& at, int until, bool inside) {
    Action action{&steps[at], {}, nullptr, false};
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
                Action message = actionAt(steps, at, until, true);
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

// The action that the steps held begin with, and the steps after it.
Action actionOf(const std::vector<Step>& steps, int until = 0) {
    std::size_t at = 0;
    Action action = actionAt(steps, at, until, false);
    if (at < steps.size())
        throw InputError(steps[at].where, "expected end-nested only after a nested message");
    return action;
}

// Reads the recording at `path` a step at a time: each environment and config
// step goes to `setting`, each action with the steps that follow it to
// `action`, which returns false to stop. A message nested in a command
// belongs to the action of that command. Only one action is held at a time,
// so a recording of any length is replayed in the memory of its longest message.
void readSteps(const std::string& path, const std::function<void(const Step&)>& setting,
               const std::function<bool(const std::vector<Step>&)>& action) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path, "cannot read this recording");
    std::vector<Step> held;
    std::string line;
    int depth = 0;  // of the nested messages open
    for (int number = 1; std::getline(in, line); ++number) {
        auto step = parseStep(line, fileLine(path, number), number);
        if (!step) continue;
        if (step->kind == StepKind::environment || step->kind == StepKind::config ||
            step->kind == StepKind::configCase) {
            setting(*step);
            continue;
        }
        if (step->kind == StepKind::nested) ++depth;
        if (step->kind == StepKind::endNested && --depth < 0)
            throw InputError(step->where, "expected end-nested only after a nested message");
        if (isAction(step->kind) && depth == 0) {
            if (!held.empty() && !action(held)) return;
            held.clear();
        } else if (held.empty()) {
            throw InputError(step->where,
                             "expected load first: the recording's steps come after the script is loaded");
        }
        if (depth > 0 && step->kind != StepKind::deliver && isAction(step->kind))
            throw InputError(step->where, "expected end-nested before the script is loaded or destroyed");
        held.push_back(std::move(*step));
    }
    if (!held.empty()) action(held);
}

// What the script is given before it runs, gathered from the whole recording.
struct FieldSettings {
    std::vector<Variable> variables;
    std::vector<ConfigLine> configuration;
    // Recordings from before config-case came from Windows or were replayed as if.
    std::optional<bool> anyCase;
    std::string where;  // the first setting, or the file
};

// The first reading: every step checked, so that a recording replay cannot
// read is refused before the script runs, and the settings gathered.
FieldSettings checkRecording(const std::string& path) {
    FieldSettings settings{{}, {}, std::nullopt, path};
    bool loaded = false, first = true;
    readSteps(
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
        [&](const std::vector<Step>& steps) {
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

class Replay {
public:
    Replay(const std::string& path, ulvo_load_function entryPoint, const std::vector<HostObserver*>& trace,
           const ReplayOptions& options)
        : path_(path),
          entryPoint_(entryPoint),
          trace_(trace),
          options_(options),
          host_(trace, [this](const Action& action) { performNested(action); }) {}

    ReplayResult run() {
        try {
            readSteps(
                path_, [](const Step&) {},
                [&](const std::vector<Step>& steps) { return perform(actionOf(steps, options_.until)); });
        } catch (...) {
            // A recording found wrong only as it is replayed still closes the script.
            host_.stop();
            if (script_) close();
            throw;
        }
        host_.stop();
        if (script_) close();
        result_.commands = host_.compared();
        return result_;
    }

private:
    // Closes a script the recording leaves loaded (trimmed, or stopped at a
    // difference) as a host closes one: every parent reply it still holds
    // is handed back first, so that the script frees what it gave.
    void close() {
        for (char* reply : parentReplies_)
            if (reply && !handedBack_.count(reply)) script_->callback(reply, ulvo_release);
        ulvo_destroy(script_);
        script_ = nullptr;
    }

    // Replays one action; false when the replay ends here.
    bool perform(const Action& action) {
        if (options_.until && action.step->line > options_.until) return false;
        tell(TraceKind::step, *action.step, action.step->source);
        host_.begin(action);
        const bool started = act(action);
        host_.finish();
        if (const auto& difference = host_.difference()) {
            differ(*difference);
            return false;
        }
        if (!started || action.cut || result_.status != 0) return false;
        return !action.reply || sameReply(*action.reply);
    }

    // A message the host delivered inside one of the script's commands.
    void performNested(const Action& action) {
        ++result_.messages;
        tell(TraceKind::step, *action.step, action.step->source);
        host_.begin(action);
        deliver(*action.step);
        host_.finish();
        if (!host_.difference() && action.reply && !sameReply(*action.reply)) host_.stop();
    }

    void tell(TraceKind kind, const Step& step, std::string text, std::vector<std::string> lines = {}) {
        TraceEvent event;
        event.kind = kind;
        event.where = step.where;
        event.text = std::move(text);
        event.lines = std::move(lines);
        for (auto* observer : trace_) observer->onTrace(event);
    }

    void fail(const Step& step, const std::string& what, std::vector<std::string> lines) {
        for (auto& line : linesAround(path_, step.line)) lines.push_back(std::move(line));
        result_.status = 1;
        result_.failure = step.where + ": " + what;
        for (const auto& line : lines) result_.failure += "\n  " + line;
        tell(TraceKind::failure, step, what, std::move(lines));
    }

    void differ(const Difference& difference) {
        // A command that cannot stand on a line is shown as the recording writes it.
        const auto shown = [](const std::optional<std::string>& command) {
            if (!command) return std::string("(no further command)");
            return recording::fitsOnLine(*command) ? *command : recording::quoted(*command);
        };
        fail(*difference.step, "the script did not send what it sent in the field",
             {"recorded: " + shown(difference.recorded), "actual:   " + shown(difference.actual)});
    }

    bool sameReply(const Step& step) {
        const std::optional<std::string> recorded =
            expectsNoReply(step) ? std::nullopt : std::optional<std::string>(step.rest);
        if (recorded == lastReply_) return true;
        const auto shown = [](const std::optional<std::string>& reply) {
            return reply ? recording::quoted(*reply) : recording::noneWord;
        };
        fail(step, "the script did not reply to the parent as it did in the field",
             {"recorded: " + shown(recorded), "actual:   " + shown(lastReply_)});
        return false;
    }

    // Returns false when the script did not start.
    bool act(const Action& action) {
        const Step& step = *action.step;
        ++result_.messages;
        switch (step.kind) {
            case StepKind::load:
                if (script_)
                    throw InputError(step.where, "the script is loaded already: expected destroy first");
                script_ = entryPoint_(&host_, step.rest.c_str());
                if (!script_) {
                    fail(step, "the script's entry point returned null; in the field the script started", {});
                    return false;
                }
                return true;
            case StepKind::destroy:
                if (!script_) throw InputError(step.where, "no script is loaded to destroy");
                ulvo_destroy(script_);
                script_ = nullptr;
                // A script loaded again numbers its parent replies afresh, as the tap does.
                parentReplies_.clear();
                handedBack_.clear();
                return true;
            default:
                deliver(step);
                return true;
        }
    }

    void deliver(const Step& step) {
        if (!script_) throw InputError(step.where, "no script is loaded at this step");
        const Delivery delivery = readDelivery(step);
        void* reply = nullptr;
        if (delivery.type == ulvo_release && !delivery.bare) {
            if (delivery.reply < 0) reply = foreignText;
            if (delivery.reply > 0) {
                if (static_cast<std::size_t>(delivery.reply) > parentReplies_.size())
                    throw InputError(step.where, "the recording hands back parent reply " +
                                                     std::to_string(delivery.reply) +
                                                     ", but the script has given " +
                                                     std::to_string(parentReplies_.size()));
                reply = parentReplies_[static_cast<std::size_t>(delivery.reply) - 1];
                handedBack_.insert(static_cast<char*>(reply));
            }
        }
        DeliveredMessage message(delivery, reply);
        char* result = script_->callback(message.data(), message.type());
        if (delivery.type == ulvo_parent && !delivery.bare) {
            lastReply_ = result ? std::optional<std::string>(result) : std::nullopt;
            if (result) parentReplies_.push_back(result);
        }
    }

    const std::string& path_;
    ulvo_load_function entryPoint_;
    const std::vector<HostObserver*>& trace_;
    ReplayOptions options_;
    ReplayHost host_;
    ulvo_client_callback* script_ = nullptr;
    std::vector<char*> parentReplies_;  // in the order the script gave them
    std::set<char*> handedBack_;        // those of them a release has handed back
    std::optional<std::string> lastReply_;
    ReplayResult result_;
};

}  // namespace

// ---- replaying

FieldRecording::FieldRecording(std::string path) : path_(std::move(path)) {
    const FieldSettings settings = checkRecording(path_);
    field_ = std::make_unique<FieldConfiguration>(settings.variables, settings.configuration,
                                                  settings.anyCase.value_or(true), settings.where);
}

FieldRecording::~FieldRecording() = default;

ReplayResult FieldRecording::replay(const ScriptLibrary& library, const std::vector<HostObserver*>& trace,
                                    const ReplayOptions& options) const {
    return replay(library.entryPoint<ulvo_load_function>(), trace, options);
}

ReplayResult FieldRecording::replay(ulvo_load_function entryPoint, const std::vector<HostObserver*>& trace,
                                    const ReplayOptions& options) const {
    return Replay(path_, entryPoint, trace, options).run();
}
