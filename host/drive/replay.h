// Recordings of real sessions, as ulvo-tap writes them, and their replay:
// each message delivered as recorded, each reading command answered from the
// recording, each command compared with the recorded one in order. No studio
// is simulated; the configuration files the script read in the facility are
// re-created in a temporary tree. The steps only recordings use are read in
// recording_steps.h; the way their texts are written is in tap/recording_format.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/ulvo_client_callback.h"
#include "host/drive/recorded_actions.h"
#include "host/studio/trace.h"

class ScriptLibrary;

struct ReplayOptions {
    int until = 0;          // stop after the step on this line; 0: replay it all
    bool allowCut = false;  // replay what there is of a recording cut short
};

// The status of a replay of a recording cut short, as in the field as far as it goes.
constexpr int replayedCut = 3;

struct ReplayResult {
    int status = 0;         // 0: as in the field; 1: a difference, the script did not start, or the
                            // field's session ended where the replay's went on; replayedCut
    uint64_t messages = 0;  // messages delivered, load and destroy included
    uint64_t commands = 0;  // commands compared
    std::string failure;    // the difference, with the recording's lines around it
    std::string ending;     // how the recording ended, when it did not end closed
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
    // A recording that ended with its host (no closing line) replays as
    // far as it goes: a crash or hang of the script there is the field's
    // again, and a script that goes on past it differs (1). A recording cut
    // short is an InputError, unless `options.allowCut` (then replayedCut).
    ReplayResult replay(const ScriptLibrary& library, const std::vector<HostObserver*>& trace,
                        const ReplayOptions& options) const;
    // The same against a script whose entry point is linked in.
    ReplayResult replay(ulvo_load_function entryPoint, const std::vector<HostObserver*>& trace,
                        const ReplayOptions& options) const;

private:
    std::string path_;
    std::unique_ptr<FieldConfiguration> field_;
    RecordingEnd end_;
};
