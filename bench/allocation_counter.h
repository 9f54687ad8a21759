// Heap allocations of the whole benchmark binary, counted by its own
// replacement of the global operator new, so that every benchmark can report
// beside its time how many allocations one message made.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace bench {

// Calls of any form of operator new since the program started.
std::uint64_t allocations();

// With ULVO_BENCH_ITERATIONS set, every benchmark runs exactly that many
// iterations once, so that two runs under callgrind with different counts
// give the instructions of one iteration by their difference.
void countable(benchmark::internal::Benchmark* benchmark);

// Counts the allocations made while it lives and reports them as the counter
// "allocs": per message, where one iteration delivers `messagesPerIteration`.
class AllocationCount {
public:
    explicit AllocationCount(benchmark::State& state, std::int64_t messagesPerIteration = 1)
        : state_(state), messages_(messagesPerIteration), start_(allocations()) {}
    ~AllocationCount() {
        const double messages = static_cast<double>(state_.iterations()) * static_cast<double>(messages_);
        state_.counters["allocs"] = messages > 0 ? static_cast<double>(allocations() - start_) / messages : 0;
    }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

private:
    benchmark::State& state_;
    std::int64_t messages_;
    std::uint64_t start_;
};

}  // namespace bench
