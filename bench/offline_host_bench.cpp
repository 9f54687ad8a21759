// The offline host as a library: the real script library loaded into the
// simulated studio of the examples, driven through an operator's session
// with no observer attached. The figure is script messages per second, every
// command the script sends executed by the host and every revertive it
// causes delivered. No ulvo-host command runs like this: bench/host_bench.sh
// measures the commands themselves.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "bench/allocation_counter.h"
#include "host/drive/ulvo_host.h"

namespace {

// One round of an operator's work on the video panel and a router salvo:
// choices, a whole flash, Take and Undo, 100 crosspoints changed from outside
// and a name change, then back to the home panel.
void session(SimulatedHost& host, int32_t router) {
    host.press("50", "Pnl_3");
    host.pick("3", "DestBtn", 5);
    host.pick("3", "SourceBtn", 7);
    host.advance(10000);
    host.pick("3", "SourceBtn", 9);
    host.press("3", "Take");
    host.press("3", "Undo");
    for (int32_t destination = 1; destination <= 100; ++destination)
        host.routeFromOutside(router, destination % 40 + 1, destination);
    host.changeDatabase(router, 0, 12, "Camera 12");
    host.press("50", "Pnl_1");
}

// Runs the session on the script `library` for as long as `state` asks,
// `observer` (when there is one) told of what happens.
void sessions(benchmark::State& state, const char* library, HostObserver* observer = nullptr) {
    SimulatedHost host(Studio::load(ULVO_EXAMPLE_STUDIO, "STUDIO3"), ULVO_PANELS_FOLDER);
    if (observer) host.addObserver(observer);
    // Nothing here reads the log back; kept, it would grow with every session.
    host.keepCommands(false);
    const ScriptLibrary script(library, ulvo_entry_point_name);
    host.load(script, "");
    const int32_t router = host.device("CTA SDI Router").number;
    const uint64_t before = host.messagesDelivered();
    for (auto _ : state) session(host, router);
    const auto messages = static_cast<int64_t>(host.messagesDelivered() - before);
    state.SetItemsProcessed(messages);
    state.counters["messages/session"] =
        static_cast<double>(messages) / static_cast<double>(state.iterations());
    host.destroyScript();
}

void BM_OfflineHostSession(benchmark::State& state) { sessions(state, KAVRIN_LIBRARY); }
BENCHMARK(BM_OfflineHostSession)->Unit(benchmark::kMicrosecond)->Apply(bench::countable);

// The same session with ulvo-tap in front of the script: the tap forwards
// every message and command, and records them (argument 1) to a file, or
// (argument 0) has a recording it cannot write and only forwards. Compare
// each with BM_OfflineHostSession of the same run.
void BM_OfflineHostSessionThroughTap(benchmark::State& state) {
    const std::string recording =
        std::string(state.range(0) ? "/tmp" : "/nonexistent") + "/ulvo-tap-bench.scenario";
    std::remove(recording.c_str());
    setenv("ULVO_TAP_SCRIPT", KAVRIN_LIBRARY, 1);
    setenv("ULVO_TAP_LOG", recording.c_str(), 1);
    sessions(state, TAP_LIBRARY);
    std::remove(recording.c_str());
}
BENCHMARK(BM_OfflineHostSessionThroughTap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A stream's buffer that lends its room to the trace, as the output of
// `run` does, and throws away what it is asked to write out: what is left is
// the trace's making of its lines.
class DiscardingRoom : public std::streambuf, public RoomLender {
public:
    LentRoom lentRoom() override { return {room_, sizeof room_, &used_}; }
    bool emptyRoom() override {
        benchmark::DoNotOptimize(room_);
        used_ = 0;
        return true;
    }

protected:
    std::streamsize xsputn(const char*, std::streamsize size) override { return size; }

private:
    char room_[1 << 20];
    std::size_t used_ = 0;
};

// The same session with the full trace of `run`, every line made as the
// command makes it; the trace's cost a message is this one's time a message
// less BM_OfflineHostSession's of the same run.
void BM_OfflineHostSessionTraced(benchmark::State& state) {
    auto room = std::make_unique<DiscardingRoom>();
    std::ostream out(room.get());
    TextTrace trace(out, false);
    sessions(state, KAVRIN_LIBRARY, &trace);
}
BENCHMARK(BM_OfflineHostSessionTraced)->Unit(benchmark::kMicrosecond);

}  // namespace
