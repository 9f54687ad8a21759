// The video and audio X-Y panels: one implementation, two sets of constants.
#pragma once

#include <cstdint>

// A routing panel's choice: the source and destination picked, the source
// known on that destination, and where the panel stands. Shared by the X-Y,
// package and timecode panels.
struct RouteSelection {
    int32_t selectedSource = 0;       // source last chosen
    int32_t selectedDestination = 0;  // destination last chosen; the one Undo acts on
    int32_t currentSource = 0;       // source on selectedDestination as last known; 0: none. Undo restores it
    bool sourceChosen = false;       // a source was chosen since the last Take or source page change
    bool destinationChosen = false;  // a destination was chosen since the last Take or its page change
    bool undoAvailable = false;      // the last Take may be undone; set together with enabling "Undo"
};
