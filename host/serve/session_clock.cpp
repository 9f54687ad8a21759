// The session's clock: virtual time that follows real time while it runs,
// stands still when paused, or steps to the next timer tick; a thread of its
// own wakes for each tick due.
#include <algorithm>

#include "host/serve/session.h"
#include "platform/os/input_error.h"

namespace {

// The longest the clock waits before looking again, with no tick due.
constexpr std::chrono::milliseconds idleWait{1000};

}  // namespace

// Call with the mutex held. The target is counted from the anchors, not from the last call, so
// lost fractions of a millisecond do not add up. With anchorTime_ 5000, 250 ms elapsed and the
// host at 5200, it advances by 50.
void StudioSession::catchUp() {
    if (!running_) return;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anchorReal_);
    const int64_t target = anchorTime_ + elapsed.count();
    if (target > host_->now()) advanceClock(target - host_->now());
}

void StudioSession::advanceClock(int64_t milliseconds) {
    // While this is set, follow() takes a control being disabled as the clock's work. It is put
    // back on both ways out, so a failing tick does not mark later events.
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
        // Anchoring anew leaves out the time spent paused. A clock already running keeps its
        // anchors.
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
        // Must come before running_ is cleared, as catchUp() does nothing on a stopped clock.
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
    // With the host at 1200 and a timer due at 1500 the step is 300; a tick already due gives 0,
    // not a negative step.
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
            // An exception leaving the thread's function would end the process, so the clock stops
            // instead and the loop goes on. The next round publishes this line.
            host_->report(TraceKind::failure, std::string("the clock stopped: ") + error.what());
            running_ = false;
        }
        auto wake = std::chrono::steady_clock::now() + idleWait;
        // Virtual due time is turned back into real time: due 1500 with anchorTime_ 1000 wakes 500
        // ms after anchorReal_.
        if (running_)
            if (const auto due = nextTick())
                wake = std::min(wake, anchorReal_ + std::chrono::milliseconds(*due - anchorTime_));
        wake_.wait_until(lock, wake);
    }
}
