// The package X-Y panel (panel 2): routes package sources to package
// destinations on the packager, on the levels the operator has enabled.
#pragma once

#include <array>
#include <cstdint>

#include "panel/sub_panel.h"

class PackagerPanel final : public CrosspointPanel<500> {
public:
    using CrosspointPanel::CrosspointPanel;

    void onButton(ButtonNotice& notice) override;
    // A crosspoint report of the packager: no command, only the table and,
    // until the Take, the source Undo puts back.
    void onRevertive(RevertiveNotice& notice);
    // levelList from levelEnabled.
    void rebuildLevelList();

    // Page selectors of the two grids, released at start-up.
    static constexpr const char* sourcePages = "Pkg_XY_Src_Grp";
    static constexpr const char* destinationPages = "Pkg_XY_Dest_Grp";

    std::array<bool, 4> levelEnabled{true, true, true, true};  // package levels 1 to 4
    ulvo_string levelList{"1,2,3,4"};  // the enabled levels as the packager is sent them

private:
    void sourceChoice(const ulvo_string& value);
    void destinationChoice(const ulvo_string& value);
    void takeRoute();
    void undo();
    void levelToggle(std::size_t level);
};
