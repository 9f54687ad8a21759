// The session's life and the doings it takes from the page: each under the
// one lock, each published as the changes it made.
#include "host/serve/session.h"

#include "host/serve/state_json.h"
#include "platform/os/input_error.h"

using nlohmann::json;

namespace {

// A device as a scenario step names it: quoted when it holds blanks.
std::string stepWord(const std::string& word) {
    // An empty name is quoted too, since it would otherwise vanish between two blanks of the step
    // line. Main Router becomes "Main Router" in quotes, while Router1 stays bare.
    return word.find(' ') == std::string::npos && !word.empty() ? word : "\"" + word + "\"";
}

}  // namespace

// Only differences between two readings mean anything. The steady clock does not jump when the
// wall clock is set, so a difference is real elapsed time.
int64_t steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    // Read before the host exists, so that the lines kept earlier stand in front of the first
    // event this session reports.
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
    // Started last, when the host, the anchors and the first published state are in place. If
    // anything above throws, there is no running thread left to join.
    clock_ = std::thread([this] { keepTime(); });
}

StudioSession::~StudioSession() {
    {
        // The flag is set under the mutex, so that the clock thread cannot test it, miss the
        // notify and then sleep on. The lock is let go again before join(), because keepTime()
        // must take the mutex back to leave its wait.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    clock_.join();
    const std::lock_guard lock(mutex_);
    // The observers are still attached here, so what the script does while it is destroyed reaches
    // the trace. They are removed afterwards because the trace members are declared after host_
    // and so are gone before it.
    if (host_->loaded()) inScript([&] { host_->destroyScript(); });
    host_->removeObserver(this);
    if (watcher_) host_->removeObserver(watcher_);
}

// Used by the constructor and by reload(). The observers are attached before the host is handed
// back, so the loading of the script is already traced. An error in the studio or the panels
// leaves host_ untouched.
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
            // The old script gets the ticks already due before it is destroyed; they belong to the
            // time before the reload.
            catchUp();
            host_->report(TraceKind::step, "reload");
            inScript([&] { host_->destroyScript(); });
        }
        host_->removeObserver(this);
        if (watcher_) host_->removeObserver(watcher_);
        // The old host goes here, while its library is still held; library_ is reset only further
        // down. Code of the script must stay loaded as long as a host may refer to it.
        host_ = std::move(host);
        pageState_.everythingChanged();
        host_->report(TraceKind::step, "reload");
        library_.reset();
        crash_ = {};
        // catchUp() counts from this pair of anchors. The new host has its own virtual time, so
        // the old pair would move it by time that passed under the old host.
        anchorReal_ = std::chrono::steady_clock::now();
        anchorTime_ = host_->now();
        try {
            library_ = std::make_unique<ScriptLibrary>(options_.library, ulvo_entry_point_name);
            inScript([&] { host_->load(*library_, options_.scriptPath); });
        } catch (const InputError& error) {
            // The new host stays in place without a script. The failure line is published before
            // the error goes on to the caller, so the open pages see why.
            host_->report(TraceKind::failure, std::string("refused: ") + error.what());
            publish();
            throw;
        }
        publish();
    }
    wake_.notify_all();
}

json StudioSession::state() {
    // Built afresh from the host without touching pageState_, so asking for it does not swallow
    // changes the open pages still wait for.
    const std::lock_guard lock(mutex_);
    return wholeJson(*host_, disabledByClock_, facts());
}

// What changed since the last frame goes out as changes only: a route
// carries one crosspoint, not every router's table.
void StudioSession::publish() {
    // Call with the mutex held. Replacing the printer first brings out lines it was holding back,
    // so they go out in this trace frame, ahead of the changes they explain.
    flushTrace();
    if (!unsent_.empty()) {
        channel_.publish(PushChannel::frame("trace", jsonText(unsent_)));
        unsent_ = json::array();
    }
    // Compared under the number of the last frame, not the next one. With a new number the status
    // would differ at each call, and an idle clock thread would send a frame each time it woke.
    json changes = pageState_.changes(*host_, disabledByClock_, facts(), frame_);
    if (changes.empty()) return;
    // Numbered, so that a page can tell when it has seen what a doing changed.
    changes["status"]["frame"] = ++frame_;
    pageState_.numbered(frame_);
    channel_.publish(PushChannel::frame("changes", jsonText(changes)));
}

std::shared_ptr<PushChannel::Stream> StudioSession::openStream() {
    const std::lock_guard lock(mutex_);
    publish();  // what is not sent yet goes to the pages already open, not twice to this one
    json trace = json::array();
    for (const auto& line : trace_) trace.push_back(line);
    auto stream = channel_.open(
        PushChannel::frame("whole", jsonText({{"state", pageState_.sent()}, {"trace", std::move(trace)}})));
    publish();  // one screen more, for every page to tell
    return stream;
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
    // The path is handed back as a string of its own, because a reload may replace the host and
    // its panels as soon as the lock is released.
    const Panel* panel = host_->panel(id);
    if (!panel) return std::nullopt;
    return panel->file().path;
}

// ---- doings

template <class Action>
json StudioSession::act(const std::string& step, Action&& action) {
    json done;
    {
        const std::lock_guard lock(mutex_);
        // Ticks already due run first, still as the clock's work. Only then are the routes and the
        // command count cleared, so the answer holds what this doing caused and not what a late
        // timer did.
        catchUp();
        host_->report(TraceKind::step, step);
        doingRoutes_ = json::array();
        doingCommands_ = 0;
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
        // The routes are moved out, so the member is set to an empty array again before anything
        // else can add to it.
        done = {{"routes", std::move(doingRoutes_)}, {"commands", doingCommands_}};
        doingRoutes_ = json::array();
        publish();
    }
    wake_.notify_all();  // the script may have started a timer
    return done;
}

json StudioSession::press(const std::string& panel, const std::string& control) {
    return act("press " + panel + " " + control, [&] {
        // A mark only says which part publish() has to compare. Setting it before the call costs
        // nothing if the press is refused, as equal state sends nothing.
        pageState_.panelsChanged();
        host_->press(panel, control);
    });
}

json StudioSession::pick(const std::string& panel, const std::string& control, int32_t item) {
    // Item 0 is written as none: picking item 0 in control list of panel 3 gives the step "pick 3
    // list none".
    return act("pick " + panel + " " + control + " " + (item ? std::to_string(item) : "none"), [&] {
        pageState_.panelsChanged();
        host_->pick(panel, control, item);
    });
}

json StudioSession::turnPage(const std::string& panel, const std::string& pages, int32_t page) {
    return act("page " + panel + " " + pages + " " + std::to_string(page), [&] {
        pageState_.panelsChanged();
        host_->turnPage(panel, pages, page);
    });
}

json StudioSession::route(const std::string& device, int32_t source, int32_t destination) {
    return act("route " + stepWord(device) + " " + std::to_string(source) + " " + std::to_string(destination),
               [&] {
                   // Looked up inside the action, so under the lock and after the due ticks have
                   // run. The host and the page state go by the number, the step line by the name
                   // as given.
                   const int32_t number = host_->device(device).number;
                   pageState_.routingChanged(number);
                   host_->routeFromOutside(number, source, destination);
               });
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
                       // Lists the databases the device does have: with sizes for 0 and 1 the
                       // message ends in "it has 0, 1".
                       std::string held;
                       for (const auto& [number, size] : named.sizes)
                           held += (held.empty() ? "" : ", ") + std::to_string(number);
                       throw InputError("", named.name + " has no database " + std::to_string(database) +
                                                (held.empty() ? "" : "; it has " + held));
                   }
                   // Both ends count as valid: with a size of 16, entries 0 to 16 pass, and -1 and
                   // 17 are refused before anything is marked or changed.
                   if (index < 0 || index > named.size(database))
                       throw InputError("", "database " + std::to_string(database) + " of " + named.name +
                                                " has entries 0 to " + std::to_string(named.size(database)) +
                                                ", not " + std::to_string(index));
                   pageState_.namesChanged(named.number);
                   host_->changeDatabase(named.number, database, index, text);
               });
}
