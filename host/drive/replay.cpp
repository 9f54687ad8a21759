#include "host/drive/replay.h"

#include <cstdint>
#include <deque>
#include <string>

#include "host/drive/field_configuration.h"
#include "host/drive/recorded_actions.h"
#include "host/drive/replay_host.h"
#include "host/drive/replay_report.h"
#include "platform/os/input_error.h"
#include "platform/os/script_library.h"

namespace {

char foreignText[] = "a text the script never handed out";

// The parent replies a script gave, by the number the recording hands each
// back with (the first is 1), holding only those not handed back yet: from
// the oldest still held on, so that a session of any length, whose host
// hands its replies back as it goes, keeps a few of them.
class ParentReplies {
public:
    int64_t given() const { return first_ - 1 + static_cast<int64_t>(held_.size()); }
    void give(char* reply) { held_.push_back(reply); }
    // The reply numbered `number` (at most given()), taken out of the ledger;
    // null when it was handed back already.
    char* handBack(int64_t number) {
        if (number < first_) return nullptr;
        char*& slot = held_[static_cast<std::size_t>(number - first_)];
        char* reply = slot;
        slot = nullptr;
        while (!held_.empty() && !held_.front()) {
            held_.pop_front();
            ++first_;
        }
        return reply;
    }
    // Those still held, in the order the script gave them.
    template <typename Use>
    void forEachHeld(Use use) const {
        for (char* reply : held_)
            if (reply) use(reply);
    }
    void clear() {
        held_.clear();
        first_ = 1;
    }

private:
    std::deque<char*> held_;  // replies first_ on; null where handed back
    int64_t first_ = 1;
};

class Replay {
public:
    Replay(const std::string& path, const RecordingEnd& end, ulvo_load_function entryPoint,
           const std::vector<HostObserver*>& trace, const ReplayOptions& options)
        : path_(path),
          end_(end),
          entryPoint_(entryPoint),
          trace_(trace),
          options_(options),
          host_(trace, [this](const RecordedAction& action) { performNested(action); }) {}

    ReplayResult run() {
        bool last = false;  // the replay came to the recording's last action, or it has none
        try {
            readSteps(
                path_, [](const Step&) {},
                [&](std::span<const Step> steps, bool stopsInside) {
                    actionOf(steps, action_, options_.until);
                    last = last || stopsInside;
                    // What the script sends past the last command recorded was lost with the host.
                    action_.endsRecording = stopsInside;
                    return perform(action_);
                },
                true);
        } catch (...) {
            // A recording found wrong only as it is replayed still closes the script.
            host_.stop();
            if (script_) close();
            throw;
        }
        if ((last || result_.messages == 0) && result_.status == 0 &&
            (!options_.until || options_.until >= end_.line))
            ended();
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
        parentReplies_.forEachHeld([this](char* reply) { script_->callback(reply, ulvo_release); });
        ulvo_destroy(script_);
        script_ = nullptr;
    }

    // Replays one action; false when the replay ends here.
    bool perform(const RecordedAction& action) {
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
    void performNested(const RecordedAction& action) {
        ++result_.messages;
        tell(TraceKind::step, *action.step, action.step->source);
        host_.begin(action);
        deliver(*action.step);
        host_.finish();
        if (!host_.difference() && action.reply && !sameReply(*action.reply)) host_.stop();
    }

    // Told through one event, written over each time: a step costs no allocation here.
    void tell(TraceKind kind, const Step& step, std::string_view text, std::vector<std::string> lines = {}) {
        event_.kind = kind;
        event_.where = step.where;
        event_.text = text;
        event_.lines = std::move(lines);
        for (auto* observer : trace_) observer->onTrace(event_);
    }

    void fail(const Step& step, const std::string& what, std::vector<std::string> lines) {
        for (auto& line : linesAround(path_, step.line)) lines.push_back(std::move(line));
        result_.status = 1;
        result_.failure = step.where + ": " + what;
        for (const auto& line : lines) result_.failure += "\n  " + line;
        tell(TraceKind::failure, step, what, std::move(lines));
    }

    // The replay has come to the recording's end as in the field: what the
    // end says of the field's session.
    void ended() {
        switch (end_.kind) {
            case RecordingEnd::Kind::closed:
                return;
            case RecordingEnd::Kind::givenUp:
                result_.ending = end_.where + ": the recording was given up here (" + end_.reason +
                                 "); the session went on unrecorded";
                return;
            case RecordingEnd::Kind::cut:
                result_.status = replayedCut;
                result_.ending = end_.where + ": the recording was cut short here (" + end_.reason +
                                 "); replayed as far as it goes";
                return;
            case RecordingEnd::Kind::unclosed: {
                TraceEvent event;
                event.kind = TraceKind::failure;
                event.where = end_.where;
                event.text =
                    "the field's session ended here, the script never destroyed (its host ended with it, as "
                    "in a "
                    "crash or a hang); the replay went on past it";
                result_.status = 1;
                result_.failure = event.where + ": " + event.text;
                for (auto* observer : trace_) observer->onTrace(event);
                return;
            }
        }
    }

    void differ(const Difference& difference) {
        fail(*difference.step, "the script did not send what it sent in the field",
             differenceLines(difference));
    }

    bool sameReply(const Step& step) {
        const std::optional<std::string> recorded =
            expectsNoReply(step) ? std::nullopt : std::optional<std::string>(step.rest);
        if (recorded == lastReply_) return true;
        fail(step, "the script did not reply to the parent as it did in the field",
             replyDifferenceLines(recorded, lastReply_));
        return false;
    }

    // Returns false when the script did not start.
    bool act(const RecordedAction& action) {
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
                return true;
            default:
                deliver(step);
                return true;
        }
    }

    void deliver(const Step& step) {
        if (!script_) throw InputError(step.where, "no script is loaded at this step");
        const SeenDelivery delivery = seeDelivery(step);
        void* reply = nullptr;
        if (delivery.type == ulvo_release && !delivery.bare) {
            if (delivery.reply < 0) reply = foreignText;
            if (delivery.reply > 0) {
                if (delivery.reply > parentReplies_.given())
                    throw InputError(step.where, "the recording hands back parent reply " +
                                                     std::to_string(delivery.reply) +
                                                     ", but the script has given " +
                                                     std::to_string(parentReplies_.given()));
                // Handing back a text the script has freed already would free
                // it twice: a recording of the tap never does (a text handed
                // back again is a foreign one to it).
                reply = parentReplies_.handBack(delivery.reply);
                if (!reply)
                    throw InputError(step.where, "the recording hands back parent reply " +
                                                     std::to_string(delivery.reply) + " a second time");
            }
        }
        DeliveredMessage message(delivery, reply);
        // A message the host delivers inside one of its commands is read over this one.
        const bool parent = delivery.type == ulvo_parent && !delivery.bare;
        char* result = script_->callback(message.data(), message.type());
        if (parent) {
            if (!result) {
                lastReply_.reset();
                return;
            }
            if (!lastReply_) lastReply_.emplace();
            lastReply_->assign(result);
            parentReplies_.give(result);
        }
    }

    const std::string& path_;
    const RecordingEnd& end_;
    ulvo_load_function entryPoint_;
    const std::vector<HostObserver*>& trace_;
    ReplayOptions options_;
    ReplayHost host_;
    RecordedAction action_;  // the action at hand, each read over the last
    ulvo_client_callback* script_ = nullptr;
    ParentReplies parentReplies_;
    std::optional<std::string> lastReply_;
    ReplayResult result_;
    TraceEvent event_;
};

}  // namespace

FieldRecording::FieldRecording(std::string path) : path_(std::move(path)) {
    const FieldSettings settings = checkRecording(path_);
    end_ = settings.end;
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
    if (end_.kind == RecordingEnd::Kind::cut && !options.allowCut)
        throw InputError(end_.where, "the recording was cut short here: " + end_.reason +
                                         " (a full disk, or a copy not made whole); --allow-cut replays what "
                                         "there is");
    return Replay(path_, end_, entryPoint, trace, options).run();
}
