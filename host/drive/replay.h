// Recordings of real sessions, as ulvo-tap writes them, and their replay:
// each message delivered as recorded, each reading command answered from the
// recording, each command compared with the recorded one in order. No studio
// is simulated; the configuration files the script read in the facility are
// re-created in a temporary tree. The steps only recordings use and the way
// their texts are written are in tap/recording_format.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/ulvo_client_callback.h"
#include "host/studio/host_records.h"
#include "host/drive/scenario.h"
#include "host/studio/trace.h"

class ScriptLibrary;

// A message as a deliver step states it.
struct Delivery {
    int32_t type = 0;
    bool bare = false;  // "deliver type N": the message without data
    // revertive, database
    int32_t device = 0, database = 0, index = 0, value = 0;
    // button
    std::string panel, control, event;
    // parent text (nothing: a null text), revertive information
    std::optional<std::string> text;
    int32_t timer = 0;
    // release: the number of the script's parent reply (1 the first), 0 for
    // null, -1 for a pointer the script never handed out
    int32_t reply = 0;
};

// The host's answer to a command, as a reply step states it.
struct RecordedReply {
    std::string command;
    std::optional<std::string> text;  // nothing: null
};

// Each reads its step's words; throws InputError naming the step and what
// was expected. parseStep checks recording steps with checkRecordingStep.
Delivery readDelivery(const Step& step);
RecordedReply readReply(const Step& step);
// The command a nested step names: the host delivered the message after it
// while it carried out that command.
std::string readNested(const Step& step);
void checkRecordingStep(const Step& step);

// The record a Delivery stands for, alive as long as this object. `reply`
// is the pointer a release hands back.
class DeliveredMessage {
public:
    explicit DeliveredMessage(const Delivery& delivery, void* reply = nullptr);
    DeliveredMessage(const DeliveredMessage&) = delete;
    DeliveredMessage& operator=(const DeliveredMessage&) = delete;
    void* data() const { return data_; }
    int32_t type() const { return type_; }

private:
    int32_t type_;
    void* data_ = nullptr;
    std::unique_ptr<RevertiveMessage> revertive_;
    std::unique_ptr<ButtonMessage> button_;
    std::string text_;
};

struct ReplayOptions {
    int until = 0;  // stop after the step on this line; 0: replay it all
};

struct ReplayResult {
    int status = 0;         // 0: as in the field; 1: a difference, or the script did not start
    uint64_t messages = 0;  // messages delivered, load and destroy included
    uint64_t commands = 0;  // commands compared
    std::string failure;    // the difference, with the recording's lines around it
};

class FieldConfiguration;

// A recording to replay: every line read and checked when it is made, and
// the configuration the script had in the field re-created (a temporary tree
// that QV_ROOT names, QV_SYSTEM as recorded) for as long as it lives, so that
// a replay that crashes leaves nothing behind in the process that made it.
class FieldRecording {
public:
    // Throws InputError (file:line and what was expected) for a recording
    // it cannot read.
    explicit FieldRecording(std::string path);
    ~FieldRecording();
    FieldRecording(const FieldRecording&) = delete;
    FieldRecording& operator=(const FieldRecording&) = delete;

    // Replays it against the script in `library`, telling each of `trace` of
    // every step and command. Status 0 when the script did exactly what it
    // did in the field, 1 at the first difference, also told as a failure.
    ReplayResult replay(const ScriptLibrary& library, const std::vector<HostObserver*>& trace,
                        const ReplayOptions& options) const;
    // The same against a script whose entry point is linked in.
    ReplayResult replay(ulvo_load_function entryPoint, const std::vector<HostObserver*>& trace,
                        const ReplayOptions& options) const;

private:
    std::string path_;
    std::unique_ptr<FieldConfiguration> field_;
};
