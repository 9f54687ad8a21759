// The floors every figure is measured against: a real indirect call of a
// host's callback, the same call taking a command's bytes, and a fixed
// command built straight from its pieces, the least its text can cost.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/allocation_counter.h"
#include "bench/floor_hosts.h"

namespace {

// The host's callback called through the vtable of a host the compiler
// cannot see: the load of the slot and the indirect call, every iteration.
void BM_IndirectCall(benchmark::State& state) {
    ulvo_client_callback& host = bench::bareHost();
    char text[] = "TP 'statesheet=ZK_TakeHigh' '3' 'Take'";
    bench::AllocationCount count(state);
    for (auto _ : state) benchmark::DoNotOptimize(host.callback(text, ulvo_command));
}
BENCHMARK(BM_IndirectCall)->Apply(bench::countable);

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

// A command of `range(0)` characters sent through the real call to a host
// that takes its bytes: the floor of one command.
void BM_CallAndCopy(benchmark::State& state) {
    ulvo_client_callback& host = bench::copyingHost();
    std::string command(static_cast<std::size_t>(state.range(0)), 'x');
    bench::AllocationCount count(state);
    for (auto _ : state) benchmark::DoNotOptimize(host.callback(command.data(), ulvo_command));
}
BENCHMARK(BM_CallAndCopy)->Arg(40)->Arg(255)->Apply(bench::countable);

// The flash tick's command "TP 'statesheet=ZK_TakeHigh' '3' 'Take'" built
// from its pieces (two texts, a number, a text) into one stack buffer, each
// text checked for a quote as the script must, then sent through the real
// call: what the script's flash tick would cost with nothing but its command.
class DirectCommand {
public:
    void fixed(std::string_view piece) {
        std::memcpy(end_, piece.data(), piece.size());
        end_ += piece.size();
    }
    void argument(std::string_view piece) {
        char* start = end_;
        fixed(piece);
        if (piece.find('\'') == std::string_view::npos) return;
        for (char* at = start; at != end_; ++at)
            if (*at == '\'') *at = '`';
    }
    void number(int32_t value) { end_ = std::to_chars(end_, buffer_ + sizeof buffer_, value).ptr; }
    char* finish() {
        *end_ = '\0';
        return buffer_;
    }

private:
    char buffer_[256];
    char* end_ = buffer_;
};

// "TP 'property=value' 'panel' 'control'" from its pieces.
char* setPropertyCommand(DirectCommand& command, std::string_view property, std::string_view value,
                         int32_t panel, std::string_view control) {
    command.fixed("TP '");
    command.argument(property);
    command.fixed("=");
    command.argument(value);
    command.fixed("' '");
    command.number(panel);
    command.fixed("' '");
    command.argument(control);
    command.fixed("'");
    return command.finish();
}

void BM_DirectFlashTickCommand(benchmark::State& state) {
    ulvo_client_callback& host = bench::copyingHost();
    std::string_view property = "statesheet", value = "ZK_TakeHigh", control = "Take";
    int32_t panel = 3;
    DirectCommand check;
    if (std::string_view(setPropertyCommand(check, property, value, panel, control)) !=
        "TP 'statesheet=ZK_TakeHigh' '3' 'Take'")
        state.SkipWithError("the direct build makes another command than the flash tick's");
    bench::AllocationCount count(state);
    for (auto _ : state) {
        // The pieces come from outside each time, as the script's do.
        benchmark::DoNotOptimize(property);
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(control);
        benchmark::DoNotOptimize(panel);
        DirectCommand command;
        benchmark::DoNotOptimize(
            host.callback(setPropertyCommand(command, property, value, panel, control), ulvo_command));
    }
}
BENCHMARK(BM_DirectFlashTickCommand)->Apply(bench::countable);

}  // namespace
