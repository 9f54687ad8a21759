// The state the page draws, as JSON, built from the simulated host in this
// one place: the panels' layout (their files' controls), what each control
// shows, the studio's devices, and the clock's and the script's status.
#pragma once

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
// real time, the library served, and the crash that ended the last script.
struct ClockAndScript {
    bool running = false;
    const std::string& library;
    const ScriptCrash& crash;
};

// The loaded panels in the page's order, each with its file's controls.
nlohmann::json layoutJson(const SimulatedHost& host);
// What each control of each loaded panel shows now; `disabledByClock` holds
// "panel/control" of controls a timer tick disabled.
nlohmann::json panelsJson(const SimulatedHost& host, const std::set<std::string>& disabledByClock);
// Every device with its databases, crosspoints and watched ranges.
nlohmann::json devicesJson(const Studio& studio);
nlohmann::json statusJson(const SimulatedHost& host, const ClockAndScript& facts);
