// The CAR-to-CTA line panel (panel 8).
//
// The operator picks a CAR package and one of the line's eight destinations;
// the Take looks up the package's sources and the destination's CAR SDI and
// CAR audio destinations in the "CAR Package XPTS" databases and routes each
// enabled level on its own router. Sixteen tallies show what feeds the line.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "panel/sub_panel.h"

// The panel's choice.
struct LineSelection {
    int32_t selectedSource = 0;       // package number last chosen
    int32_t selectedDestination = 0;  // line destination N (1 to 8) last pressed; kept to unmark it later
    bool sourceChosen = false;  // a package above 0 was chosen since the last Take, Cancel or page change
    bool destinationChosen = false;  // a line destination is chosen and marked
    bool undoAvailable = false;      // true exactly while "Undo" is enabled by this panel
};

// One of the line's two levels, video on the CAR SDI router and audio on the
// CAR audio router: where it routes, what feeds it, and its part of the undo
// record.
struct LineLevel {
    LineLevel(const int32_t& router, const int32_t& base, const char* toggle, std::string_view tallyPrefix)
        : router(router), base(base), toggle(toggle), tallyPrefix(tallyPrefix) {}

    const int32_t& router;               // device number of the level's router, found at start-up
    const int32_t& base;                 // the line's first destination on that router
    const char* const toggle;            // the level's toggle button
    const std::string_view tallyPrefix;  // display of tally k is this followed by k + 1
    // The text command of the display of tally k, for the line's eight, and
    // the toggle's statesheet on and off: kept from the panel's start.
    std::array<PropertyCommand, 8> tallyText;
    FixedCommand toggleOn;
    FixedCommand toggleOff;
    RouterTable<33> tallies;      // entry k: source on destination base + k
    bool enabled = true;          // the level takes part in Take and Undo
    int32_t undoSource = 0;       // source that was on undoDestination at the last Take
    int32_t undoDestination = 0;  // the level's destination of the last Take
};

class LinePanel final : public RoutingPanel {
public:
    // The references are the common fields start-up fills in; they are read
    // at every message.
    LinePanel(ulvo_script_helper& script, int32_t id, const int32_t& packageDevice, const int32_t& lineIndex,
              const int32_t& sdiRouter, const int32_t& sdiBase, const int32_t& audioRouter,
              const int32_t& audioBase);

    void onButton(ButtonNotice& notice) override;
    // A crosspoint report of the CAR SDI or CAR audio router.
    void onRevertive(RevertiveNotice& notice);
    // A source name change in database 0 of the CAR SDI or CAR audio router.
    void onDatabase(RevertiveNotice& notice);

    static constexpr int32_t destinations = 8;  // line destinations, Dest_1 to Dest_8, on each CAR router
    // Database of "CAR Package XPTS" whose entry lineIndex + N - 1 is "video,audio":
    // line destination N on the CAR SDI and the CAR audio router.
    static constexpr int32_t destinationDatabase = 1;

    LineSelection selection;
    LineLevel video;
    LineLevel audio;

private:
    // The levels in the order the Take routes them; a number per level.
    std::array<LineLevel*, 2> levels() { return {&video, &audio}; }
    using LevelNumbers = std::array<int32_t, 2>;

    void sourcePageChange(const ulvo_string& page);
    void packageChoice(const ulvo_string& value);
    void destinationChoice(const ulvo_string& control);
    void takeRoute();
    void undo();
    void levelToggle(LineLevel& level);
    void cancel();

    LineLevel* levelOf(int32_t device);  // video first, as the routing tests them
    LevelNumbers readEntry(int32_t database, int64_t index);
    void showTally(const LineLevel& level, int64_t entry, const char* text);
    void unmarkDestination();

    const int32_t& packageDevice_;  // "CAR Package XPTS"
    const int32_t& lineIndex_;      // entry of its database 1 for line destination 1

    // Line destination N's button marked and unmarked, at N - 1; the source
    // grid cleared. Kept from the panel's start.
    std::array<FixedCommand, destinations> marked_;
    std::array<FixedCommand, destinations> unmarked_;
    const FixedCommand clearSources_;
};
