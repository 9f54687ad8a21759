// The child process as a supervisor keeps one: how each child ended, the step
// it reached, a watch that passes a stop on or ends a child that no longer
// answers, and a restart policy as a loop around it.
#include "host/drive/child_process.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// SIGUSR1 blocked in this thread while a test runs, as a supervisor blocks
// the signals it waits for; put back after.
class WaitedSignal {
public:
    WaitedSignal() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &set_, &before_);
    }
    ~WaitedSignal() {
        // Take a stray one, so that unblocking it does not end the test.
        const timespec none{0, 0};
        while (sigtimedwait(&set_, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    const sigset_t& set() const { return set_; }

private:
    sigset_t set_;
    sigset_t before_;
};

const auto noWatch = [](int, pid_t) {};

}  // namespace

TEST(Supervise, TellsTheExitCodeOfAChildThatEndsItself) {
    const WaitedSignal waited;
    ChildProcess child;
    const ChildOutcome end = child.supervise([] { return 7; }, noWatch, waited.set(), 50ms);
    EXPECT_FALSE(end.crashed);
    EXPECT_EQ(end.exitCode, 7);
    EXPECT_EQ(end.signal, "");
}

TEST(Supervise, AWorkThatThrowsEndsWithStatus2) {
    const WaitedSignal waited;
    ChildProcess child;
    const ChildOutcome end =
        child.supervise([]() -> int { throw std::runtime_error("no studio"); }, noWatch, waited.set(), 50ms);
    EXPECT_FALSE(end.crashed);
    EXPECT_EQ(end.exitCode, 2);
}

TEST(Supervise, NamesTheSignalACrashedChildDiedOfAndTheStepItHadReached) {
    const WaitedSignal waited;
    ChildProcess child;
    const ChildOutcome end = child.supervise(
        [&] {
            child.mark("router.scenario:3 (press 3 Take)");
            std::abort();
            return 0;
        },
        noWatch, waited.set(), 50ms);
    EXPECT_TRUE(end.crashed);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.signal, "Aborted (signal 6)");
    EXPECT_EQ(end.during(), "router.scenario:3 (press 3 Take)");
}

TEST(Supervise, TheWatchEndsAChildThatNoLongerAnswers) {
    const WaitedSignal waited;
    ChildProcess child;
    int beats = 0;
    const ChildOutcome end = child.supervise(
        [] {
            for (;;) pause();
            return 0;
        },
        [&](int signal, pid_t running) {
            EXPECT_EQ(signal, 0);
            if (++beats == 3) kill(running, SIGKILL);
        },
        waited.set(), 20ms);
    EXPECT_GE(beats, 3);
    EXPECT_TRUE(end.crashed);
    EXPECT_EQ(end.signal, "Killed (signal 9)");
    EXPECT_EQ(end.during(), "its loading");  // it marked no step
}

TEST(Supervise, ASignalWaitedForReachesTheWatchAtOnce) {
    const WaitedSignal waited;
    ChildProcess child;
    std::vector<int> seen;
    const ChildOutcome end = child.supervise(
        [] {
            for (;;) pause();
            return 0;
        },
        [&](int signal, pid_t running) {
            seen.push_back(signal);
            // A beat: the stop comes, as from the terminal; the stop: passed on.
            if (signal == 0 && seen.size() == 1) kill(getpid(), SIGUSR1);
            if (signal == SIGUSR1) kill(running, SIGTERM);
        },
        waited.set(), 10s);
    // The long beat never ran out: the signal and the child's end cut it short.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), SIGUSR1);
    EXPECT_TRUE(end.crashed);
    EXPECT_EQ(end.signal, "Terminated (signal 15)");
}

// A restart policy as a loop around it: crashed children are started again
// until one ends itself, and the loop gives up after too many.
TEST(Supervise, ARestartLoopStartsACrashedChildAgain) {
    const WaitedSignal waited;
    const auto keep = [&](int crashesBeforeItRuns, int giveUpAfter) {
        ChildProcess child;
        std::vector<std::string> told;
        for (int started = 0;; ++started) {
            child.mark("");
            const ChildOutcome end = child.supervise(
                [&] {
                    if (started < crashesBeforeItRuns) std::abort();
                    return 0;
                },
                noWatch, waited.set(), 50ms);
            if (!end.crashed) {
                told.push_back("ended " + std::to_string(end.exitCode));
                break;
            }
            told.push_back(end.signal);
            if (static_cast<int>(told.size()) >= giveUpAfter) {
                told.push_back("gave up");
                break;
            }
        }
        return told;
    };
    EXPECT_EQ(keep(2, 5), (std::vector<std::string>{"Aborted (signal 6)", "Aborted (signal 6)", "ended 0"}));
    EXPECT_EQ(keep(9, 3), (std::vector<std::string>{"Aborted (signal 6)", "Aborted (signal 6)",
                                                    "Aborted (signal 6)", "gave up"}));
}

// The time limit is each step's, from when it begins: a session of many
// short steps may take longer than the limit in all, and the step that runs
// past it ends the child, which is told as a hang of that step.
TEST(StepTimeLimit, StepsWithinTheLimitGoOnHoweverLongTheWorkTakes) {
    ChildProcess child;
    child.limitTime(1);
    std::ostringstream out;
    const ChildOutcome end = child.run(
        [&](std::ostream&) {
            for (int step = 1; step <= 6; ++step) {
                child.mark("step " + std::to_string(step));
                std::this_thread::sleep_for(300ms);
            }
            return 0;
        },
        out);
    EXPECT_FALSE(end.crashed) << end.signal;
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.where, "step 6");
}

TEST(StepTimeLimit, AStepPastTheLimitEndsTheChildAsAHangOfThatStep) {
    ChildProcess child;
    child.limitTime(1);
    std::ostringstream out;
    const ChildOutcome end = child.run(
        [&](std::ostream&) {
            child.mark("step 1");
            std::this_thread::sleep_for(600ms);
            child.mark("step 2 (press 3 Take)");
            // Caught in a loop: no step begins again.
            for (;;) std::this_thread::sleep_for(50ms);
            return 0;
        },
        out);
    EXPECT_TRUE(end.crashed);
    EXPECT_TRUE(end.timedOut);
    EXPECT_EQ(end.signal, "no end within 1 s (caught in a loop?)");
    EXPECT_EQ(end.where, "step 2 (press 3 Take)");
}

// A step event is remembered as "place (text)", cut at the room the parent
// reads; an event with no place by its text alone.
TEST(StepMarks, AStepEventIsRememberedAsItsPlaceAndText) {
    struct Case {
        std::string where, text, remembered;
    };
    const std::string longText(600, 'x');
    const Case cases[] = {
        {"router.scenario:3", "press 3 Take", "router.scenario:3 (press 3 Take)"},
        {"", "load", "load"},
        {"router.scenario:3", longText, ("router.scenario:3 (" + longText).substr(0, 511)},
        {std::string(509, 'w'), "press 3 Take", std::string(509, 'w') + " ("},
        {std::string(600, 'w'), "press 3 Take", std::string(511, 'w')},
    };
    for (const Case& test : cases) {
        ChildProcess child;
        std::ostringstream out;
        const ChildOutcome end = child.run(
            [&](std::ostream&) {
                TraceEvent note;
                note.kind = TraceKind::note;
                note.where = "other.scenario:1";
                note.text = "not a step";
                TraceEvent step;
                step.kind = TraceKind::step;
                step.where = test.where;
                step.text = test.text;
                child.onTrace(step);
                child.onTrace(note);  // only steps are remembered
                std::abort();
                return 0;
            },
            out);
        EXPECT_TRUE(end.crashed) << test.remembered;
        EXPECT_EQ(end.where, test.remembered);
    }
}
