// Runs a piece of work in a child process, so that a script that crashes
// takes only the child with it and the host can say where it happened.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#endif

#include "host/studio/trace.h"

struct ChildOutcome {
    bool crashed = false;   // the child died of a signal, or did not end as the host ends it
    bool timedOut = false;  // ... because a step ran past its time limit
    int exitCode = 0;       // when it exited
    std::string signal;     // when it crashed: the signal's name, or what ended it instead
                            // (a sanitizer's finding, an exit the script made)
    std::string where;      // the last step the child began

    // Where the child was when it crashed, as a report says it: escaped as
    // the trace is, so that a step's text cannot start a line of its own.
    std::string during() const { return where.empty() ? "its loading" : traceText(where); }
};

// The host was told to end (SIGTERM, SIGINT or SIGHUP) while a child ran:
// the child is ended, and this is thrown in the parent so that everything the
// host made is removed as the stack unwinds; main then ends by the same signal.
class HostInterrupted : public std::runtime_error {
public:
    HostInterrupted(int signal, const std::string& what) : std::runtime_error(what), signal_(signal) {}
    int signal() const { return signal_; }

private:
    int signal_;
};

// While it lives, SIGTERM, SIGINT and SIGHUP do not end the host at once (on
// POSIX): the child running the script is ended at once, and the next
// ChildProcess::run throws HostInterrupted, as does the run in progress once
// its child is gone. A signal that the caller blocks or handles itself is left
// to it. The signal received, if any, is `received()`.
class EndingSignals {
public:
    EndingSignals();
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    static int received();
    // Ends the host by `signal`, as it would have ended without this.
    [[noreturn]] static void endBy(int signal);
};

// What the leak checker finds when asked now (in a build with
// AddressSanitizer; otherwise nothing): the first line of its report, which
// goes to standard error whole.
std::optional<std::string> leaksFound();

// How a child that a signal ended is reported: "Segmentation fault (signal
// 11)" (POSIX).
std::string signalName(int number);

struct ChildReport;  // what a child tells its parent besides where it is (POSIX)

// While the work runs, every step event it reports is remembered in memory
// shared with the parent. On Windows the work runs in the host's own process.
class ChildProcess : public HostObserver {
public:
    ChildProcess();
    ~ChildProcess() override;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs `work` and returns how it ended; its result is the exit code.
    // What the work writes to the stream it is given reaches `out` as it is
    // written, also when the child crashes later.
    ChildOutcome run(const std::function<int(std::ostream&)>& work, std::ostream& out);
    void onTrace(const TraceEvent& event) override;
    bool wants(TraceKind kind) const override { return kind == TraceKind::step; }
    // Remembers `where` as the place the work has reached.
    void mark(std::string_view where);
    // Ends the child when a step has not ended `seconds` after it began (0:
    // no limit), so that a script caught in a loop is reported rather than
    // waited for, however long the whole session may rightly take.
    void limitTime(unsigned seconds) { timeLimit_ = seconds; }

#ifndef _WIN32
    // The child of a process that keeps one running (serve's server, started
    // again when it crashes): runs `work` in a child that ends when this
    // process does, and waits for it. The child writes where it likes (no
    // stream is fed), and its result is its exit code. While it runs,
    // `watch` is called at every `beat`, with 0, and as soon as one of
    // `signals` arrives, with that signal; it may signal the child
    // (`kill(child, ...)`): to pass a stop on, or to end one that no longer
    // answers. The caller blocks `signals` in every thread. Returns how the
    // child ended (a signal named by signalName) and the step it had reached;
    // a child that could not be started is told as exit code 2 with nothing
    // else. A restart policy is a loop around it:
    //   for (;;) {
    //       child.mark("");
    //       const ChildOutcome end = child.supervise(serveOnce, watch, stopSignals, beat);
    //       if (!end.crashed) break;  // its own end: the exit code says how
    //       ... tell end.signal and end.during(); give up after too many in a row
    //   }
    ChildOutcome supervise(const std::function<int()>& work,
                           const std::function<void(int signal, pid_t child)>& watch, const sigset_t& signals,
                           std::chrono::milliseconds beat);
#endif

private:
    static constexpr std::size_t whereSize = 512;
    char* where_ = nullptr;  // shared with the child
    ChildReport* report_ = nullptr;
    bool sharedMemory_ = false;
    bool inChild_ = false;  // this is the child, running the work
    unsigned timeLimit_ = 0;
    std::atomic<unsigned long> marks_{0};  // steps begun, for the time limit (Windows)
};
