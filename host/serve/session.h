// The studio as the page sees it: the simulated host running the script, a
// clock that follows real time (or stands still, or steps one tick), and the
// state the page draws, published on the push channel after every change.
//
// Every call into the host happens under one lock, so that the script gets
// one message at a time, whichever thread the request came in on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/serve/push_channel.h"
#include "host/serve/serve.h"
#include "host/serve/state_json.h"
#include "host/studio/simulated_host.h"
#include "host/studio/trace.h"
#include "platform/os/script_library.h"

// The steady clock in milliseconds, as every process of this machine reads it.
int64_t steadyMilliseconds();

class StudioSession : public HostObserver {
public:
    // Reads the studio, loads the script (unless the last one crashed:
    // then it waits for reload()), starts the clock (unless `paused`).
    // `keeping.watcher`, when given, is told of everything the host does
    // (the crash reporter); the trace begins with the lines kept in
    // `keeping.traceFile`. Throws InputError when the studio, the panels or
    // the library are wrong.
    StudioSession(const ServeOptions& options, PushChannel& channel, const ScriptCrash& crash = {},
                  const ServerKeeping& keeping = {});
    ~StudioSession() override;
    StudioSession(const StudioSession&) = delete;
    StudioSession& operator=(const StudioSession&) = delete;

    // The operator's and the studio's doings. Each answers with what the
    // studio did while it was done: "routes", every route the script asked
    // for ("RC") or a selector made, each with its router, numbers and
    // names, its levels, the selector that made it and whether the router
    // carries it now; and "commands", how many commands the script sent.
    // Each throws InputError, having changed nothing in the studio, when it
    // cannot be done.
    nlohmann::json press(const std::string& panel, const std::string& control);
    nlohmann::json pick(const std::string& panel, const std::string& control, int32_t item);
    nlohmann::json turnPage(const std::string& panel, const std::string& pages, int32_t page);
    nlohmann::json route(const std::string& device, int32_t source, int32_t destination);
    // Within the databases the device has and the entries they hold.
    nlohmann::json rename(const std::string& device, int32_t database, int32_t index,
                          const std::string& text);
    // The script destroyed, when loaded, and loaded again from its file into
    // the studio as its files describe it; the trace goes on.
    void reload();
    // The clock: follow real time, stand still, or move on to the next tick.
    void runClock();
    void pauseClock();
    void stepClock();

    // A stream that begins with the whole state and the trace so far, then
    // carries what changes; null when too many pages are open.
    std::shared_ptr<PushChannel::Stream> openStream();
    // Everything the page draws, as one object.
    nlohmann::json state();
    // The file panel `id` was read from, when it is loaded.
    std::optional<std::string> panelFile(const std::string& id);
    // What the studio's files hold that the script reads otherwise than
    // they seem to say, each with its file and line.
    std::vector<std::string> warnings();
    // The number of the last frame of changes published: a page that has
    // it sees everything done before.
    int64_t frame();

    void onTrace(const TraceEvent& event) override;

private:
    template <class Action>
    nlohmann::json act(const std::string& step, Action&& action);
    // Keeps what a command the script sent tells the page: what of the
    // state it changed, a route, a control enabled or disabled by the
    // operator or by the clock.
    void follow(const TraceEvent& event);
    nlohmann::json routeJson(const RouteDone& route) const;
    std::unique_ptr<SimulatedHost> freshHost();
    // Runs `call`, which calls into the script, marked as answering from
    // now and again at each message or command it brings.
    template <class Call>
    void inScript(Call&& call);
    void readKeptTrace();
    void keepTrace(const std::string& lines, std::size_t count);
    ClockAndScript facts() const { return {running_, options_.library, crash_, channel_.streams()}; }
    void catchUp();
    // Stops a running clock where it has got to, noting it; the mutex held.
    void stopClock();
    void publish();
    void flushTrace();
    void takeTraceLines(const char* kind);
    std::optional<int64_t> nextTick() const;
    void keepTime();

    static constexpr std::size_t traceKept = 5000;

    const ServeOptions options_;
    PushChannel& channel_;
    HostObserver* watcher_;
    std::atomic<int64_t>* answering_;
    const int traceFile_;
    std::size_t traceFileLines_ = 0;
    int64_t frame_ = 0;  // the frames of changes published
    ScriptCrash crash_;
    std::mutex mutex_;
    std::unique_ptr<ScriptLibrary> library_;
    std::unique_ptr<SimulatedHost> host_;

    // Virtual time `anchorTime_` was real time `anchorReal_`; it moves on with
    // real time only while `running_`.
    bool running_ = false;
    int64_t anchorTime_ = 0;
    std::chrono::steady_clock::time_point anchorReal_;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread clock_;

    // The trace as `run` prints it: one printer across events, so that a run
    // of poll answers is told in one line; flushed at each publish.
    std::ostringstream traceText_;
    std::unique_ptr<TextTrace> tracePrinter_;
    std::deque<nlohmann::json> trace_;  // the last traceKept lines
    nlohmann::json unsent_ = nlohmann::json::array();
    PageState pageState_;  // the state as the open pages have it, and what changed since
    // What the script answers now: an operator's or the studio's doing, or
    // the clock's ticks; while a doing runs, the routes it caused and the
    // commands the script sent.
    enum class Cause { other, doing, clock } cause_ = Cause::other;
    void advanceClock(int64_t milliseconds);
    nlohmann::json doingRoutes_ = nlohmann::json::array();
    int64_t doingCommands_ = 0;
    // "panel/control" of controls a timer tick disabled (a Take whose flash ran out).
    std::set<std::string> disabledByClock_;
};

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
