/*
 * Runs a piece of work in a forked child and tells the parent how it ended, by exit status or by
 * signal. The text that mark() writes for the current step sits in memory shared across the fork
 * where it can be had, so the parent can still read what a crashing child was doing. On Windows
 * the work runs in the calling process.
 */
#include "host/child_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#ifndef _WIN32
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

ChildProcess::ChildProcess() {
#ifndef _WIN32
    void* shared = mmap(nullptr, whereSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    where_ = shared == MAP_FAILED ? new char[whereSize] : static_cast<char*>(shared);
    sharedMemory_ = shared != MAP_FAILED;
#else
    where_ = new char[whereSize];
#endif
    where_[0] = '\0';
}

ChildProcess::~ChildProcess() {
#ifndef _WIN32
    if (sharedMemory_) {
        munmap(where_, whereSize);
        return;
    }
#endif
    delete[] where_;
}

void ChildProcess::mark(const std::string& where) {
    // Longer text is cut so that the closing zero still fits.
    const std::size_t size = std::min(where.size(), whereSize - 1);
    std::memcpy(where_, where.data(), size);
    where_[size] = '\0';
}

void ChildProcess::onTrace(const TraceEvent& event) {
    if (event.kind == TraceKind::step)
        mark(event.where.empty() ? event.text : event.where + " (" + event.text + ")");
}

ChildOutcome ChildProcess::run(const std::function<int()>& work) {
    ChildOutcome outcome;
#ifndef _WIN32
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        int code = 2;
        try {
            code = work();
        } catch (const std::exception& error) {
            std::cerr << "ulvo-host: " << error.what() << "\n";
        }
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        // _exit() runs no exit handlers or static destructors inherited from the parent and
        // flushes no stream, hence the flushes by hand.
        _exit(code);
    }
    if (child < 0) {
        outcome.exitCode = work();
        outcome.where = where_;
        return outcome;
    }
    int status = 0;
    if (waitpid(child, &status, 0) < 0 && errno == EINTR) waitpid(child, &status, 0);
    outcome.where = where_;
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else {
        outcome.crashed = true;
        const int number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        const char* name = number ? strsignal(number) : nullptr;
        outcome.signal =
            (name ? std::string(name) : "unknown signal") + " (signal " + std::to_string(number) + ")";
    }
#else
    outcome.exitCode = work();
    outcome.where = where_;
#endif
    return outcome;
}
