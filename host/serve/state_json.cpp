/*
 * Turns the host's studio, panels and clock into the JSON the page draws, and works out which
 * parts of it differ from what was sent before. The whole state has four parts, layout, panels,
 * devices and status, each built by a function of its own. PageState::changes() rebuilds the parts
 * marked as changed, compares them with its copy of the state sent, and returns the differences
 * while bringing that copy up to date. The marks are cleared at the end, so the caller must
 * publish what it gets. Tables are objects keyed by number or name, which lets a difference name a
 * single entry.
 */
#include "host/serve/state_json.h"

#include <algorithm>

#include "host/studio/panel_model.h"
#include "host/studio/studio.h"

using nlohmann::json;

namespace {

// A path without a separator comes back whole: find_last_of gives npos, and npos + 1 wraps round
// to 0.
std::string fileName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// Panel ids in the order the page lists them: by number, then by text.
std::vector<std::pair<std::string, const Panel*>> panelsInOrder(const SimulatedHost& host) {
    std::vector<std::pair<std::string, const Panel*>> panels;
    for (const auto& [id, panel] : host.panels()) panels.emplace_back(id, panel.get());
    // Ids of one to nine digits count as numbers, so 2 comes before 10 and std::stol cannot
    // overflow. Other ids get -1 and come first, sorted by text; 02 and 2 are equal as numbers and
    // fall back to text as well.
    const auto number = [](const std::string& id) {
        return id.size() <= 9 && !id.empty() && std::all_of(id.begin(), id.end(), ::isdigit) ? std::stol(id)
                                                                                             : -1;
    };
    std::stable_sort(panels.begin(), panels.end(), [&](const auto& a, const auto& b) {
        return std::make_pair(number(a.first), a.first) < std::make_pair(number(b.first), b.first);
    });
    return panels;
}

}  // namespace

std::string jsonText(const json& message) {
    // Written on one line, with line breaks inside strings escaped, so the kept trace can be read
    // back line by line. Bytes that are not valid UTF-8 are replaced, where the default would
    // throw.
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Objects are compared key by key, while arrays and plain values are given whole. From
// {"a":1,"b":{"x":1,"y":2}} to {"a":1,"b":{"x":3}} the result is {"b":{"x":3,"y":null}}.
json changesBetween(const json& before, const json& after) {
    if (!before.is_object() || !after.is_object()) return after;
    json changes = json::object();
    for (const auto& [key, value] : after.items()) {
        const auto was = before.find(key);
        if (was == before.end())
            changes[key] = value;
        else if (*was != value)
            changes[key] = changesBetween(*was, value);
    }
    // A key that is gone is sent as null, so the receiver can tell removed from unchanged.
    for (const auto& [key, value] : before.items())
        if (!after.contains(key)) changes[key] = nullptr;
    return changes;
}

json layoutJson(const SimulatedHost& host) {
    // An array, because the order of the panels matters here; panelsJson() is keyed by id and
    // carries no order. Only what the panel files declare goes in, not what the script changes.
    json panels = json::array();
    for (const auto& [id, panel] : panelsInOrder(host)) {
        json controls = json::array();
        for (const auto& control : panel->file().controls) {
            json entry = {
                {"name", control.name}, {"kind", kindName(control.kind)}, {"label", control.shownLabel()}};
            if (control.kind == ControlKind::grid || control.kind == ControlKind::selector) {
                entry["device"] = control.device;
                entry["database"] = control.database;
                entry["pageSize"] = control.pageSize;
                entry["routes"] = control.routes;
            }
            if (control.kind == ControlKind::pages) entry["grid"] = control.grid;
            controls.push_back(std::move(entry));
        }
        panels.push_back({{"id", id},
                          {"file", fileName(panel->file().path)},
                          {"title", panel->file().title},
                          {"controls", std::move(controls)}});
    }
    return panels;
}

json panelsJson(const SimulatedHost& host, const std::set<std::string>& disabledByClock) {
    json panels = json::object();
    const Studio& studio = host.studio();
    for (const auto& [id, panel] : panelsInOrder(host)) {
        json controls = json::object();
        for (const auto& control : panel->controls()) {
            json entry = {{"enabled", control.enabled}, {"properties", control.properties}};
            // The key must be spelled as follow() spells it, panel/control, or the mark is lost.
            if (disabledByClock.count(id + "/" + control.declared->name)) entry["disabledByClock"] = true;
            switch (control.declared->kind) {
                case ControlKind::grid:
                case ControlKind::selector:
                    entry["selected"] = control.selected;
                    entry["page"] = control.page;
                    entry["items"] = Panel::itemCount(control, studio);
                    entry["pages"] = Panel::pageCount(control, studio);
                    break;
                case ControlKind::pages: {
                    // A pages control has no items of its own: its page count is that of the grid
                    // it turns, or 0 when it has none.
                    const ControlState* grid = panel->gridOf(control);
                    entry["page"] = control.page;
                    entry["pages"] = grid ? Panel::pageCount(*grid, studio) : 0;
                    break;
                }
                default:
                    break;
            }
            controls[control.declared->name] = std::move(entry);
        }
        panels[id] = {{"shown", panel->shown}, {"controls", std::move(controls)}};
    }
    return panels;
}

namespace {

json namesJson(const Device& device) {
    json names = json::object();
    for (const auto& [database, entries] : device.databases) {
        json table = json::object();
        entries.forEach(0, device.size(database),
                        [&](int32_t index, const std::string& text) { table[std::to_string(index)] = text; });
        names[std::to_string(database)] = std::move(table);
    }
    return names;
}

json crosspointsJson(const Device& device) {
    json crosspoints = json::object();
    // Keyed by destination, which carries one source at a time: routing source 3 to destination 5
    // changes the single entry "5" to 3.
    for (const auto& [destination, source] : device.crosspoints)
        crosspoints[std::to_string(destination)] = source;
    return crosspoints;
}

json watchesJson(const Device& device) {
    json watches = json::array();
    // Ranges have no key, so the list is an array and goes out whole when one range changes.
    for (const auto& range : device.watches) watches.push_back({range.first, range.last});
    return watches;
}

json deviceJson(const Device& device) {
    json sizes = json::object();
    for (const auto& [database, size] : device.sizes) sizes[std::to_string(database)] = size;
    // The keys names, crosspoints and watches are also used by PageState::changes() to update one
    // part of a device; both places must agree.
    return {{"number", device.number},       {"name", device.name},
            {"router", device.router},       {"sizes", std::move(sizes)},
            {"names", namesJson(device)},    {"crosspoints", crosspointsJson(device)},
            {"watches", watchesJson(device)}};
}

// Puts `now` at `key` of the state sent (`sent`), and what changed there
// into `changes`: nothing when it is the same.
void keep(json& changes, json& sent, const std::string& key, json now) {
    // A key not sent yet is created here as null, so its first value counts as changed and goes
    // out whole.
    json& was = sent[key];
    if (was == now) return;
    // The difference is taken before the old value is overwritten, and now is copied here because
    // it is moved from only on the next line.
    changes[key] = was.is_object() && now.is_object() ? changesBetween(was, now) : now;
    was = std::move(now);
}

}  // namespace

json devicesJson(const Studio& studio) {
    json devices = json::object();
    for (const auto& [number, device] : studio.devices())
        devices[std::to_string(number)] = deviceJson(device);
    return devices;
}

json statusJson(const SimulatedHost& host, const ClockAndScript& facts) {
    json timers = json::array();
    for (const auto& [id, timer] : host.timers())
        timers.push_back({{"id", id}, {"interval", timer.interval}, {"due", timer.due}});
    json status = {{"now", host.now()},           {"running", facts.running},
                   {"timers", std::move(timers)}, {"library", facts.library},
                   {"loaded", host.loaded()},     {"violations", host.violations().size()}};
    // Present only after a crash. Once a reload clears it, the comparison sends crash as null and
    // the page can drop it.
    if (!facts.crash.signal.empty())
        status["crash"] = {{"signal", facts.crash.signal},
                           {"step", facts.crash.step},
                           {"notAnswering", facts.crash.notAnswering}};
    status["warnings"] = host.studio().warnings();
    status["screens"] = facts.screens;
    return status;
}

json wholeJson(const SimulatedHost& host, const std::set<std::string>& disabledByClock,
               const ClockAndScript& facts) {
    return {{"layout", layoutJson(host)},
            {"panels", panelsJson(host, disabledByClock)},
            {"devices", devicesJson(host.studio())},
            {"status", statusJson(host, facts)}};
}

json PageState::changes(const SimulatedHost& host, const std::set<std::string>& disabledByClock,
                        const ClockAndScript& facts, int64_t frame) {
    json changes = json::object();
    if (everything_) {
        json now = wholeJson(host, disabledByClock, facts);
        now["status"]["frame"] = frame;
        changes = changesBetween(sent_, now);
        sent_ = std::move(now);
    } else {
        if (layout_) keep(changes, sent_, "layout", layoutJson(host));
        // A new layout may bring other controls, so the panels are compared with it even when they
        // are not marked themselves.
        if (layout_ || panels_) keep(changes, sent_, "panels", panelsJson(host, disabledByClock));
        json devices = json::object();
        for (const auto& [number, parts] : devices_) {
            const Device* device = host.studio().device(number);
            if (!device) continue;
            const std::string key = std::to_string(number);
            json& sent = sent_["devices"][key];
            json changed = json::object();
            // The parts are bits, so one device can have its routing and its names marked at once,
            // and each is rebuilt only if its bit is set.
            if (parts & routing) {
                keep(changed, sent, "crosspoints", crosspointsJson(*device));
                keep(changed, sent, "watches", watchesJson(*device));
            }
            if (parts & names) keep(changed, sent, "names", namesJson(*device));
            if (!changed.empty()) devices[key] = std::move(changed);
        }
        if (!devices.empty()) changes["devices"] = std::move(devices);
        // Compared on each call without a mark, since the time, the timers and the number of
        // screens change without one.
        json status = statusJson(host, facts);
        status["frame"] = frame;
        keep(changes, sent_, "status", std::move(status));
    }
    everything_ = layout_ = panels_ = false;
    devices_.clear();
    return changes;
}
