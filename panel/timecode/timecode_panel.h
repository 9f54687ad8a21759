// The timecode panel (panel 5), on the CTA timecode router. Its destination
// selector makes the route itself when told which source to take; only Undo
// routes on the timecode router directly.
#pragma once

#include <cstdint>

#include "panel/sub_panel.h"

class TimecodePanel final : public CrosspointPanel<33> {
public:
    using CrosspointPanel::CrosspointPanel;

    void onButton(ButtonNotice& notice) override;
    // A crosspoint report of the timecode router: no command, only the table
    // and, until the Take, the source Undo puts back.
    void onRevertive(RevertiveNotice& notice);

private:
    void sourceReport(const ulvo_string& value);
    void destinationReport(const ulvo_string& value);
    void takeRoute();
    void undo();
    void cancel();
    void clearSelectors();
};
