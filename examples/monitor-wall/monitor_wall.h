// MonitorWall: the router control of a wall of eight monitors.
//
// The operator picks a monitor, then a source from the grid; Take routes that
// source to the monitor's destination on the wall router. Under each monitor a
// tally names the source it shows, kept live from the router's revertives,
// whoever made the route. A parent panel can ask what a monitor shows and
// route one itself.
#pragma once

#include <array>
#include <cstdint>

#include "framework/ulvo_script_helper.h"

// The panel and its controls, as MonitorWall.ulvo_ui names them.
struct WallTexts {
    const char* panel = "1";
    const char* file = "MonitorWall.ulvo_ui";
    const char* monitorPrefix = "Mon_";  // Mon_1 to Mon_8: pick a monitor
    const char* tallyPrefix = "Tally_";  // Tally_1 to Tally_8: the source each monitor shows
    const char* sources = "SourceBtn";   // the grid of the router's sources
    const char* preset = "Preset";       // the route Take would make
    const char* take = "Take";
    const char* selected = "ZKSourceSelected";
    const char* deselected = "ZKSourceDeselected";
    const char* nothing = "---";
};
inline constexpr WallTexts wallTexts{};

// Where the wall's monitors are on the router: destinations first to first + 7,
// with `first` from the configuration entry "wall.Monitors", attribute
// "first" (1 when it is missing or out of range).
struct WallConfiguration {
    const char* router = "Wall Router";
    const char* entry = "wall.Monitors";
    const char* firstAttribute = "first";
    int32_t defaultFirst = 1;
    int32_t sourceNames = 0;  // the router's database of source names
};
inline constexpr WallConfiguration wallConfiguration{};

inline constexpr int32_t monitorCount = 8;

class MonitorWall : public ulvo_script_helper {
public:
    MonitorWall(ulvo_client_callback* host, const char* path);
    ~MonitorWall() override;

    void onButton(ButtonNotice& notice) override;
    void onRevertive(RevertiveNotice& notice) override;
    ulvo_string onParent(ParentNotice& notice) override;
    void onTimer(int32_t id) override;

private:
    void onMonitor(int32_t monitor);
    void onSource(int32_t source);
    void onTake();
    ulvo_string answerSource(const ulvo_string& monitorText) const;
    ulvo_string answerRoute(const ulvo_string& route);

    // Destination of monitor 1 to 8 on the router.
    int32_t destinationOf(int32_t monitor) const { return firstDestination_ + monitor - 1; }
    void route(int32_t monitor, int32_t source);
    void showPreset();
    void showTakeAllowed();

    int32_t router_ = 0;
    int32_t firstDestination_ = wallConfiguration.defaultFirst;
    // The source each monitor shows, by the router's last report; 0 before one.
    std::array<int32_t, monitorCount> shown_{};
    int32_t chosenMonitor_ = 0;  // 1 to 8; 0 while none is chosen
    int32_t chosenSource_ = 0;   // 0 while none is chosen
    bool takeEnabled_ = false;
};
