// The exact clock of the recording's time lines (ExactClock, tap/ulvo_tap.h).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tap/ulvo_tap.h"

namespace {

// The system's monotonic clock, in nanoseconds.
int64_t systemClock() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Two readings of the counter this close (at a gigahertz or more, a quarter
// of a microsecond; about 100 counts apart when the system's clock between
// them is read at once) pin the count that reading stands for: readings
// further apart were interrupted.
constexpr uint64_t closeCounts = 500;

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
uint64_t counter() { return __rdtsc(); }
// Whether the system keeps its own time by the processor's counter.
bool systemCountsByCounter() {
    char source[16] = "";
    if (std::FILE* file =
            std::fopen("/sys/devices/system/clocksource/clocksource0/current_clocksource", "r")) {
        if (!std::fgets(source, sizeof source, file)) source[0] = '\0';
        std::fclose(file);
    }
    return std::strcmp(source, "tsc\n") == 0;
}
#else
uint64_t counter() { return 0; }
bool systemCountsByCounter() { return false; }
#endif

}  // namespace

ExactClock::ExactClock() : counted_(systemCountsByCounter()) {
    if (counted_) measured();
}

// Cheap to read, and moving only at the system's tick on Linux; on Windows
// the exact clock is as cheap.
int64_t ExactClock::tickingClock() {
#ifdef __linux__
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * second + now.tv_nsec;
#else
    return systemClock();
#endif
}

ExactClock::Mark ExactClock::after(int64_t span) const {
    if (!counted_ || perCount_ <= 0) return {last_ + span, 0};
    // A span of at most a second is well within a signed number of counts.
    return {last_ + span,
            read_ + static_cast<uint64_t>(static_cast<int64_t>(static_cast<double>(span) / perCount_))};
}

int64_t ExactClock::now() {
    int64_t time;
    if (!counted_) {
        time = systemClock();
    } else {
        // A counter behind the anchor (another processor's) is far past it, unsigned.
        // Below measureAfter_, `since` is well within a signed number, which
        // converts to a double in one instruction.
        read_ = counter();
        const uint64_t since = read_ - anchorCount_;
        time = since < measureAfter_
                   ? anchorTime_ +
                         static_cast<int64_t>(static_cast<double>(static_cast<int64_t>(since)) * perCount_)
                   : measured();
    }
    if (time < last_) time = last_;
    return last_ = time;
}

// The system's clock, and, an interval or more after the anchor, the
// counter's rate since then and a new anchor. A rate that moved by more than a
// hundredth is no steady count: the system's clock is read from then on.
int64_t ExactClock::measured() {
    // Until the first measurement is due, the system's clock alone, at its own cost.
    if (const int64_t time = systemClock(); anchorTime_ != 0 && time - anchorTime_ < interval_) return time;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint64_t before = counter();
        const int64_t time = systemClock();
        const uint64_t after = counter();
        if (after < before || after - before > closeCounts) continue;
        const uint64_t count = before + (after - before) / 2;
        if (anchorTime_ == 0) {
            anchorCount_ = count;
            anchorTime_ = time;
        } else if (time - anchorTime_ >= interval_) {
            const double rate = count > anchorCount_ ? static_cast<double>(time - anchorTime_) /
                                                           static_cast<double>(count - anchorCount_)
                                                     : 0;
            if (rate <= 0 || (perCount_ > 0 && std::abs(rate - perCount_) > perCount_ / 100)) {
                counted_ = false;
                return time;
            }
            perCount_ = rate;
            // Measured over twice as long each time, up to a second: the
            // rate holds for the next interval within what the readings
            // of its two ends could miss.
            interval_ = std::min(interval_ * 2, ExactClock::second);
            measureAfter_ = static_cast<uint64_t>(static_cast<double>(interval_) / rate);
            anchorCount_ = count;
            anchorTime_ = time;
        }
        return time;
    }
    if (anchorTime_ == 0) counted_ = false;  // never a reading close enough to anchor on
    return systemClock();
}
