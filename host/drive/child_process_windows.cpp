// The child process on Windows: the work runs in the host's own process.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "host/drive/child_process.h"

namespace {

// The work runs in the host's own process, so a crash or an overrun ends the
// host; before it does, it says where, as the POSIX parent would of its child.
std::mutex whereLock;
const char* runningWhere = nullptr;  // where_ of the ChildProcess whose work runs

[[noreturn]] void endHost(const std::string& what) {
    std::cout.flush();
    std::fprintf(stderr, "ulvo-host: the script %s during %s\n", what.c_str(),
                 runningWhere && *runningWhere ? runningWhere : "its loading");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 1);
    std::abort();
}

LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", exception->ExceptionRecord->ExceptionCode);
    endHost(std::string("crashed: exception ") + code);
}

}  // namespace

ChildProcess::ChildProcess() {
    where_ = new char[whereSize];
    where_[0] = '\0';
}

ChildProcess::~ChildProcess() { delete[] where_; }

void ChildProcess::mark(std::string_view where) {
    const std::lock_guard<std::mutex> lock(whereLock);
    const std::size_t size = std::min(where.size(), whereSize - 1);
    std::memcpy(where_, where.data(), size);
    where_[size] = '\0';
    ++marks_;
}

// The work runs in the host's own process: the host's end is the script's, and
// the system's own handling of its signals stays as it is.
EndingSignals::EndingSignals() {}
EndingSignals::~EndingSignals() {}
int EndingSignals::received() { return 0; }
void EndingSignals::endBy(int) { std::exit(1); }

std::optional<std::string> leaksFound() { return std::nullopt; }

ChildOutcome ChildProcess::run(const std::function<int(std::ostream&)>& work, std::ostream& out) {
    ChildOutcome outcome;
    runningWhere = where_;
    const auto previousFilter = SetUnhandledExceptionFilter(reportCrash);
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog;
    if (timeLimit_) {
        watchdog = std::thread([&] {
            std::unique_lock<std::mutex> waiting(lock);
            // The limit is a step's: while steps begin, the work goes on.
            for (unsigned long seen = marks_ + 1; seen != marks_;) {
                seen = marks_;
                if (finished.wait_for(waiting, std::chrono::seconds(timeLimit_), [&] { return done; }))
                    return;
            }
            const std::lock_guard<std::mutex> marking(whereLock);
            endHost("did not finish: no end within " + std::to_string(timeLimit_) + " s (caught in a loop?)");
        });
    }
    const auto stop = [&] {
        if (watchdog.joinable()) {
            {
                const std::lock_guard<std::mutex> locked(lock);
                done = true;
            }
            finished.notify_one();
            watchdog.join();
        }
        SetUnhandledExceptionFilter(previousFilter);
        runningWhere = nullptr;
    };
    try {
        outcome.exitCode = work(out);
    } catch (...) {
        stop();
        throw;
    }
    stop();
    outcome.where = where_;
    return outcome;
}
