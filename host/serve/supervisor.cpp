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
#include <sys/wait.h>
#include <unistd.h>

#include "host/drive/child_process.h"
#include "host/serve/http_server.h"
#include "host/serve/page_files.h"
#include "host/serve/serve.h"
#include "host/serve/session.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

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

// What the server process and the process that keeps it share.
struct Supervision {
    static constexpr std::size_t stepSize = 512;
    std::atomic<bool> announced{false};
    std::atomic<int64_t> answering{0};  // when the script was called, while it has not returned
    char step[stepSize] = "";           // the step the server began last
};

// Notes each step the server begins, where the keeping process can read it
// once the server has crashed.
class StepMark : public HostObserver {
public:
    explicit StepMark(char* step) : step_(step) {}
    void onTrace(const TraceEvent& event) override {
        if (event.kind != TraceKind::step) return;
        const std::string step = event.where.empty() ? event.text : event.where + " (" + event.text + ")";
        const std::size_t size = std::min(step.size(), Supervision::stepSize - 1);
        std::memcpy(step_, step.data(), size);
        step_[size] = '\0';
    }

private:
    char* step_;
};

struct ServerEnd {
    int exitCode = 0;
    std::string signal;         // when it crashed: the signal's name; when ended, why
    bool notAnswering = false;  // ended because the script did not answer in time
};

// Whether the script has gone without answering for longer than the limit.
bool pastAnswerLimit(const ServeOptions& options, const Supervision& supervision) {
    const int64_t since = supervision.answering;
    return options.answerLimit && since &&
           steadyMilliseconds() - since > static_cast<int64_t>(options.answerLimit) * 1000;
}

// Runs one server in a child process and waits for it, passing SIGINT and
// SIGTERM on to it, and ending it when the script has not answered a
// message within the limit: a script caught in a loop holds the server's
// one thread, and nothing short of its process ends it. The keeping
// process has no thread of its own besides: a fork while another thread
// holds a lock (the allocator's) would leave the child waiting on it for ever.
ServerEnd runServer(const ServeOptions& options, int listener, const ScriptCrash& crash,
                    Supervision& supervision, int traceFile, bool& stopRequested) {
    sigset_t waited = blockStopSignals();
    sigaddset(&waited, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
#ifdef __linux__
        // The server goes when the ulvo-host that started it goes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        sigset_t children;
        sigemptyset(&children);
        sigaddset(&children, SIGCHLD);
        pthread_sigmask(SIG_UNBLOCK, &children, nullptr);
        int code = 2;
        try {
            StepMark mark(supervision.step);
            bool announced = supervision.announced;
            code = serveStudio(options, listener, crash, announced, std::cout, std::cerr,
                               {&mark, &supervision.answering, traceFile});
            supervision.announced = announced;
        } catch (const std::exception& error) {
            std::cerr << "ulvo-host: " << error.what() << "\n";
        }
        std::cout.flush();
        std::cerr.flush();
        _exit(code);
    }
    if (child < 0) {
        std::cerr << "ulvo-host: cannot start the server: " << std::strerror(errno) << "\n";
        return {2, {}};
    }
    bool notAnswering = false;
    std::chrono::steady_clock::time_point endedAt{};
    for (;;) {
        const timespec beat{0, 200'000'000};
        const int got = sigtimedwait(&waited, nullptr, &beat);
        // A second request to stop ends the server at once: its script may
        // be past answering, with no limit set.
        if (got == SIGINT || got == SIGTERM) {
            kill(child, stopRequested ? SIGKILL : SIGTERM);
            stopRequested = true;
        }
        // Told first, the server answers the request under way with a 503
        // that says why; killed when it cannot.
        if (!notAnswering && pastAnswerLimit(options, supervision)) {
            notAnswering = true;
            endedAt = std::chrono::steady_clock::now();
            kill(child, HttpServer::endSignal);
        }
        if (notAnswering && std::chrono::steady_clock::now() - endedAt > endGrace) kill(child, SIGKILL);
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended != child) continue;
        if (notAnswering)
            return {0, "no answer within " + std::to_string(options.answerLimit) + " s (caught in a loop?)",
                    true};
        if (WIFEXITED(status)) return {WEXITSTATUS(status), {}};
        return {0, signalName(WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
    }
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
        supervision->step[0] = '\0';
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
        crash = {end.signal, *supervision->step ? traceText(supervision->step) : "its loading",
                 end.notAnswering};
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
