// Kavrin: the X-Y router control surface of one studio.
//
// One object holds everything the script knows: the device numbers of the
// eight instruments, the CAR-to-CTA line configuration and which sub-panel is
// shown, and it composes the sub-panels, each with its own state. It routes
// every host message to the sub-panel it concerns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/ulvo_script_helper.h"
#include "panel/camera_status_pal/auto_take_panel.h"
#include "panel/car_to_cta_line/line_panel.h"
#include "panel/package_xy/packager_panel.h"
#include "panel/router_xy/xy_panel.h"
#include "panel/sub_panel.h"
#include "panel/timecode/timecode_panel.h"

struct PanelFile {
    int32_t id;
    const char* file;
};

// The switcher strip and the eight sub-panels, in loading order.
inline constexpr PanelFile switcherFile{switcherPanel, "panSwitch.ulvo_ui"};
inline constexpr std::array<PanelFile, 8> subPanelFiles{{
    {homePanel, "HomePanel.ulvo_ui"},
    {packagePanel, "PkgXYrouter.ulvo_ui"},
    {videoPanel, "VideoXY.ulvo_ui"},
    {audioPanel, "AudioXY.ulvo_ui"},
    {timecodePanel, "Timecode.ulvo_ui"},
    {cameraStatusPanel, "CameraStatus.ulvo_ui"},
    {palRouterPanel, "PALrouter.ulvo_ui"},
    {linePanel, "CARtoCTA.ulvo_ui"},
}};

// The panels that have a Take, in shutdown order.
inline constexpr std::array<int32_t, 5> routingPanels{packagePanel, videoPanel, audioPanel, timecodePanel,
                                                      linePanel};

// The switcher strip's buttons: this followed by the id of the panel each brings up.
inline constexpr const char* switcherButtonPrefix = "Pnl_";

// The file of sub-panel `id`, or null outside 1 to 8.
const char* subPanelFile(int32_t id);

class Kavrin final : public ulvo_script_helper {
public:
    Kavrin(ulvo_client_callback* host, const char* path);
    ~Kavrin() override;

    // Event routing.
    void onButton(ButtonNotice& notice) override;
    void onRevertive(RevertiveNotice& notice) override;
    ulvo_string onParent(ParentNotice& notice) override;
    void onTimer(int32_t id) override;
    void onDatabase(RevertiveNotice& notice) override;

    // Switcher strip.
    void selectPanel(const ulvo_string& control);

    // Take arming of routing panel 2, 3, 4, 5 or 8; any other id does nothing.
    void armTake(int32_t panel);
    void disarmTake(int32_t panel);
    void takeFlashTick(int32_t panel);
    TakeArming* takeArmingOf(int32_t panel);  // null for a panel that has no Take

    // Common fields.
    ulvo_string myParam;            // parent parameter "myParam"
    ulvo_string instance;           // instance text given by the parent
    ulvo_string lineEntry;          // CAR Package XPTS entry describing the line
    ulvo_string lineSdiText;        // part of lineEntry before the ","
    ulvo_string lineAudioText;      // part of lineEntry after the ","
    ulvo_config lineConfig;         // "torvale.CAR_to_CTA_Line1"
    int32_t requestedPanel = 0;     // panel last asked for on the switcher strip
    int32_t currentPanel = 0;       // panel shown beside the strip; 1 after start-up
    int32_t packagerDevice = 0;     // "CTA ULVO Packager"
    int32_t ctaSdiDevice = 0;       // "CTA SDI Router"
    int32_t ctaAudioDevice = 0;     // "CTA Audio Router"
    int32_t ctaTimecodeDevice = 0;  // "CTA Timecode Router"
    int32_t carNamesDevice = 0;     // "CAR Package Names"
    int32_t carXptsDevice = 0;      // "CAR Package XPTS"
    int32_t carSdiDevice = 0;       // "CAR SDI Router"
    int32_t carAudioDevice = 0;     // "CAR Audio Router"

    // Database sizes read at start-up, one per CTA router.
    int32_t packagerSize = 0;
    int32_t ctaSdiSize = 0;
    int32_t ctaAudioSize = 0;
    int32_t ctaTimecodeSize = 0;

    int32_t lineIndex = 0;      // entry of database 1 of carXptsDevice for the line; 0 = none
    int32_t lineSdiBase = 0;    // first of the line's eight CAR SDI destinations
    int32_t lineAudioBase = 0;  // first of the line's eight CAR audio destinations

    // The sub-panels, by panel id. Each reads the device numbers above at
    // every message, so that it always follows what start-up found.
    PackagerPanel packager{*this, packagePanel, packagerDevice};
    XYPanel videoXY{*this, videoPanel, ctaSdiDevice, XYPanel::byConversionOperator};
    XYPanel audioXY{*this, audioPanel, ctaAudioDevice, XYPanel::byToInt};
    TimecodePanel timecode{*this, timecodePanel, ctaTimecodeDevice};
    AutoTakePanel cameraStatus{*this, cameraStatusPanel};
    AutoTakePanel palRouter{*this, palRouterPanel};
    LinePanel line{*this,        linePanel,   carXptsDevice,  lineIndex,
                   carSdiDevice, lineSdiBase, carAudioDevice, lineAudioBase};

private:
    void startUp();
    void shutDown();

    // The sub-panels in id order, 2 to 8: the table every message for a
    // sub-panel is routed by.
    static constexpr std::size_t subPanelCount = 7;
    const std::array<SubPanel*, subPanelCount> subPanels_{&packager,     &videoXY,   &audioXY, &timecode,
                                                          &cameraStatus, &palRouter, &line};
    SubPanel* subPanelOf(int32_t id);          // null for the home panel, the strip and any other id
    RoutingPanel* routingPanelOf(int32_t id);  // null for a panel that has no Take
};
