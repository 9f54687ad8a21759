// What each command does in the simulated studio: the host's side of every
// command word, carried out on the studio's devices, the loaded panels and
// the timers, with the reply it gives and what follows from it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ulvo_client_callback.h"
#include "host/studio/command_text.h"
#include "host/studio/conduct_rules.h"
#include "host/studio/panel_model.h"
#include "host/studio/studio.h"
#include "host/studio/text.h"
#include "host/studio/trace.h"
#include "platform/os/input_error.h"

struct HostTimer {
    int32_t interval = 0;
    int64_t due = 0;       // virtual time of the next tick
    uint64_t started = 0;  // ticks due at the same time go in the order the timers were started
};

// A message the host delivers to the script.
struct HostMessage {
    int32_t type = 0;
    std::string panel, control, event;  // button
    int32_t device = 0, database = 0, index = 0, value = 0;
    std::string info;  // revertive, database change
    int32_t timer = 0;
    // A poll's answer: the revertives of destinations `index` to `through`,
    // made one at a time as each is delivered, so that a poll of any size
    // takes no more memory than one.
    bool poll = false;
    int32_t through = 0;

    // Empty again, its texts keeping their room.
    void reset() {
        type = device = database = index = value = timer = through = 0;
        panel.clear();
        control.clear();
        event.clear();
        info.clear();
        poll = false;
    }
};

// Messages in order. Emptied, the list keeps its messages for the next ones,
// so that their texts keep their room: a list that serves action after
// action allocates nothing once it has held as many and as long ones.
class MessageList {
public:
    // A message added at the end, empty.
    HostMessage& add() {
        if (count_ == messages_.size()) {
            ++count_;
            return messages_.emplace_back();
        }
        HostMessage& added = messages_[count_++];
        added.reset();
        return added;
    }
    // Takes the first `count` off, keeping their room.
    void dropFront(std::size_t count) {
        std::rotate(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(count),
                    messages_.begin() + static_cast<std::ptrdiff_t>(count_));
        count_ -= count;
    }
    void clear() { count_ = 0; }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    HostMessage& operator[](std::size_t at) { return messages_[at]; }
    HostMessage* begin() { return messages_.data(); }
    HostMessage* end() { return messages_.data() + count_; }

private:
    std::vector<HostMessage> messages_;  // the first count_ are the list's
    std::size_t count_ = 0;
};

using Panels = std::map<std::string, std::unique_ptr<Panel>, std::less<>>;

// The simulated studio while a script runs: what every command acts on.
struct HostState {
    HostState() = default;
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;

    Studio studio;
    std::filesystem::path panelsFolder;  // where a panel file named without a folder is found
    std::map<int32_t, HostTimer> timers;
    uint64_t timersStarted = 0;
    // Panels loaded, and panels loaded, shown or removed and controls enabled
    // or disabled, counted: the panels are the same objects while the first
    // stays, and offer the operator the same while the second does.
    uint64_t panelsLoaded = 0;
    uint64_t layoutChanges = 0;
    int64_t now = 0;  // the virtual clock, in milliseconds

    const Panels& panels() const { return panels_; }
    Panel* panel(std::string_view id) const;
    // Loads `panel` as panel `id`, in place of the one loaded as `id` before.
    Panel& load(const std::string& id, std::unique_ptr<Panel> panel);
    // Starts timer `id` (anew, when it runs) or stops it.
    void startTimer(int32_t id, int32_t interval);
    void stopTimer(int32_t id);
    // Puts `source` on a router's destination; the revertive for its
    // watchers goes into `raised`.
    void route(Device& device, int32_t source, int32_t destination, MessageList& raised);

private:
    Panels panels_;
    // The panels by id, for the commands that address them: each id (a view
    // of its key in panels_) with its panel, found by idIndex_; both made
    // anew at each load.
    std::vector<std::pair<std::string_view, Panel*>> byId_;
    NameIndex idIndex_;
    // A stopped timer's room, kept for the next one started: a script that
    // starts and stops a timer at every choice allocates nothing for it.
    std::map<int32_t, HostTimer>::node_type spareTimer_;
};

// What carrying out one command gives: its reply or result, and what follows
// from it. One outcome serves command after command: clear() empties it and
// keeps its room.
struct CommandOutcome {
    char* result = nullptr;          // "PS", "PI", "PR": what the script tests against null
    bool reading = false;            // the command gets a reply that the script hands back
    bool replied = false;            // reading commands: a reply is handed out (not null)...
    std::string reply;               // ...and this is its text
    bool closing = false;            // "AS"
    std::vector<std::string> notes;  // only when the executor is told to note (noting())
    std::vector<Breach> breaches;
    MessageList raised;      // delivered after the script's current message
    CommandEffects effects;  // only when the executor is told to tell them (tellEffects())
    // A panel file that cannot be read: the fault of the files given, not of
    // the script, which gets null.
    std::optional<InputError> inputError;

    void clear();
    void replyWith(std::string_view text) {
        replied = true;
        assignText(reply, text);
    }
};

class CommandExecutor {
public:
    explicit CommandExecutor(HostState& state) : state_(state) {}

    // Carries out a well-formed command into `outcome`, which is cleared first.
    void execute(const CommandText& command, CommandOutcome& outcome);
    // Whether the notes (what the studio did or could not do) are written:
    // only someone who reads them needs them built.
    void noting(bool noting) { noting_ = noting; }
    // Whether the effects (CommandOutcome::effects) are told: only someone
    // who follows the commands reads them.
    void tellEffects(bool telling) { tellingEffects_ = telling; }

private:
    // One handler a command word.
    void lookUpDevice(const CommandText& command, CommandOutcome& outcome);
    void readName(const CommandText& command, CommandOutcome& outcome);
    void getProperty(const CommandText& command, CommandOutcome& outcome);
    void listControls(const CommandText& command, CommandOutcome& outcome);
    void showPanel(const CommandText& command, CommandOutcome& outcome);
    void loadPanel(const CommandText& command, CommandOutcome& outcome);
    void removePanel(const CommandText& command, CommandOutcome& outcome);
    void setProperty(const CommandText& command, CommandOutcome& outcome);
    void switchControl(const CommandText& command, CommandOutcome& outcome, bool enabled);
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
    Panel* showOrLoad(std::string_view id, std::string_view file, bool show, CommandOutcome& outcome);
    // The path a panel file named in a command is read from.
    const std::string& panelPath(std::string_view file);
    // Notes the pieces joined, when notes are written.
    template <typename... Parts>
    void note(CommandOutcome& outcome, const Parts&... parts);

    HostState& state_;
    bool noting_ = true;
    bool tellingEffects_ = true;
    // panelPath's answers, by the file as named
    std::map<std::string, std::string, std::less<>> panelPaths_;
};
