// The comparison a replay makes: the host the replayed script talks to, and
// the first difference it finds between what the script sends and what it
// sent in the field.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/reply_ledger.h"
#include "framework/ulvo_client_callback.h"
#include "host/drive/recorded_actions.h"
#include "host/studio/trace.h"

// The first command that differs from the recording.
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
    ReplayHost(const std::vector<HostObserver*>& trace, std::function<void(const RecordedAction&)> nested);
    ReplayHost(const ReplayHost&) = delete;
    ReplayHost& operator=(const ReplayHost&) = delete;

#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned) override { return this; }
#endif

    char* ULVO_THISCALL callback(void* data, int32_t type) override;

    // The commands `action` must send, in order, until the matching finish().
    void begin(const RecordedAction& action) { frames_.push_back({&action, 0}); }
    // After the action: a recorded command the script did not send is a difference too.
    void finish();
    // Commands after this are neither compared nor told.
    void stop() { stopped_ = true; }
    const std::optional<Difference>& difference() const { return difference_; }
    uint64_t compared() const { return compared_; }

private:
    struct OpenMessage {
        const RecordedAction* action;
        std::size_t next;  // the next of its expected commands
    };

    char* command(std::string_view text);
    // Tells the observers of the command `text`, with its reply when it reads one.
    void tell(const RecordedAction& action, std::string_view text, const ExpectedCommand* answered);
    const std::vector<HostObserver*>& trace_;
    bool tellsCommands_ = false;  // an observer wants the commands
    TraceEvent event_;            // the command told, written over at each
    std::function<void(const RecordedAction&)> nested_;
    std::vector<OpenMessage> frames_;  // the message at hand last, those it came inside before it
    bool stopped_ = false;
    std::optional<Difference> difference_;
    ReplyLedger replies_;    // the recorded replies the script holds
    std::string replyRoom_;  // a recorded reply's text, its escapes undone
    uint64_t compared_ = 0;
};
