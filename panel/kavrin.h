// Kavrin: the X-Y router control surface of one studio.
//
// One object holds everything the script knows: the device numbers of the
// eight instruments, the CAR-to-CTA line configuration, which sub-panel is
// shown, and the state of every sub-panel, inline in fixed tables and flags.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/ulvo_script_helper.h"
#include "panel/package_line/package_line.h"
#include "panel/router_xy/router_xy.h"

// Panel ids as the host knows them.
enum PanelId : int32_t {
    homePanel = 1,
    packagePanel = 2,
    videoPanel = 3,
    audioPanel = 4,
    timecodePanel = 5,
    cameraStatusPanel = 6,
    palRouterPanel = 7,
    linePanel = 8,
    switcherPanel = 50,
};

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

// The file of sub-panel `id`, or null outside 1 to 8.
const char* subPanelFile(int32_t id);

// The switcher strip's buttons and their selection marks.
struct SwitcherTexts {
    const char* buttonPrefix = "Pnl_";  // followed by the panel id it brings up
    const char* statesheet = "statesheet";
    const char* selected = "ZKSourceSelected";      // on the button of the panel shown
    const char* deselected = "ZKSourceDeselected";  // on the button of the panel left
};
inline constexpr SwitcherTexts switcherTexts{};

// The Take flash of one routing panel (2, 3, 4, 5, 8). The flash timer's id is
// the panel id.
struct TakeArming {
    int32_t flashCount = 0;          // ticks left in the flash; 20 on arming
    bool flashTimerRunning = false;  // the flash timer was started and not stopped
    bool takeArmed = false;          // the Take is enabled and flashing
};

// The panels that have a Take, in shutdown order.
inline constexpr std::array<int32_t, 5> routingPanels{packagePanel, videoPanel, audioPanel, timecodePanel,
                                                      linePanel};

// The Take button of every routing panel and how it flashes.
struct TakeTexts {
    const char* take = "Take";
    const char* statesheet = "statesheet";
    const char* low = "ZK_TakeLow";    // at rest, and the off-beat of a flash
    const char* high = "ZK_TakeHigh";  // the on-beat of a flash
    int32_t interval = 500;            // ms between flash ticks
    int32_t ticks = 20;                // ticks in one flash: ten seconds
};
inline constexpr TakeTexts takeTexts{};

// A fixed table of router state indexed by destination (or offset). Reads
// outside it give 0; writes outside it are dropped.
template <std::size_t N>
struct RouterTable {
    std::array<int32_t, N> entries{};

    static constexpr bool contains(int64_t index) { return index >= 0 && index < static_cast<int64_t>(N); }
    int32_t at(int64_t index) const { return contains(index) ? entries[static_cast<std::size_t>(index)] : 0; }
    void set(int64_t index, int32_t value) {
        if (contains(index)) entries[static_cast<std::size_t>(index)] = value;
    }
};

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

    // Take arming of routing panel 2, 3, 4, 5 or 8.
    void armTake(int32_t panel);
    void disarmTake(int32_t panel);
    void takeFlashTick(int32_t panel);
    TakeArming* takeArmingOf(int32_t panel);  // null for a panel that has no Take

    // Video and audio X-Y panels (3 and 4).
    void onXYButton(int32_t panel, ButtonNotice& notice);
    void onXYRevertive(int32_t panel, RevertiveNotice& notice);
    bool onXYDatabase(int32_t panel, RevertiveNotice& notice);  // true when a display was updated

    // Package X-Y panel (2).
    void onPackagerButton(ButtonNotice& notice);
    void onPackagerRevertive(RevertiveNotice& notice);
    void rebuildLevelList();

    // Timecode panel (5).
    void onTimecodeButton(ButtonNotice& notice);
    void onTimecodeRevertive(RevertiveNotice& notice);

    // Camera status and PAL router panels (6 and 7).
    void onAutoTakeButton(int32_t panel, ButtonNotice& notice);
    void onAutoTakeTimer(int32_t timer);
    void stopAutoTakeTimers();  // at shutdown: no clearing timer may outlive the script

    // CAR-to-CTA line panel (8).
    void onLineButton(ButtonNotice& notice);
    void onLineRevertive(RevertiveNotice& notice);
    void onLineDatabase(RevertiveNotice& notice);

    // Common fields.
    ulvo_string myParam;               // parent parameter "myParam"
    ulvo_string instance;              // instance text given by the parent
    ulvo_string levelList{"1,2,3,4"};  // enabled package levels
    ulvo_string lineEntry;             // CAR Package XPTS entry describing the line
    ulvo_string lineSdiText;           // part of lineEntry before the ","
    ulvo_string lineAudioText;         // part of lineEntry after the ","
    ulvo_config lineConfig;            // "torvale.CAR_to_CTA_Line1"
    int32_t requestedPanel = 0;        // panel last asked for on the switcher strip
    int32_t currentPanel = 0;          // panel shown beside the strip; 1 after start-up
    int32_t packagerDevice = 0;        // "CTA ULVO Packager"
    int32_t ctaSdiDevice = 0;          // "CTA SDI Router"
    int32_t ctaAudioDevice = 0;        // "CTA Audio Router"
    int32_t ctaTimecodeDevice = 0;     // "CTA Timecode Router"
    int32_t carNamesDevice = 0;        // "CAR Package Names"
    int32_t carXptsDevice = 0;         // "CAR Package XPTS"
    int32_t carSdiDevice = 0;          // "CAR SDI Router"
    int32_t carAudioDevice = 0;        // "CAR Audio Router"

    // Database sizes read at start-up, one per CTA router.
    int32_t packagerSize = 0;
    int32_t ctaSdiSize = 0;
    int32_t ctaAudioSize = 0;
    int32_t ctaTimecodeSize = 0;

    int32_t lineIndex = 0;      // entry of database 1 of carXptsDevice for the line; 0 = none
    int32_t lineSdiBase = 0;    // first of the line's eight CAR SDI destinations
    int32_t lineAudioBase = 0;  // first of the line's eight CAR audio destinations

    std::array<bool, 4> levelEnabled{true, true, true, true};  // package levels 1 to 4

    // Per-panel selections and Take flashes.
    RouteSelection packagerSelection;
    RouteSelection videoXYSelection;
    RouteSelection audioXYSelection;
    RouteSelection timecodeSelection;
    AutoTakeSelection cameraStatusSelection;
    AutoTakeSelection palRouterSelection;
    LineSelection lineSelection;
    TakeArming packagerTake;
    TakeArming videoXYTake;
    TakeArming audioXYTake;
    TakeArming timecodeTake;
    TakeArming lineTake;

    // Router state mirrored from revertives.
    RouterTable<500> packagerCrosspoints;
    RouterTable<150> ctaSdiCrosspoints;
    RouterTable<150> ctaAudioCrosspoints;
    RouterTable<33> ctaTimecodeCrosspoints;
    RouterTable<33> carSdiTallies;    // entry k: source on CAR SDI destination lineSdiBase + k
    RouterTable<33> carAudioTallies;  // entry k: source on CAR audio destination lineAudioBase + k

private:
    void startUp();
    void shutDown();
};
