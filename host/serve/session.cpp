#include "host/serve/session.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "host/studio/command_text.h"
#include "host/studio/panel_model.h"
#include "host/studio/studio.h"
#include "platform/os/input_error.h"

using nlohmann::json;

namespace {

// The longest the clock waits before looking again, with no tick due.
constexpr std::chrono::milliseconds idleWait{1000};

// The kept trace is written anew from the lines held once it holds this
// many times as many: it stays bounded however long the studio runs.
constexpr std::size_t traceFileSlack = 2;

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

int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string jsonText(const json& message) {
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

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
    for (const auto& [key, value] : before.items())
        if (!after.contains(key)) changes[key] = nullptr;
    return changes;
}

StudioSession::StudioSession(const ServeOptions& options, PushChannel& channel, const ScriptCrash& crash,
                             const ServerKeeping& keeping)
    : options_(options),
      channel_(channel),
      watcher_(keeping.watcher),
      answering_(keeping.answering),
      traceFile_(keeping.traceFile),
      crash_(crash),
      tracePrinter_(std::make_unique<TextTrace>(traceText_, false)) {
    readKeptTrace();
    host_ = freshHost();
    {
        const std::lock_guard lock(mutex_);
        if (crash_.signal.empty()) {
            library_ = std::make_unique<ScriptLibrary>(options.library, ulvo_entry_point_name);
            inScript([&] { host_->load(*library_, options.scriptPath); });
        } else {
            host_->report(
                TraceKind::failure,
                std::string(crash_.notAnswering ? "the script was not answering: " : "the script crashed: ") +
                    crash_.signal + " during " + crash_.step + "; Reload loads it again");
        }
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
    if (host_->loaded()) inScript([&] { host_->destroyScript(); });
    host_->removeObserver(this);
    if (watcher_) host_->removeObserver(watcher_);
}

template <class Call>
void StudioSession::inScript(Call&& call) {
    if (!answering_) return call();
    struct Answered {
        std::atomic<int64_t>* answering;
        ~Answered() { answering->store(0); }
    } answered{answering_};
    answering_->store(steadyMilliseconds());
    call();
}

std::unique_ptr<SimulatedHost> StudioSession::freshHost() {
    Studio studio = options_.studio.empty() ? Studio() : Studio::load(options_.studio, options_.system);
    auto host = std::make_unique<SimulatedHost>(std::move(studio), options_.panels);
    host->addObserver(this);
    if (watcher_) host->addObserver(watcher_);
    return host;
}

void StudioSession::reload() {
    {
        const std::lock_guard lock(mutex_);
        // A studio whose files went wrong leaves the running one as it is.
        std::unique_ptr<SimulatedHost> host = freshHost();
        if (host_->loaded()) {
            catchUp();
            host_->report(TraceKind::step, "reload");
            inScript([&] { host_->destroyScript(); });
        }
        host_->removeObserver(this);
        if (watcher_) host_->removeObserver(watcher_);
        host_ = std::move(host);
        host_->report(TraceKind::step, "reload");
        library_.reset();
        crash_ = {};
        anchorReal_ = std::chrono::steady_clock::now();
        anchorTime_ = host_->now();
        try {
            library_ = std::make_unique<ScriptLibrary>(options_.library, ulvo_entry_point_name);
            inScript([&] { host_->load(*library_, options_.scriptPath); });
        } catch (const InputError& error) {
            host_->report(TraceKind::failure, std::string("refused: ") + error.what());
            publish();
            throw;
        }
        publish();
    }
    wake_.notify_all();
}

// ---- the trace

void StudioSession::onTrace(const TraceEvent& event) {
    // A script that sends commands, or is handed messages, is answering: only
    // one that does neither for the whole limit counts as caught in a loop.
    if (answering_ && answering_->load() != 0) answering_->store(steadyMilliseconds());
    if (event.kind == TraceKind::command) follow(event.text);
    tracePrinter_->onTrace(event);
    takeTraceLines(traceKindName(event.kind));
}

void StudioSession::follow(const std::string& text) {
    std::string problem;
    const auto command = parseCommand(text, problem);
    if (!command) return;
    if (command->word == "CD" || command->word == "CE") {
        const std::string control = command->text(0) + "/" + command->text(1);
        if (command->word == "CD" && cause_ == Cause::clock)
            disabledByClock_.insert(control);
        else
            disabledByClock_.erase(control);
        return;
    }
    if (command->word != "RC" || cause_ != Cause::doing) return;
    const Device* router = host_->studio().device(command->number(0));
    const int32_t source = command->number(1), destination = command->number(2);
    const auto name = [&](int32_t database, int32_t index) {
        return router ? router->entry(database, index).value_or(std::string()) : std::string();
    };
    routesAsked_.push_back(
        {{"router", router ? router->name : command->text(0)},
         {"source", source},
         {"sourceName", name(0, source)},
         {"destination", destination},
         {"destinationName", name(1, destination)},
         {"made", router && router->hasDestination(destination) && router->hasSource(source)}});
}

// The lines printed since the last look, each kept with its kind for the
// page's filter: told by the printer's marks, else the event's own kind.
void StudioSession::takeTraceLines(const char* kind) {
    constexpr std::pair<const char*, const char*> marks[] = {
        {"  >> ", "message"}, {"  << ", "command"}, {"  debug: ", "debug"}, {"  .. ", "note"}};
    std::istringstream lines(traceText_.str());
    traceText_.str({});
    std::string kept;
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        const char* lineKind = kind;
        for (const auto& [mark, markKind] : marks)
            if (line.rfind(mark, 0) == 0) lineKind = markKind;
        json entry = {{"kind", lineKind}, {"text", line}};
        kept += jsonText(entry) + "\n";
        ++count;
        unsent_.push_back(entry);
        trace_.push_back(std::move(entry));
        if (trace_.size() > traceKept) trace_.pop_front();
    }
    keepTrace(kept, count);
}

// Each line goes to the kept trace as it is made, before the script is
// called again: when the script crashes the server, the next one shows
// what led up to it.
void StudioSession::keepTrace(const std::string& lines, std::size_t count) {
    if (traceFile_ < 0 || !count) return;
    std::string text = lines;
    if (traceFileLines_ + count > traceFileSlack * traceKept) {
        text.clear();
        for (const auto& line : trace_) text += jsonText(line) + "\n";
        if (ftruncate(traceFile_, 0) != 0) return;
        traceFileLines_ = 0;
        count = trace_.size();
    }
    lseek(traceFile_, 0, SEEK_END);
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t wrote = ::write(traceFile_, text.data() + at, text.size() - at);
        if (wrote <= 0) return;  // the trace on the page goes on; only the copy kept falls short
        at += static_cast<std::size_t>(wrote);
    }
    traceFileLines_ += count;
}

// The lines an earlier server kept; one cut short by its end is left out.
void StudioSession::readKeptTrace() {
    if (traceFile_ < 0) return;
    std::string text;
    char buffer[64 * 1024];
    for (off_t at = 0;;) {
        const ssize_t got = pread(traceFile_, buffer, sizeof buffer, at);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        json entry = json::parse(line, nullptr, false);
        if (!entry.is_object() || !entry.contains("kind") || !entry.contains("text")) continue;
        trace_.push_back(std::move(entry));
        ++traceFileLines_;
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
            if (disabledByClock_.count(id + "/" + control.declared->name)) entry["disabledByClock"] = true;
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
    json devices = json::object();
    for (const auto& [number, device] : host_->studio().devices()) {
        json names = json::object();
        for (const auto& [database, entries] : device.databases) {
            json table = json::object();
            entries.forEach(0, device.size(database), [&](int32_t index, const std::string& text) {
                table[std::to_string(index)] = text;
            });
            names[std::to_string(database)] = std::move(table);
        }
        json sizes = json::object();
        for (const auto& [database, size] : device.sizes) sizes[std::to_string(database)] = size;
        json crosspoints = json::object();
        for (const auto& [destination, source] : device.crosspoints)
            crosspoints[std::to_string(destination)] = source;
        json watches = json::array();
        for (const auto& range : device.watches) watches.push_back({range.first, range.last});
        devices[std::to_string(number)] = {{"number", number},
                                           {"name", device.name},
                                           {"router", device.router},
                                           {"sizes", std::move(sizes)},
                                           {"names", std::move(names)},
                                           {"crosspoints", std::move(crosspoints)},
                                           {"watches", std::move(watches)}};
    }
    return devices;
}

json StudioSession::status() const {
    json timers = json::array();
    for (const auto& [id, timer] : host_->timers())
        timers.push_back({{"id", id}, {"interval", timer.interval}, {"due", timer.due}});
    json status = {{"now", host_->now()},         {"running", running_},
                   {"timers", std::move(timers)}, {"library", options_.library},
                   {"loaded", host_->loaded()},   {"violations", host_->violations().size()}};
    if (!crash_.signal.empty())
        status["crash"] = {
            {"signal", crash_.signal}, {"step", crash_.step}, {"notAnswering", crash_.notAnswering}};
    status["warnings"] = host_->studio().warnings();
    return status;
}

json StudioSession::whole() const {
    return {{"layout", layout()}, {"panels", panels()}, {"devices", devices()}, {"status", status()}};
}

json StudioSession::state() {
    const std::lock_guard lock(mutex_);
    return whole();
}

// What changed since the last frame goes out as changes only: a route
// carries one crosspoint, not every router's table.
void StudioSession::publish() {
    flushTrace();
    if (!unsent_.empty()) {
        channel_.publish(PushChannel::frame("trace", jsonText(unsent_)));
        unsent_ = json::array();
    }
    json now = whole();
    now["status"]["frame"] = frame_;
    json changes = changesBetween(sent_, now);
    if (changes.empty()) return;
    // Numbered, so that a page can tell when it has seen what a doing changed.
    now["status"]["frame"] = changes["status"]["frame"] = ++frame_;
    channel_.publish(PushChannel::frame("changes", jsonText(changes)));
    sent_ = std::move(now);
}

std::shared_ptr<PushChannel::Stream> StudioSession::openStream() {
    const std::lock_guard lock(mutex_);
    publish();  // what is not sent yet goes to the pages already open, not twice to this one
    json trace = json::array();
    for (const auto& line : trace_) trace.push_back(line);
    return channel_.open(
        PushChannel::frame("whole", jsonText({{"state", sent_}, {"trace", std::move(trace)}})));
}

std::vector<std::string> StudioSession::warnings() {
    const std::lock_guard lock(mutex_);
    return host_->studio().warnings();
}

int64_t StudioSession::frame() {
    const std::lock_guard lock(mutex_);
    return frame_;
}

std::optional<std::string> StudioSession::panelFile(const std::string& id) {
    const std::lock_guard lock(mutex_);
    const Panel* panel = host_->panel(id);
    if (!panel) return std::nullopt;
    return panel->file().path;
}

// ---- doings

template <class Action>
json StudioSession::act(const std::string& step, Action&& action) {
    json routes;
    {
        const std::lock_guard lock(mutex_);
        catchUp();
        host_->report(TraceKind::step, step);
        routesAsked_ = json::array();
        cause_ = Cause::doing;
        try {
            inScript(action);
        } catch (const InputError& error) {
            cause_ = Cause::other;
            host_->report(TraceKind::failure, std::string("refused: ") + error.what());
            publish();
            throw;
        }
        cause_ = Cause::other;
        routes = std::move(routesAsked_);
        routesAsked_ = json::array();
        publish();
    }
    wake_.notify_all();  // the script may have started a timer
    return routes;
}

json StudioSession::press(const std::string& panel, const std::string& control) {
    return act("press " + panel + " " + control, [&] { host_->press(panel, control); });
}

json StudioSession::pick(const std::string& panel, const std::string& control, int32_t item) {
    return act("pick " + panel + " " + control + " " + (item ? std::to_string(item) : "none"),
               [&] { host_->pick(panel, control, item); });
}

json StudioSession::turnPage(const std::string& panel, const std::string& pages, int32_t page) {
    return act("page " + panel + " " + pages + " " + std::to_string(page),
               [&] { host_->turnPage(panel, pages, page); });
}

json StudioSession::route(const std::string& device, int32_t source, int32_t destination) {
    return act("route " + stepWord(device) + " " + std::to_string(source) + " " + std::to_string(destination),
               [&] { host_->routeFromOutside(host_->device(device).number, source, destination); });
}

json StudioSession::rename(const std::string& device, int32_t database, int32_t index,
                           const std::string& text) {
    return act("rename " + stepWord(device) + " " + std::to_string(database) + " " + std::to_string(index) +
                   " " + text,
               [&] {
                   const Device& named = host_->device(device);
                   // Only entries the device's databases have room for: a rename
                   // cannot grow the studio without end.
                   if (!named.sizes.count(database)) {
                       std::string held;
                       for (const auto& [number, size] : named.sizes)
                           held += (held.empty() ? "" : ", ") + std::to_string(number);
                       throw InputError("", named.name + " has no database " + std::to_string(database) +
                                                (held.empty() ? "" : "; it has " + held));
                   }
                   if (index < 0 || index > named.size(database))
                       throw InputError("", "database " + std::to_string(database) + " of " + named.name +
                                                " has entries 0 to " + std::to_string(named.size(database)) +
                                                ", not " + std::to_string(index));
                   host_->changeDatabase(named.number, database, index, text);
               });
}

// ---- the clock

void StudioSession::catchUp() {
    if (!running_) return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anchorReal_);
    const int64_t target = anchorTime_ + elapsed.count();
    if (target > host_->now()) advanceClock(target - host_->now());
}

void StudioSession::advanceClock(int64_t milliseconds) {
    cause_ = Cause::clock;
    try {
        inScript([&] { host_->advance(milliseconds); });
    } catch (...) {
        cause_ = Cause::other;
        throw;
    }
    cause_ = Cause::other;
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
    advanceClock(step);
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
