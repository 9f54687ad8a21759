// A recording read for its replay: its steps gathered into actions (a step
// that does something to the script, with the commands it must send and the
// messages delivered inside them), a few at a time, and the settings the
// script is given before it runs.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/drive/recording_steps.h"
#include "host/drive/step.h"

struct RecordedAction;

struct ExpectedCommand {
    const Step* step = nullptr;
    std::optional<ReplyWords> reply;     // the host's answer, seen in its reply step
    std::vector<RecordedAction> nested;  // the messages the host delivered inside it, in order
};

// One step that does something to the script, with what it must send.
struct RecordedAction {
    const Step* step = nullptr;
    std::vector<ExpectedCommand> expected;
    const Step* reply = nullptr;  // expect-reply after a parent message
    bool cut = false;             // the replay stops inside it: what it sends past the last is not compared
    bool endsRecording = false;   // the recording stops inside it: the same, but what is recorded must come
};

// The steps that do something to the script: load, destroy and deliver.
bool isAction(StepKind kind);

// The action that the steps held begin with, and the steps after it. Steps
// past line `until` (0: none) are left out, and the actions they belong to
// marked cut. Throws InputError for steps out of their place. The action
// is written over `action`, whose room its commands take again: an action
// read over the last costs no allocation unless a message is nested in it.
// It sees into the steps, and lives no longer than they do.
void actionOf(std::span<const Step> steps, RecordedAction& action, int until = 0);

// How a recording ends (tap/recording_format.h).
struct RecordingEnd {
    enum class Kind {
        closed,    // the closing line: the host destroyed the script
        givenUp,   // the tap stopped recording there, for `reason`
        unclosed,  // a whole line, but no closing one: the host ended with the script
        cut,       // mid-line, or before the script was loaded: the rest is lost
    };
    Kind kind = Kind::closed;
    int line = 0;        // the last line read
    std::string where;   // its place, "file:line"
    std::string reason;  // given up: why; cut: how
};

// Reads the recording at `path` a step at a time: each environment and config
// step goes to `setting`, each action with the steps that follow it to
// `action`, which returns false to stop; it is told whether the action is
// the last, and the recording stops inside it (not closed after it, so
// that what the script sent past what is recorded was lost, not left unsent).
// A message nested in a command belongs to the action of that command. Only
// one action is held at a time, its steps read into steps kept from action to
// action, so a recording of any length is replayed in the memory of its
// longest message; the steps handed on live until `action` returns. A line
// cut short at the end is not read as a step. Returns how the recording ends,
// when it was read to its end. `checked`: the recording was read whole before
// (checkRecording), so its steps are read as readStep reads a checked line.
// The steps are read as readStep reads them, but that the commonest forms
// that do not act (expect, reply, expect-reply) are handed on without their
// source line: nothing of a replay shows it.
RecordingEnd readSteps(const std::string& path, const std::function<void(const Step&)>& setting,
                       const std::function<bool(std::span<const Step>, bool stopsInside)>& action,
                       bool checked = false);

// What the script is given before it runs, gathered from the whole recording.
struct FieldSettings {
    std::vector<Variable> variables;
    std::vector<ConfigLine> configuration;
    // Recordings from before config-case came from Windows or were replayed as if.
    std::optional<bool> anyCase;
    std::string where;  // the first setting, or the file
    RecordingEnd end;
};

// Adds an environment, config or config-case step to the settings; the
// first names where they are. Throws InputError for a second config-case.
void addSetting(FieldSettings& settings, const Step& step);

// The first reading: every step checked, so that a recording replay cannot
// read is refused before the script runs, and the settings gathered.
FieldSettings checkRecording(const std::string& path);
