#include "host/serve/supervisor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "host/drive/child_process.h"
#include "host/serve/http_server.h"
#include "host/serve/page_files.h"
#include "host/serve/serve.h"
#include "host/serve/session.h"

sigset_t blockStopSignals() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // A page closed in the middle of an answer, or the output's reader gone,
    // is an error on that write, not the end of the server.
    std::signal(SIGPIPE, SIG_IGN);
    return stopping;
}

namespace {

// Crashes this close together mean the server, not the script, is failing.
constexpr int crashesInARow = 5;
constexpr std::chrono::seconds crashWindow{10};
// A server told to end for not answering is killed when it has not gone this soon.
constexpr std::chrono::milliseconds endGrace{500};
// The keeping process looks at the answer limit this often.
constexpr std::chrono::milliseconds beat{200};

// What the server process and the process that keeps it share; where the
// script was, the child process keeps.
struct Supervision {
    std::atomic<bool> announced{false};
    std::atomic<int64_t> answering{0};  // when the script was called, while it has not returned
};

struct ServerEnd {
    int exitCode = 0;
    std::string signal;         // when it crashed: the signal's name; when ended, why
    bool notAnswering = false;  // ended because the script did not answer in time
    std::string during;         // the step it happened in, as a report says it
};

// Whether the script has gone without answering for longer than the limit.
bool pastAnswerLimit(const ServeOptions& options, const Supervision& supervision) {
    const int64_t since = supervision.answering;
    return options.answerLimit && since &&
           steadyMilliseconds() - since > static_cast<int64_t>(options.answerLimit) * 1000;
}

// Runs one server in a child process and keeps it while it runs, passing
// SIGINT and SIGTERM on to it, and ending it when the script has not
// answered a message within the limit: a script caught in a loop holds the
// server's one thread, and nothing short of its process ends it. The
// keeping process has no thread of its own besides: a fork while another
// thread holds a lock (the allocator's) would leave the child waiting on it
// for ever.
ServerEnd runServer(const ServeOptions& options, int listener, const ScriptCrash& crash,
                    Supervision& supervision, int traceFile, bool& stopRequested) {
    const sigset_t stopping = blockStopSignals();
    ChildProcess child;
    bool notAnswering = false;
    std::chrono::steady_clock::time_point endedAt{};
    const auto watch = [&](int signal, pid_t server) {
        // A second request to stop ends the server at once: its script may
        // be past answering, with no limit set.
        if (signal == SIGINT || signal == SIGTERM) {
            kill(server, stopRequested ? SIGKILL : SIGTERM);
            stopRequested = true;
        }
        // Told first, the server answers the request under way with a 503
        // that says why; killed when it cannot.
        if (!notAnswering && pastAnswerLimit(options, supervision)) {
            notAnswering = true;
            endedAt = std::chrono::steady_clock::now();
            kill(server, HttpServer::endSignal);
        }
        if (notAnswering && std::chrono::steady_clock::now() - endedAt > endGrace) kill(server, SIGKILL);
    };
    const auto serveOnce = [&] {
        bool announced = supervision.announced;
        const int code = serveStudio(options, listener, crash, announced, std::cout, std::cerr,
                                     {&child, &supervision.answering, traceFile});
        supervision.announced = announced;
        return code;
    };
    const ChildOutcome outcome = child.supervise(serveOnce, watch, stopping, beat);
    if (notAnswering)
        return {0, "no answer within " + std::to_string(options.answerLimit) + " s (caught in a loop?)", true,
                outcome.during()};
    if (!outcome.crashed) return {outcome.exitCode, {}, false, {}};
    return {0, outcome.signal, false, outcome.during()};
}

}  // namespace

int serveCommand(ServeOptions options) {
    if (options.web.empty()) options.web = pageFolder();
    // A socket for every connection the server bounds itself to, and some to spare.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
        files.rlim_cur = std::min<rlim_t>(4096, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    blockStopSignals();
    std::string why;
    int bound = 0;
    const int listener = listenOn(options.listen, options.port, bound, why);
    if (listener < 0) {
        std::cerr << "ulvo-host: cannot serve on " << options.listen << " port " << options.port << ": "
                  << why << "\n";
        return 2;
    }
    options.port = bound;

    void* shared =
        mmap(nullptr, sizeof(Supervision), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::cerr << "ulvo-host: cannot start the server: " << std::strerror(errno) << "\n";
        return 2;
    }
    auto* supervision = new (shared) Supervision;
    // The trace, kept where each server in turn finds what the last one saw.
    // Without it a restart shows only the crash.
    const int traceFile = memfd_create("ulvo-serve-trace", MFD_CLOEXEC);

    ScriptCrash crash;
    std::vector<std::chrono::steady_clock::time_point> crashes;
    bool stopRequested = false;
    int status = 0;
    while (!stopRequested) {
        supervision->answering = 0;
        const ServerEnd end = runServer(options, listener, crash, *supervision, traceFile, stopRequested);
        if (end.signal.empty()) {
            status = end.exitCode;
            break;
        }
        if (stopRequested) {
            std::cerr << "ulvo-host: the server was stopped before the script was destroyed: " << end.signal
                      << "\n";
            status = 1;
            break;
        }
        crash = {end.signal, end.during, end.notAnswering};
        std::cerr << "ulvo-host: "
                  << (end.notAnswering ? "the script was not answering, and was ended: "
                                       : "the script crashed: ")
                  << crash.signal << " during " << crash.step << "; the page offers to load it again\n";
        const auto now = std::chrono::steady_clock::now();
        crashes.push_back(now);
        crashes.erase(std::remove_if(crashes.begin(), crashes.end(),
                                     [&](const auto& at) { return now - at > crashWindow; }),
                      crashes.end());
        if (crashes.size() >= crashesInARow) {
            std::cerr << "ulvo-host: the server crashed " << crashesInARow << " times within "
                      << crashWindow.count() << " s; giving up\n";
            status = 1;
            break;
        }
    }
    close(listener);
    if (traceFile >= 0) close(traceFile);
    supervision->~Supervision();
    munmap(shared, sizeof(Supervision));
    return status;
}
