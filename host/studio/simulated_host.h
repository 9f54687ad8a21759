// The host side of the contract: a host panel application simulated over a
// studio. It loads a script through its entry point, executes every command
// the script sends, delivers operator actions, router reports, database
// changes and timer ticks to it one message at a time, and checks the
// script's conduct as it goes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/event_text.h"
#include "framework/ulvo_client_callback.h"
#include "host/studio/command_executor.h"
#include "host/studio/conduct_rules.h"
#include "host/studio/debug_capture.h"
#include "host/studio/host_records.h"
#include "host/studio/panel_model.h"
#include "host/studio/studio.h"
#include "host/studio/text.h"
#include "host/studio/trace.h"

class ScriptLibrary;

// The commands received, in order, as their texts. Emptied, it keeps the
// room of the texts it held, so that a log kept action after action
// allocates nothing once it has held as many commands as an action sends.
class CommandLog {
public:
    using value_type = std::string;
    using const_iterator = std::vector<std::string>::const_iterator;
    using iterator = const_iterator;
    using size_type = std::size_t;

    void push_back(std::string_view text) {
        if (count_ == texts_.size())
            texts_.emplace_back(text);
        else
            assignText(texts_[count_], text);
        ++count_;
    }
    void clear() { count_ = 0; }
    // Empties the log and gives its room back.
    void release() {
        texts_ = {};
        count_ = 0;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const std::string& operator[](std::size_t at) const { return texts_[at]; }
    const_iterator begin() const { return texts_.begin(); }
    const_iterator end() const { return texts_.begin() + static_cast<std::ptrdiff_t>(count_); }

private:
    std::vector<std::string> texts_;  // the first count_ are the log's
    std::size_t count_ = 0;
};

// A breach of the host contract, found while the script ran.
struct Violation {
    std::string where;  // the scenario step or validation step
    Rule rule;
    std::string text;
};

class SimulatedHost final : public ulvo_client_callback {
public:
    // `panels` is the folder panel files are found in when a command names
    // them without a folder.
    SimulatedHost(Studio studio, std::filesystem::path panels);
    ~SimulatedHost();
    SimulatedHost(const SimulatedHost&) = delete;
    SimulatedHost& operator=(const SimulatedHost&) = delete;

#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override;
#endif
    // Commands (type 0) and releases (type 5) from the script. Never throws.
    char* ULVO_THISCALL callback(void* data, int32_t type) override;

    void addObserver(HostObserver* observer);
    void removeObserver(HostObserver* observer);
    // Whether an observer wants events of `kind`: the host builds no other.
    bool wants(TraceKind kind) const { return (wanted_ & kindBit(kind)) != 0; }
    // Where the next events come from (a scenario's "file:line"), for the
    // trace: kept in the told event, so that each event need not copy it.
    void setWhere(std::string_view where) { event_.where.assign(where); }
    // Tells the observers of an event of the host's user (a step, a picture, a failure).
    void report(TraceKind kind, std::string_view text, std::vector<std::string> lines = {});

    // The script's life. load() sets QV_ROOT and QV_SYSTEM to the studio's
    // folders, then calls the entry point with `path`.
    void load(const ScriptLibrary& library, const std::string& path);
    // The same with any entry point; `name` says in the trace what was loaded.
    void load(ulvo_load_function entryPoint, const std::string& name, const std::string& path);
    void destroyScript();
    bool loaded() const { return script_ != nullptr; }
    ulvo_client_callback* script() const { return script_; }

    // Operator actions on shown panels. Each checks what it is given first
    // and throws InputError, changing nothing, when the operator could not do
    // it; then it delivers the event and everything that follows from it.
    void press(const std::string& panel, const std::string& control);
    void pick(const std::string& panel, const std::string& control, int32_t item);  // 0: clear the choice
    void turnPage(const std::string& panel, const std::string& pages, int32_t page);
    // Any button event, as it stands, on any panel id: what a host could send.
    void sendEvent(std::string_view panel, std::string_view control, std::string_view event);

    // The studio's own doings: a route made elsewhere, a database entry changed.
    void routeFromOutside(int32_t device, int32_t source, int32_t destination);
    void changeDatabase(int32_t device, int32_t database, int32_t index, const std::string& text);
    // Moves the virtual clock on, delivering every timer tick that falls due.
    void advance(int64_t milliseconds);
    // A parent message; the reply, handed back to the script once read.
    std::optional<std::string> parent(const std::string& text);
    void hostValue();
    // Any message type with any data, for checks of the dispatcher; returns
    // whether the script answered with a pointer.
    bool deliverRaw(void* data, int32_t type);

    Studio& studio() { return state_.studio; }
    const Studio& studio() const { return state_.studio; }
    Panel* panel(std::string_view id) { return state_.panel(id); }
    const Panel* panel(std::string_view id) const { return state_.panel(id); }
    const Panels& panels() const { return state_.panels(); }
    const std::map<int32_t, HostTimer>& timers() const { return state_.timers; }
    int64_t now() const { return state_.now; }
    // The commands received since the log was last cleared, in order. A
    // user that looks only at the commands of the current action clears it
    // before each, so that a long run holds no more than one action's.
    const CommandLog& commands() const { return commands_; }
    void clearCommands() { commands_.clear(); }
    // Whether the log is kept at all (it is unless told): a run that checks
    // no command text keeps only the count.
    void keepCommands(bool keep);
    // Counted since the host was made: panels loaded (the panels are the
    // same objects while this stays); panels loaded, shown or removed and
    // controls enabled or disabled (what the panels offer the operator);
    // timers started (the timers that run).
    uint64_t panelsLoaded() const { return state_.panelsLoaded; }
    uint64_t layoutChanges() const { return state_.layoutChanges; }
    uint64_t timersStarted() const { return state_.timersStarted; }
    // Every command received since the host was made, counted.
    uint64_t commandsReceived() const { return commandsReceived_; }
    const std::vector<Violation>& violations() const { return violations_; }
    uint64_t messagesDelivered() const { return delivered_; }
    // Messages of one type (0 to 7) delivered; for any other type, those of
    // every type outside 0 to 7.
    uint64_t messagesDelivered(int32_t type) const { return deliveredByType_[typeSlot(type)]; }
    // Whether "AS" has come.
    bool closed() const { return contract_.closed(); }
    // The device called `name`, or numbered so; throws InputError when none.
    Device& device(const std::string& nameOrNumber);

private:
    using Message = HostMessage;

    char* execute(const char* text);
    struct CommandRoom;
    char* execute(const char* text, CommandRoom& room);
    void breach(Breach breach);
    void breaches(std::vector<Breach> found);
    void note(std::string_view text) { report(TraceKind::note, text); }
    // The event told to the observers, its room used again from one event to
    // the next: of `kind`, from where setWhere said, its other fields empty.
    TraceEvent& freshEvent(TraceKind kind);
    void tell(const TraceEvent& event) {
        for (auto* observer : observers_) observer->onTrace(event);
    }

    // A message added to the queue, empty, to be filled in.
    Message& queued() { return pending_.add(); }
    bool anyPending() const { return head_ < pending_.size(); }
    Message& firstPending() { return pending_[head_]; }
    void popPending();
    void dropPending() {
        pending_.clear();
        head_ = 0;
    }
    void deliverAll();
    // Makes the next revertive of a poll (pollAnswer_), and takes the poll
    // off the queue once it has made its last.
    void answerPoll(Message& poll);
    // Delivers the message that `message()` finds, anew each time it is asked.
    template <typename Find>
    char* deliver(Find message);
    // Once the script has returned: throws the input error found while it
    // ran (a panel file it asked for that cannot be read), if any.
    void raiseInputFault();
    void beginOperation();
    void endOperation(std::string_view what);
    // The message as the trace tells it, into `text`.
    void describe(const Message& message, std::string& text) const;
    void count(int32_t type) {
        ++delivered_;
        ++deliveredByType_[typeSlot(type)];
    }
    static std::size_t typeSlot(int32_t type) { return type >= 0 && type <= 7 ? std::size_t(type) : 8; }
    static unsigned kindBit(TraceKind kind) { return 1u << static_cast<unsigned>(kind); }
    ControlState& operable(std::string_view panel, std::string_view control, Panel** owner);

    HostState state_;
    CommandExecutor executor_{state_};
    ContractCheck contract_;
    std::vector<HostObserver*> observers_;
    unsigned wanted_ = 0;  // the kinds of event some observer wants, a bit each
    TraceEvent event_;     // freshEvent's; its `where` is where the next events come from

    ulvo_client_callback* script_ = nullptr;
    bool destroying_ = false;
    int depth_ = 0;         // calls into the script in progress
    bool loading_ = false;  // the entry point's own lines are kept, to say why it failed
    std::vector<std::string> startDebug_;
    DebugCapture debug_;

    std::optional<InputError> inputFault_;
    // The messages to deliver, first at head_: a list whose room serves
    // action after action, emptied whenever everything is delivered.
    MessageList pending_;
    std::size_t head_ = 0;
    Message pollAnswer_;          // answerPoll's
    ButtonMessage button_;        // the record of the button event being delivered
    RevertiveMessage revertive_;  // the record of the revertive or database change being delivered
    CommandLog commands_;
    std::string parentText_;  // the parent message being delivered
    // A command's reading and outcome, kept for the next command's room.
    struct CommandRoom {
        CommandText command;
        CommandOutcome outcome;
        std::string problem;
    };
    CommandRoom commandRoom_;
    bool executing_ = false;  // a command is being carried out
    bool keepCommands_ = true;
    uint64_t commandsReceived_ = 0;
    std::vector<Violation> violations_;
    uint64_t delivered_ = 0;
    std::array<uint64_t, 9> deliveredByType_{};  // types 0 to 7, then any other
};
