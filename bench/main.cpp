// The benchmarks' own main: the usual console report, then every message
// benchmark beside its floor (".../floor", the same host calls into the same
// host and nothing else) measured in the same run, as a ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr const char* floorTag = "/floor";

class ReporterWithFloors : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A failed run has no usable time; its side of the pair keeps what it had, at first 0,
            // which Finalize leaves out.
            if (run.error_occurred) continue;
            // The median stands for repetitions; a single run for itself.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            // The run name carries no aggregate suffix, so a median lands on the same key as its
            // repetitions and replaces the time they left there.
            std::string name = run.run_name.str();
            const auto tag = name.find(floorTag);
            const bool floor = tag != std::string::npos;
            // Only the tag is cut, wherever it stands, so the arguments after it still tell pairs
            // apart: "BM_RevertiveCarTally/floor/8" becomes "BM_RevertiveCarTally/8".
            if (floor) name.erase(tag, std::char_traits<char>::length(floorTag));
            Pair& pair = pairs_[name];
            (floor ? pair.floor : pair.script) = run.GetAdjustedRealTime();
            // Numbers start at 1, so 0 means not yet placed, and later repetitions keep the first
            // position.
            if (!floor && pair.order == 0) pair.order = ++seen_;
        }
    }

    void Finalize() override {
        std::vector<std::pair<int, std::string>> order;
        // Both times must be positive: this drops benchmarks without a floor and keeps the
        // division below from dividing by zero. The map iterates by name, hence the sort by
        // position afterwards.
        for (const auto& [name, pair] : pairs_)
            if (pair.floor > 0 && pair.script > 0) order.emplace_back(pair.order, name);
        if (!order.empty()) {
            std::sort(order.begin(), order.end());
            auto& out = GetOutputStream();
            out << "\nEach message against its floor (the same host calls made again into the same host,\n"
                   "which takes each command's bytes and answers as before), real time, same run:\n";
            char line[256];
            for (const auto& [position, name] : order) {
                const Pair& pair = pairs_[name];
                // Times of 120 and 40 print as 3.00x; snprintf cuts a line that would overrun the
                // buffer.
                std::snprintf(line, sizeof line, "%-56s %10.1f %10.1f %7.2fx\n", name.c_str(), pair.script,
                              pair.floor, pair.script / pair.floor);
                out << line;
            }
        }
        ConsoleReporter::Finalize();
    }

private:
    struct Pair {
        double script = 0, floor = 0;
        int order = 0;
    };
    std::map<std::string, Pair> pairs_;
    int seen_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left is a
    // mistake and ends the program before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ReporterWithFloors reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
