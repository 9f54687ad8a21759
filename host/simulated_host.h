// The host side of the contract: a host panel application simulated over a
// studio. It loads a script through its entry point, executes every command
// the script sends, delivers operator actions, router reports, database
// changes and timer ticks to it one message at a time, and checks the
// script's conduct as it goes.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/ulvo_client_callback.h"
#include "host/command_text.h"
#include "host/panel_model.h"
#include "host/studio.h"
#include "host/trace.h"

class ScriptLibrary;
class DebugCapture;

// A breach of the host contract, found while the script ran.
struct Violation {
    std::string where;  // the scenario step or validation step
    std::string text;
};

struct HostTimer {
    int32_t interval = 0;
    int64_t due = 0;       // virtual time of the next tick
    uint64_t started = 0;  // ticks due at the same time go in the order the timers were started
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

    void addObserver(HostObserver* observer) { observers_.push_back(observer); }
    void removeObserver(HostObserver* observer);
    // Where the next events come from (a scenario's "file:line"), for the trace.
    void setWhere(std::string where) { where_ = std::move(where); }
    // Tells the observers of an event of the host's user (a step, a picture, a failure).
    void report(TraceKind kind, std::string text, std::vector<std::string> lines = {});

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
    void sendEvent(const std::string& panel, const std::string& control, const std::string& event);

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

    Studio& studio() { return studio_; }
    const Studio& studio() const { return studio_; }
    Panel* panel(const std::string& id);
    const Panel* panel(const std::string& id) const;
    const std::map<std::string, std::unique_ptr<Panel>>& panels() const { return panels_; }
    const std::map<int32_t, HostTimer>& timers() const { return timers_; }
    int64_t now() const { return now_; }
    // Every command received, in order.
    const std::vector<std::string>& commands() const { return commands_; }
    const std::vector<Violation>& violations() const { return violations_; }
    uint64_t messagesDelivered() const { return delivered_; }
    // Whether "AS" has come.
    bool closed() const { return closings_ > 0; }
    // The device called `name`, or numbered so; throws InputError when none.
    Device& device(const std::string& nameOrNumber);

private:
    struct Message {
        int32_t type = 0;
        std::string panel, control, event;  // button
        int32_t device = 0, database = 0, index = 0, value = 0;
        std::string info;  // revertive, database change
        int32_t timer = 0;
    };

    char* execute(const char* text);
    char* handOut(const std::string& reply);
    void release(char* reply);
    void violation(std::string text);
    void note(std::string text) { report(TraceKind::note, std::move(text)); }

    void queue(Message message) { pending_.push_back(std::move(message)); }
    void deliverAll();
    char* deliver(const Message& message);
    void beginOperation();
    void endOperation(const std::string& what);
    std::string describe(const Message& message) const;

    // What carrying out one command gives: its reply or result, and what follows from it.
    struct CommandOutcome {
        char* result = nullptr;
        std::optional<std::string> reply;  // reading commands: handed out unless null
        std::vector<std::string> notes;
        std::vector<std::string> violations;
        std::vector<Message> raised;  // delivered after the script's current message
    };

    // One handler a command word.
    void lookUpDevice(const CommandText& command, CommandOutcome& outcome);
    void readName(const CommandText& command, CommandOutcome& outcome);
    void getProperty(const CommandText& command, CommandOutcome& outcome);
    void listControls(const CommandText& command, CommandOutcome& outcome);
    void showPanel(const CommandText& command, CommandOutcome& outcome);
    void loadPanel(const CommandText& command, CommandOutcome& outcome);
    void removePanel(const CommandText& command, CommandOutcome& outcome);
    void setProperty(const CommandText& command, CommandOutcome& outcome);
    void enableControl(const CommandText& command, CommandOutcome& outcome);
    void disableControl(const CommandText& command, CommandOutcome& outcome);
    void startOrStopTimer(const CommandText& command, CommandOutcome& outcome);
    void watchRouter(const CommandText& command, CommandOutcome& outcome);
    void pollRouter(const CommandText& command, CommandOutcome& outcome);
    void unwatchRouter(const CommandText& command, CommandOutcome& outcome);
    void makeRoute(const CommandText& command, CommandOutcome& outcome);
    void closing(const CommandText& command, CommandOutcome& outcome);

    // The panel, control or router that field `field` of a command names, or
    // null with what is wrong in `outcome`.
    Panel* addressedPanel(const CommandText& command, std::size_t field, CommandOutcome& outcome);
    ControlState* addressedControl(const CommandText& command, std::size_t panelField,
                                   CommandOutcome& outcome, Panel** owner);
    Device* addressedRouter(const CommandText& command, CommandOutcome& outcome);
    Panel* showOrLoad(const std::string& id, const std::string& file, bool show, CommandOutcome& outcome);
    void route(Device& device, int32_t source, int32_t destination);
    ControlState& operable(const std::string& panel, const std::string& control, Panel** owner);

    Studio studio_;
    std::filesystem::path panelsFolder_;
    std::map<std::string, std::unique_ptr<Panel>> panels_;
    std::vector<HostObserver*> observers_;
    std::string where_;

    ulvo_client_callback* script_ = nullptr;
    bool destroying_ = false;
    int depth_ = 0;  // calls into the script in progress
    std::unique_ptr<DebugCapture> debug_;

    std::deque<Message> pending_;
    std::map<int32_t, HostTimer> timers_;
    uint64_t timersStarted_ = 0;
    int64_t now_ = 0;

    std::map<char*, std::string> outstanding_;  // replies handed out -> the command they answer
    int nullNameReplies_ = 0;                   // "RN" answered with null, to be handed back as null
    std::vector<std::string> commands_;
    std::vector<Violation> violations_;
    int closings_ = 0;
    uint64_t delivered_ = 0;
};
