// The floor every figure is measured against: the bare virtual call of a
// host's callback, and copying a command's bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/allocation_counter.h"
#include "bench/silent_host.h"
#include "framework/ulvo_client_callback.h"

namespace {

void BM_BareVirtualCall(benchmark::State& state) {
    bench::SilentHost host;
    ulvo_client_callback* target = &host;
    benchmark::DoNotOptimize(target);
    char text[] = "TP 'statesheet=ZK_TakeHigh' '3' 'Take'";
    bench::AllocationCount count(state);
    for (auto _ : state) benchmark::DoNotOptimize(target->callback(text, ulvo_command));
}
BENCHMARK(BM_BareVirtualCall)->Apply(bench::countable);

// Copying a command text of `range(0)` characters into a stack buffer.
void BM_CopyCommandBytes(benchmark::State& state) {
    const std::string command(static_cast<std::size_t>(state.range(0)), 'x');
    char buffer[512];
    bench::AllocationCount count(state);
    for (auto _ : state) {
        std::memcpy(buffer, command.data(), command.size() + 1);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyCommandBytes)->Arg(40)->Arg(255)->Apply(bench::countable);

}  // namespace
