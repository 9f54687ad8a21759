// Runs a piece of work in a child process, so that a script that crashes
// takes only the child with it and the host can say where it happened.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "host/studio/trace.h"

struct ChildOutcome {
    bool crashed = false;   // the child died of a signal, or did not exit normally
    bool timedOut = false;  // ... because it ran past its time limit
    int exitCode = 0;       // when it exited
    std::string signal;     // when it crashed: the signal's name
    std::string where;      // the last step the child began

    // Where the child was when it crashed, as a report says it: escaped as
    // the trace is, so that a step's text cannot start a line of its own.
    std::string during() const { return where.empty() ? "its loading" : traceText(where); }
};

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
    void mark(const std::string& where);
    // Ends the child when it has not finished after `seconds` (0: no limit),
    // so that a script caught in a loop is reported rather than waited for.
    void limitTime(unsigned seconds) { timeLimit_ = seconds; }

private:
    static constexpr std::size_t whereSize = 512;
    char* where_ = nullptr;  // shared with the child
    bool sharedMemory_ = false;
    unsigned timeLimit_ = 0;
};
