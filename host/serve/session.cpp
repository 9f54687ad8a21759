#include "host/serve/session.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "host/input_error.h"
#include "host/panel_model.h"
#include "host/studio.h"

using nlohmann::json;

namespace {

// The longest the clock waits before looking again, with no tick due.
constexpr std::chrono::milliseconds idleWait{1000};

std::string fileName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// Panel ids in the order the page lists them: by number, then by text.
std::vector<std::pair<std::string, const Panel*>> panelsInOrder(const SimulatedHost& host) {
    std::vector<std::pair<std::string, const Panel*>> panels;
    for (const auto& [id, panel] : host.panels()) panels.emplace_back(id, panel.get());
    const auto number = [](const std::string& id) {
        return id.size() <= 9 && !id.empty() && std::all_of(id.begin(), id.end(), ::isdigit) ? std::stol(id)
                                                                                             : -1;
    };
    std::stable_sort(panels.begin(), panels.end(), [&](const auto& a, const auto& b) {
        return std::make_pair(number(a.first), a.first) < std::make_pair(number(b.first), b.first);
    });
    return panels;
}

// A device as a scenario step names it: quoted when it holds blanks.
std::string stepWord(const std::string& word) {
    return word.find(' ') == std::string::npos && !word.empty() ? word : "\"" + word + "\"";
}

}  // namespace

std::string jsonText(const json& message) {
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

StudioSession::StudioSession(const ServeOptions& options, PushChannel& channel)
    : channel_(channel), tracePrinter_(std::make_unique<TextTrace>(traceText_, false)) {
    Studio studio = options.studio.empty() ? Studio() : Studio::load(options.studio, options.system);
    library_ = std::make_unique<ScriptLibrary>(options.library);
    host_ = std::make_unique<SimulatedHost>(std::move(studio), options.panels);
    host_->addObserver(this);
    {
        const std::lock_guard lock(mutex_);
        host_->load(*library_, options.scriptPath);
        running_ = !options.paused;
        anchorReal_ = std::chrono::steady_clock::now();
        anchorTime_ = host_->now();
        publish();
    }
    clock_ = std::thread([this] { keepTime(); });
}

StudioSession::~StudioSession() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    clock_.join();
    const std::lock_guard lock(mutex_);
    if (host_->loaded()) host_->destroyScript();
    host_->removeObserver(this);
}

void StudioSession::watch(HostObserver* observer) {
    const std::lock_guard lock(mutex_);
    host_->addObserver(observer);
}

// ---- the trace

void StudioSession::onTrace(const TraceEvent& event) {
    tracePrinter_->onTrace(event);
    takeTraceLines(traceKindName(event.kind));
}

// The lines printed since the last look, each kept with its kind for the
// page's filter: told by the printer's marks, else the event's own kind.
void StudioSession::takeTraceLines(const char* kind) {
    constexpr std::pair<const char*, const char*> marks[] = {
        {"  >> ", "message"}, {"  << ", "command"}, {"  debug: ", "debug"}, {"  .. ", "note"}};
    std::istringstream lines(traceText_.str());
    traceText_.str({});
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const char* lineKind = kind;
        for (const auto& [mark, markKind] : marks)
            if (line.rfind(mark, 0) == 0) lineKind = markKind;
        json entry = {{"kind", lineKind}, {"text", line}};
        unsent_.push_back(entry);
        trace_.push_back(std::move(entry));
        if (trace_.size() > traceKept) trace_.pop_front();
    }
}

void StudioSession::flushTrace() {
    tracePrinter_ = std::make_unique<TextTrace>(traceText_, false);  // the old one prints what it held
    takeTraceLines(traceKindName(TraceKind::message));
}

// ---- the state the page draws

json StudioSession::layout() const {
    json panels = json::array();
    for (const auto& [id, panel] : panelsInOrder(*host_)) {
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

json StudioSession::panels() const {
    json panels = json::object();
    const Studio& studio = host_->studio();
    for (const auto& [id, panel] : panelsInOrder(*host_)) {
        json controls = json::object();
        for (const auto& control : panel->controls()) {
            json entry = {{"enabled", control.enabled}, {"properties", control.properties}};
            switch (control.declared->kind) {
                case ControlKind::grid:
                case ControlKind::selector:
                    entry["selected"] = control.selected;
                    entry["page"] = control.page;
                    entry["items"] = Panel::itemCount(control, studio);
                    entry["pages"] = Panel::pageCount(control, studio);
                    break;
                case ControlKind::pages: {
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

json StudioSession::devices() const {
    json devices = json::array();
    for (const auto& [number, device] : host_->studio().devices()) {
        json names = json::object();
        for (const auto& [database, entries] : device.databases) {
            json table = json::object();
            for (const auto& [index, text] : entries) table[std::to_string(index)] = text;
            names[std::to_string(database)] = std::move(table);
        }
        json sizes = json::object();
        for (const auto& [database, size] : device.sizes) sizes[std::to_string(database)] = size;
        json crosspoints = json::object();
        for (const auto& [destination, source] : device.crosspoints)
            crosspoints[std::to_string(destination)] = source;
        json watches = json::array();
        for (const auto& range : device.watches) watches.push_back({range.first, range.last});
        devices.push_back({{"number", number},
                           {"name", device.name},
                           {"router", device.router},
                           {"sizes", std::move(sizes)},
                           {"names", std::move(names)},
                           {"crosspoints", std::move(crosspoints)},
                           {"watches", std::move(watches)}});
    }
    return devices;
}

json StudioSession::status() const {
    json timers = json::array();
    for (const auto& [id, timer] : host_->timers())
        timers.push_back({{"id", id}, {"interval", timer.interval}, {"due", timer.due}});
    return {{"now", host_->now()},         {"running", running_},
            {"timers", std::move(timers)}, {"library", library_->path()},
            {"loaded", host_->loaded()},   {"violations", host_->violations().size()}};
}

json StudioSession::state() {
    const std::lock_guard lock(mutex_);
    return {{"layout", layout()}, {"panels", panels()}, {"devices", devices()}, {"status", status()}};
}

void StudioSession::publish() {
    flushTrace();
    if (!unsent_.empty()) {
        channel_.publish(PushChannel::frame("trace", jsonText(unsent_)));
        unsent_ = json::array();
    }
    json changed = json::object();
    const auto compare = [&](const char* name, const json& now, std::string& sent) {
        std::string text = jsonText(now);
        if (text == sent) return;
        changed[name] = now;
        sent = std::move(text);
    };
    compare("layout", layout(), sentLayout_);
    compare("panels", panels(), sentPanels_);
    compare("devices", devices(), sentDevices_);
    compare("status", status(), sentStatus_);
    if (!changed.empty()) channel_.publish(PushChannel::frame("state", jsonText(changed)));
}

std::shared_ptr<PushChannel::Stream> StudioSession::openStream() {
    const std::lock_guard lock(mutex_);
    publish();  // what is not sent yet goes to the pages already open, not twice to this one
    json trace = json::array();
    for (const auto& line : trace_) trace.push_back(line);
    const json whole = {
        {"layout", layout()}, {"panels", panels()}, {"devices", devices()}, {"status", status()}};
    return channel_.open(PushChannel::frame("trace", jsonText(trace)) +
                         PushChannel::frame("state", jsonText(whole)));
}

std::optional<std::string> StudioSession::panelFile(const std::string& id) {
    const std::lock_guard lock(mutex_);
    const Panel* panel = host_->panel(id);
    if (!panel) return std::nullopt;
    return panel->file().path;
}

// ---- doings

template <class Action>
void StudioSession::act(const std::string& step, Action&& action) {
    {
        const std::lock_guard lock(mutex_);
        catchUp();
        host_->report(TraceKind::step, step);
        try {
            action();
        } catch (const InputError& error) {
            host_->report(TraceKind::failure, std::string("refused: ") + error.what());
            publish();
            throw;
        }
        publish();
    }
    wake_.notify_all();  // the script may have started a timer
}

void StudioSession::press(const std::string& panel, const std::string& control) {
    act("press " + panel + " " + control, [&] { host_->press(panel, control); });
}

void StudioSession::pick(const std::string& panel, const std::string& control, int32_t item) {
    act("pick " + panel + " " + control + " " + (item ? std::to_string(item) : "none"),
        [&] { host_->pick(panel, control, item); });
}

void StudioSession::turnPage(const std::string& panel, const std::string& pages, int32_t page) {
    act("page " + panel + " " + pages + " " + std::to_string(page),
        [&] { host_->turnPage(panel, pages, page); });
}

void StudioSession::route(const std::string& device, int32_t source, int32_t destination) {
    act("route " + stepWord(device) + " " + std::to_string(source) + " " + std::to_string(destination),
        [&] { host_->routeFromOutside(host_->device(device).number, source, destination); });
}

void StudioSession::rename(const std::string& device, int32_t database, int32_t index,
                           const std::string& text) {
    act("rename " + stepWord(device) + " " + std::to_string(database) + " " + std::to_string(index) + " " +
            text,
        [&] { host_->changeDatabase(host_->device(device).number, database, index, text); });
}

// ---- the clock

void StudioSession::catchUp() {
    if (!running_) return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anchorReal_);
    const int64_t target = anchorTime_ + elapsed.count();
    if (target > host_->now()) host_->advance(target - host_->now());
}

std::optional<int64_t> StudioSession::nextTick() const {
    std::optional<int64_t> due;
    for (const auto& [id, timer] : host_->timers())
        if (!due || timer.due < *due) due = timer.due;
    return due;
}

void StudioSession::runClock() {
    {
        const std::lock_guard lock(mutex_);
        if (!running_) {
            running_ = true;
            anchorReal_ = std::chrono::steady_clock::now();
            anchorTime_ = host_->now();
            host_->report(TraceKind::note, "the clock runs in real time");
        }
        publish();
    }
    wake_.notify_all();
}

void StudioSession::stopClock() {
    if (running_) {
        catchUp();
        running_ = false;
        host_->report(TraceKind::note, "the clock is paused");
    }
}

void StudioSession::pauseClock() {
    const std::lock_guard lock(mutex_);
    stopClock();
    publish();
}

void StudioSession::stepClock() {
    const std::lock_guard lock(mutex_);
    stopClock();
    const auto due = nextTick();
    if (!due) {
        host_->report(TraceKind::failure, "refused: no timer runs; there is no tick to step to");
        publish();
        throw InputError("", "no timer runs; there is no tick to step to");
    }
    const int64_t step = std::max<int64_t>(*due - host_->now(), 0);
    host_->report(TraceKind::step, "advance " + std::to_string(step) + "ms");
    host_->advance(step);
    publish();
}

void StudioSession::keepTime() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        try {
            catchUp();
            publish();
        } catch (const std::exception& error) {
            host_->report(TraceKind::failure, std::string("the clock stopped: ") + error.what());
            running_ = false;
        }
        auto wake = std::chrono::steady_clock::now() + idleWait;
        if (running_)
            if (const auto due = nextTick())
                wake = std::min(wake, anchorReal_ + std::chrono::milliseconds(*due - anchorTime_));
        wake_.wait_until(lock, wake);
    }
}
