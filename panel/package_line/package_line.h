// The package, timecode, camera status, PAL router and CAR-to-CTA line panels.
#pragma once

#include <cstdint>

// Camera status and PAL router panels: a route is made as soon as both a
// source and a destination are picked.
struct AutoTakeSelection {
    int32_t selectedSource = 0;      // source last reported by "SourceBtn"
    bool sourceChosen = false;       // "SourceBtn" reported a number above 0 since the last clearing tick
    bool destinationChosen = false;  // "DestBtn" reported a number above 0 since the last clearing tick
    bool clearingPending = false;    // the clearing timer was started and has not ticked yet
};

// The CAR-to-CTA line panel's choice and its undo record.
struct LineSelection {
    int32_t selectedSource = 0;        // package number last chosen
    int32_t selectedDestination = 0;   // line destination N (1 to 8) last pressed; kept to unmark it later
    int32_t undoVideoSource = 0;       // CAR SDI source that was on undoVideoDestination at the last Take
    int32_t undoAudioSource = 0;       // CAR audio source that was on undoAudioDestination at the last Take
    int32_t undoVideoDestination = 0;  // CAR SDI destination of the last Take
    int32_t undoAudioDestination = 0;  // CAR audio destination of the last Take
    bool sourceChosen = false;  // a package above 0 was chosen since the last Take, Cancel or page change
    bool destinationChosen = false;  // a line destination is chosen and marked
    bool undoAvailable = false;      // true exactly while "Undo" is enabled by this panel
    bool videoEnabled = true;        // the video level takes part in Take and Undo
    bool audioEnabled = true;        // the audio level takes part in Take and Undo
};
