// The camera status panel (panel 6) and the PAL router panel (panel 7): two
// panels of one design. As soon as both a source and a destination are
// picked, "DestBtn" is told to route the source itself, and a quarter of a
// second later both selectors are cleared for the next route. The script keeps
// no router state for these panels.
#pragma once

#include <cstdint>

#include "panel/sub_panel.h"

// A panel's picks.
struct AutoTakeSelection {
    int32_t selectedSource = 0;      // source last reported by "SourceBtn"
    bool sourceChosen = false;       // "SourceBtn" reported a number above 0 since the last clearing tick
    bool destinationChosen = false;  // "DestBtn" reported a number above 0 since the last clearing tick
    bool clearingPending = false;    // the clearing timer was started and has not ticked yet
};

class AutoTakePanel final : public SubPanel {
public:
    using SubPanel::SubPanel;

    void onButton(ButtonNotice& notice) override;
    // The clearing timer, whose id is the panel id, ran out.
    void onTimer() override;
    // At shutdown: no clearing timer may outlive the script.
    void stopClearing();

    AutoTakeSelection selection;

    static constexpr int32_t clearDelay = 250;  // ms from a route to the clearing

private:
    void sourceReport(const ulvo_string& value);
    void destinationReport(const ulvo_string& value);
    void routeStep();
};
