// What every sub-panel is built from: its panel id, the host link it sends
// its commands through, and for the routing panels the Take flash, the route
// selection and the steps they share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/ulvo_script_helper.h"
#include "panel/vocabulary.h"
#include "platform/os/ulvo_os.h"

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

// The largest router whose every destination a crosspoint table covers. The
// size comes from the router's configuration file; the bound keeps a table
// at 256 KiB whatever that file says.
inline constexpr int64_t largestCoveredRouter = 65536;

// The tables' memory: zeroed by the system (ulvo_os::allocateZeroed), so
// that an entry made without a value is left as it is, and a table of
// 65,536 destinations costs the start-up no clearing and no page until a
// report writes to it.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(std::size_t count) {
        if (void* block = ulvo_os::allocateZeroed(count * sizeof(T))) return static_cast<T*>(block);
        throw std::bad_alloc();
    }
    void deallocate(T* block, std::size_t count) { ulvo_os::releaseZeroed(block, count * sizeof(T)); }
    template <typename U>
    void construct(U*) noexcept {}  // zero already
    template <typename U, typename... Values>
    void construct(U* at, Values&&... values) {
        ::new (static_cast<void*>(at)) U(std::forward<Values>(values)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

// A table of router state indexed by destination (or offset), at least
// `Minimum` entries. Reads outside it give 0; writes outside it are dropped.
template <std::size_t Minimum>
struct RouterTable {
    using Entries = std::vector<int32_t, ZeroedAllocator<int32_t>>;
    Entries entries = Entries(Minimum);

    // Start-up only: room for destinations 0 to `destinations`, up to
    // largestCoveredRouter. The table never shrinks below Minimum and never
    // grows once messages arrive.
    void cover(int64_t destinations) {
        const int64_t wanted = std::clamp<int64_t>(destinations, 0, largestCoveredRouter) + 1;
        if (wanted > static_cast<int64_t>(entries.size())) entries.resize(static_cast<std::size_t>(wanted));
    }
    // One unsigned comparison: a negative index wraps far beyond any size.
    bool contains(int64_t index) const { return static_cast<uint64_t>(index) < entries.size(); }
    int32_t at(int64_t index) const { return contains(index) ? entries[static_cast<std::size_t>(index)] : 0; }
    void set(int64_t index, int32_t value) {
        if (contains(index)) entries[static_cast<std::size_t>(index)] = value;
    }
};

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

    // A report for `destination` moves currentSource: it is the one chosen,
    // and no Take has been made since.
    bool follows(int32_t destination) const {
        return destinationChosen && destination == selectedDestination;
    }
};

// The Take flash of one routing panel. The flash timer's id is the panel id.
struct TakeArming {
    int32_t flashCount = 0;          // ticks left in the flash; flashTicks on arming
    bool flashTimerRunning = false;  // the flash timer was started and not stopped
    bool takeArmed = false;          // the Take is enabled and flashing

    static constexpr int32_t flashInterval = 500;  // ms between flash ticks
    static constexpr int32_t flashTicks = 20;      // ticks in one flash: ten seconds
};

// A control name made of a prefix and a number, as "Dest_3" or "VidTally_12",
// written on the stack: a command can name the control without a text object
// being built for it. The prefixes are the panels' own short constants.
class NumberedName {
public:
    NumberedName(std::string_view prefix, int64_t number);
    operator TextView() const { return TextView(std::string_view(text_, size_)); }

private:
    static constexpr std::size_t prefixCapacity = 24;
    static constexpr std::size_t numberCapacity = 20;  // every int64_t in decimal with its sign
    char text_[prefixCapacity + numberCapacity];
    std::size_t size_ = 0;
};

class RoutingPanel;

// A sub-panel as Kavrin routes to it: the events of its controls and the
// ticks of the timer that has its id.
class SubPanel {
public:
    SubPanel(ulvo_script_helper& script, int32_t id) : id(id), script_(script), idText_(id) {}
    SubPanel(const SubPanel&) = delete;
    SubPanel& operator=(const SubPanel&) = delete;

    virtual void onButton(ButtonNotice& notice) = 0;
    virtual void onTimer() = 0;
    // This panel with its Take, or null for a panel that has none.
    virtual RoutingPanel* routing() { return nullptr; }

    const int32_t id;  // panel id, also the id of the panel's timer

protected:
    ~SubPanel() = default;

    ulvo_script_helper& script_;  // where the panel's commands go
    const ulvo_string idText_;    // the panel id as the commands carry it
};

// A panel with a Take (2, 3, 4, 5, 8): it arms the Take once a source and a
// destination are chosen, takes, and offers Undo until the next choice.
class RoutingPanel : public SubPanel {
public:
    RoutingPanel(ulvo_script_helper& script, int32_t id);

    // Arming an armed panel starts the flash over with a fresh timer.
    void armTake();
    // Puts the Take at rest, low and disabled, armed or not.
    void disarmTake();
    // Odd counts show high, even ones low, so the flash starts high and ends low.
    void takeFlashTick();

    void onTimer() override { takeFlashTick(); }
    RoutingPanel* routing() override { return this; }

    TakeArming take;

protected:
    ~RoutingPanel() = default;

    void disarmWhenArmed();
    void armWhenBothChosen(bool sourceChosen, bool destinationChosen);
    // A choice, a page change or a toggle after a Take: "Undo" is disabled once.
    void endUndo(bool& undoAvailable);
    // The last step of a Take that routed: "Undo" enabled.
    void offerUndo(bool& undoAvailable);
    // Undo pressed: disabled, whether or not it routed anything.
    void withdrawUndo(bool& undoAvailable);
    // A page change only forgets its side's choice; the numbers held stay.
    void pageChange(TextView grid, TextView clearText, const ulvo_string& page, bool& chosen,
                    bool& undoAvailable);

private:
    // The Take's and Undo's commands: every field is fixed with the panel's
    // id, so each is built once here and sent as it stands (a flash is
    // twenty of them).
    const FixedCommand takeHigh_;
    const FixedCommand takeLow_;
    const FixedCommand enableTake_;
    const FixedCommand disableTake_;
    const FixedCommand enableUndo_;
    const FixedCommand disableUndo_;
    // The flash timer's start and stop.
    const TimerCommand flashStart_;
    const TimerCommand flashStop_;
};

// A routing panel on one router whose crosspoints it mirrors, so that
// choosing a destination shows, and Undo puts back, the source on it: the X-Y,
// package and timecode panels.
template <std::size_t TableMinimum>
class CrosspointPanel : public RoutingPanel {
public:
    // `router` is the device number start-up finds; it is read at every message.
    CrosspointPanel(ulvo_script_helper& script, int32_t id, const int32_t& router)
        : RoutingPanel(script, id), router_(router) {}

    RouteSelection selection;               // the operator's choice
    RouterTable<TableMinimum> crosspoints;  // source last reported on each destination

protected:
    ~CrosspointPanel() = default;

    // A crosspoint report: the table follows every report it has room for,
    // currentSource only the chosen destination's, and only until the Take.
    // True when currentSource moved.
    bool followRevertive(const RevertiveNotice& notice) {
        crosspoints.set(notice.index(), notice.value());
        if (!selection.follows(notice.index())) return false;
        selection.currentSource = notice.value();
        return true;
    }

    const int32_t& router_;
};
