// The state the page draws, as JSON, built from the simulated host in this
// one place: the panels' layout (their files' controls), what each control
// shows, the studio's devices, and the clock's and the script's status.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "host/serve/serve.h"
#include "host/studio/simulated_host.h"

// A message as text. A studio's names need not be UTF-8: what is not is
// replaced, so that one name cannot stop the page.
std::string jsonText(const nlohmann::json& message);

// What turns `before` into `after` (a JSON merge patch): the members that
// changed, recursively, and null for those that went.
nlohmann::json changesBetween(const nlohmann::json& before, const nlohmann::json& after);

// What the status tells beside the host's own: whether the clock follows
// real time, the library served, the crash that ended the last script, and
// how many screens follow the studio (each drives the same panels).
struct ClockAndScript {
    bool running = false;
    const std::string& library;
    const ScriptCrash& crash;
    std::size_t screens = 0;
};

// The loaded panels in the page's order, each with its file's controls.
nlohmann::json layoutJson(const SimulatedHost& host);
// What each control of each loaded panel shows now; `disabledByClock` holds
// "panel/control" of controls a timer tick disabled.
nlohmann::json panelsJson(const SimulatedHost& host, const std::set<std::string>& disabledByClock);
// Every device with its databases, crosspoints and watched ranges.
nlohmann::json devicesJson(const Studio& studio);
nlohmann::json statusJson(const SimulatedHost& host, const ClockAndScript& facts);
// All four, as a page that joins is sent them.
nlohmann::json wholeJson(const SimulatedHost& host, const std::set<std::string>& disabledByClock,
                         const ClockAndScript& facts);

// The state as the open pages have it, and what has changed in the studio
// since they were sent it, as the host's events tell: only that is built
// again for the next frame of changes. A route builds one router's
// crosspoints, not every device's databases; the status, small and moved on
// by the clock, is built each time.
class PageState {
public:
    // A studio new to the pages (the first, or one loaded again).
    void everythingChanged() { everything_ = true; }
    // Panels loaded, shown or removed.
    void layoutChanged() { layout_ = true; }
    // What a control shows: its properties, choice, page, or whether it is enabled.
    void panelsChanged() { panels_ = true; }
    // A router's crosspoints or the ranges watched on it.
    void routingChanged(int32_t device) { devices_[device] |= routing; }
    // A device's database entries.
    void namesChanged(int32_t device) { devices_[device] |= names; }

    // What changed since the last call, as a merge patch (empty when
    // nothing did), with the state sent brought up to date; `frame` is the
    // status's frame number as the pages have it.
    nlohmann::json changes(const SimulatedHost& host, const std::set<std::string>& disabledByClock,
                           const ClockAndScript& facts, int64_t frame);
    // The frame the last changes went out as.
    void numbered(int64_t frame) { sent_["status"]["frame"] = frame; }
    const nlohmann::json& sent() const { return sent_; }

private:
    enum Parts : unsigned { routing = 1, names = 2 };
    nlohmann::json sent_ = nlohmann::json::object();
    bool everything_ = true, layout_ = false, panels_ = false;
    std::map<int32_t, unsigned> devices_;
};
