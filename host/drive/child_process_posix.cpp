// The child process on POSIX: the work runs in a forked child.
#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <set>
#include <vector>

#include "host/drive/child_process.h"

// Built with AddressSanitizer (GCC says so one way, clang another).
#if defined(__SANITIZE_ADDRESS__)
#define ULVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULVO_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ULVO_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

struct ChildReport {
    bool ended = false;      // the child reached its own end: any other way out is the script's doing
    bool leaksTold = false;  // the work asked the leak checker itself, and told what it found
    char finding[512] = "";  // the first line of the report of a sanitizer that ended the child
};

namespace {

constexpr std::size_t sharedSize = 4096;  // where the child is, then its report

}  // namespace

ChildProcess::ChildProcess() {
    static_assert(512 + sizeof(ChildReport) <= sharedSize);
    void* shared = mmap(nullptr, sharedSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    sharedMemory_ = shared != MAP_FAILED;
    char* memory = sharedMemory_ ? static_cast<char*>(shared) : new char[sharedSize];
    where_ = memory;
    where_[0] = '\0';
    report_ = new (memory + whereSize) ChildReport;
}

ChildProcess::~ChildProcess() {
    if (sharedMemory_) {
        munmap(where_, sharedSize);
        return;
    }
    delete[] where_;
}

namespace {

// ---- the time limit of a step
//
// Each step has the limit afresh from when it begins. Arming a timer at every
// step would cost a system call a step, more than many steps cost; so the
// timer is armed once, each step notes the time it began, and when the timer
// expires the step in progress is measured: past its limit, the child ends
// by SIGALRM as an alarm would end it; within it, the timer is armed again
// for what the step has left.

std::atomic<int64_t> stepBegan{0};  // nanoseconds on the monotonic clock
int64_t stepLimit = 0;              // nanoseconds; 0: no limit

// The coarse clock, read without entering the kernel at a few nanoseconds a
// step: it is a few milliseconds behind at most, against a limit of seconds.
int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void armStepTimer(int64_t nanoseconds) {
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    // At least a microsecond: a zero value would disarm the timer.
    timer.it_value.tv_usec =
        std::max<suseconds_t>(static_cast<suseconds_t>(nanoseconds % 1'000'000'000 / 1000), 1);
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void onStepTimer(int) {
    const int64_t left = stepBegan.load(std::memory_order_relaxed) + stepLimit - monotonicNow();
    if (left > 0) {
        armStepTimer(left);
        return;
    }
    std::signal(SIGALRM, SIG_DFL);
    raise(SIGALRM);  // delivered as the handler returns: the child ends by it
}

void limitSteps(unsigned seconds) {
    stepLimit = int64_t{seconds} * 1'000'000'000;
    stepBegan.store(monotonicNow(), std::memory_order_relaxed);
    struct sigaction handled {};
    handled.sa_handler = onStepTimer;
    handled.sa_flags = SA_RESTART;  // a script's system call goes on as if no timer had expired
    sigemptyset(&handled.sa_mask);
    sigaction(SIGALRM, &handled, nullptr);
    armStepTimer(stepLimit);
}

}  // namespace

void ChildProcess::mark(std::string_view where) {
    const std::size_t size = std::min(where.size(), whereSize - 1);
    std::memcpy(where_, where.data(), size);
    where_[size] = '\0';
    if (inChild_ && timeLimit_) stepBegan.store(monotonicNow(), std::memory_order_relaxed);
}

namespace {

// Ends the process by `signal`, as its default handling does, however it was handled or blocked.
[[noreturn]] void dieBy(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// A closed standard output (its reader gone, as in `ulvo-host run ... | head`)
// ends the host as it ends any other tool: by SIGPIPE, with nothing on
// standard error and no blame on the script, also when the host was started
// with SIGPIPE ignored (a write then fails with EPIPE instead).
[[noreturn]] void endForClosedOutput() { dieBy(SIGPIPE); }

// Whether the reader of the host's standard output or error has gone: a
// pipe's writing end then polls as an error.
bool outputClosed() {
    pollfd ends[] = {{STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
    if (poll(ends, 2, 0) <= 0) return false;
    return (ends[0].revents & POLLERR) || (ends[1].revents & POLLERR);
}

// An output stream buffer that writes to a file descriptor.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int descriptor) : descriptor_(descriptor) {
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    ~DescriptorBuffer() override { sync(); }

protected:
    int overflow(int c) override {
        if (sync() != 0) return traits_type::eof();
        if (c != traits_type::eof()) {
            *pptr() = static_cast<char>(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const char* at = pbase();
        while (at < pptr()) {
            const ssize_t written = write(descriptor_, at, static_cast<std::size_t>(pptr() - at));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return -1;
            at += written;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return 0;
    }

private:
    int descriptor_;
    char buffer_[4096];
};

// The child's output on the host's own standard output, held in memory
// shared with the parent until it is written: a child that crashes loses
// nothing it wrote, since the parent writes what is left, and one that does
// not pays a system call only each time the memory fills, not one a line.
// The trace writes its lines straight into that memory.
class SharedOutput : public std::streambuf, public RoomLender {
public:
    explicit SharedOutput(int descriptor) : descriptor_(descriptor) {
        void* shared =
            mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared != MAP_FAILED) shared_ = new (shared) Shared;
    }
    ~SharedOutput() override {
        if (shared_) munmap(shared_, sizeof(Shared));
    }
    SharedOutput(const SharedOutput&) = delete;
    SharedOutput& operator=(const SharedOutput&) = delete;

    bool ready() const { return shared_ != nullptr; }
    // Whether a write was under way when the writer died: a SIGPIPE then
    // came from the output, not from the script.
    bool diedWriting() const { return shared_ && shared_->writing; }
    // Writes what is held: the child as it goes, the parent once the child has ended.
    bool writeOut() {
        const bool written = writeAll(shared_->text, shared_->used);
        shared_->used = 0;
        return written;
    }
    LentRoom lentRoom() override { return {shared_->text, sizeof shared_->text, &shared_->used}; }
    bool emptyRoom() override { return writeOut(); }

protected:
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        const auto count = static_cast<std::size_t>(size);
        if (count > sizeof shared_->text - shared_->used && !writeOut()) return 0;
        if (count > sizeof shared_->text) return writeAll(text, count) ? size : 0;
        std::memcpy(shared_->text + shared_->used, text, count);
        shared_->used += count;
        return size;
    }
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        const char one = static_cast<char>(c);
        return xsputn(&one, 1) == 1 ? c : traits_type::eof();
    }
    int sync() override { return writeOut() ? 0 : -1; }

private:
    bool writeAll(const char* at, std::size_t count) {
        shared_->writing = true;
        while (count > 0) {
            const ssize_t written = write(descriptor_, at, count);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && errno == EPIPE) endForClosedOutput();
            if (written <= 0) {
                shared_->writing = false;
                return false;
            }
            at += written;
            count -= static_cast<std::size_t>(written);
        }
        shared_->writing = false;
        return true;
    }

    struct Shared {
        bool writing = false;  // in a write of the text to the descriptor
        std::size_t used = 0;  // bytes of text not yet written
        char text[1 << 20];
    };
    Shared* shared_ = nullptr;
    int descriptor_;
};

// While the child runs, an interrupt from the terminal ends the child alone,
// so that the parent still writes what the child held and says where it
// stopped. A caller that takes the interrupt itself (blocked for sigwait, or
// handled) keeps it as it is.
class InterruptEndsTheChild {
public:
    InterruptEndsTheChild() {
        sigset_t blocked;
        struct sigaction current {};
        if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0 || sigismember(&blocked, SIGINT) ||
            sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        active_ = sigaction(SIGINT, &ignore, &previous_) == 0;
    }
    ~InterruptEndsTheChild() {
        if (active_) sigaction(SIGINT, &previous_, nullptr);
    }
    InterruptEndsTheChild(const InterruptEndsTheChild&) = delete;
    InterruptEndsTheChild& operator=(const InterruptEndsTheChild&) = delete;

private:
    struct sigaction previous_ {};
    bool active_ = false;
};

// ---- the sanitizers inside the child
//
// A sanitizer that finds a fault in the script writes its report and ends the
// process with an ordinary exit status, which the parent would take for the
// work's own. So each sanitizer runtime loaded (GCC links AddressSanitizer's
// and UndefinedBehaviorSanitizer's apart, each with its own reporting) calls
// the child back before it ends the process. AddressSanitizer's also writes
// its reports to a file of the child's own, copied to standard error as the
// sanitizer would have written them, so that the first line of a report can
// be left where the parent reads it. (UndefinedBehaviorSanitizer's runtime
// closes a report file it did not open itself, so its reports stay on
// standard error, and the parent is told only that a sanitizer ended the child.)

using SetReportDescriptor = void (*)(void*);
using SetDeathCallback = void (*)(void (*)());

ChildReport* childReport = nullptr;  // in the child, the report its parent reads
int sanitizerReports = -1;           // the file the sanitizers write their reports to
off_t reportsCopied = 0;             // how much of it is on standard error already

// The line of a sanitizer's report that says what it found: the first that
// is not blank or a rule of '=', without the "==PID==" and "ERROR: " before it.
void findingIn(const char* text, std::size_t size, char* line, std::size_t room) {
    line[0] = '\0';
    for (std::size_t at = 0; at < size;) {
        std::size_t end = at;
        while (end < size && text[end] != '\n') ++end;
        std::size_t first = at;
        while (first < end && text[first] == '=') ++first;
        const std::size_t marks = first - at;
        if (marks == 2) {
            // "==1234==": the process's number between two pairs of marks.
            std::size_t digits = first;
            while (digits < end && text[digits] >= '0' && text[digits] <= '9') ++digits;
            if (digits + 1 < end && text[digits] == '=' && text[digits + 1] == '=') first = digits + 2;
        }
        constexpr char error[] = "ERROR: ";
        if (end - first >= sizeof error - 1 && std::memcmp(text + first, error, sizeof error - 1) == 0)
            first += sizeof error - 1;
        if (first < end && (marks == 0 || marks == 2)) {
            const std::size_t length = std::min(end - first, room - 1);
            std::memcpy(line, text + first, length);
            line[length] = '\0';
            return;
        }
        at = end + 1;
    }
}

// Copies to standard error what the sanitizers wrote since the last copy,
// and puts the line that says what they found in `line`. Only calls safe in
// a dying process.
void copyReports(char* line, std::size_t room) {
    line[0] = '\0';
    if (sanitizerReports < 0) return;
    char chunk[4096];
    bool first = true;
    for (;;) {
        const ssize_t got = pread(sanitizerReports, chunk, sizeof chunk, reportsCopied);
        if (got <= 0) break;
        reportsCopied += got;
        for (ssize_t at = 0; at < got;) {
            const ssize_t written = write(STDERR_FILENO, chunk + at, static_cast<std::size_t>(got - at));
            if (written <= 0) break;
            at += written;
        }
        if (first) findingIn(chunk, static_cast<std::size_t>(got), line, room);
        first = false;
    }
}

void onSanitizerEnd() {
    if (!childReport) return;
    copyReports(childReport->finding, sizeof childReport->finding);
    constexpr char unnamed[] = "a sanitizer found a fault in it (its report is above)";
    if (!childReport->finding[0]) std::memcpy(childReport->finding, unnamed, sizeof unnamed);
}

// Every sanitizer runtime in the process, once each, with its two settings;
// the report's is null but for AddressSanitizer's.
void forEachSanitizer(void (*visit)(SetReportDescriptor, SetDeathCallback)) {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* found) {
            static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &names);
    std::set<void*> seen;
    for (const auto& name : names) {
        void* handle = dlopen(name.empty() ? nullptr : name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!handle) continue;
        const auto report = reinterpret_cast<SetReportDescriptor>(dlsym(handle, "__sanitizer_set_report_fd"));
        const auto death =
            reinterpret_cast<SetDeathCallback>(dlsym(handle, "__sanitizer_set_death_callback"));
        const bool address = dlsym(handle, "__asan_init") != nullptr;
        if (report && death && seen.insert(reinterpret_cast<void*>(death)).second)
            visit(address ? report : nullptr, death);
        dlclose(handle);
    }
}

void catchSanitizerEnds(ChildReport* report) {
    childReport = report;
    sanitizerReports = memfd_create("ulvo-sanitizer-reports", MFD_CLOEXEC);
    if (sanitizerReports < 0) return;
    forEachSanitizer([](SetReportDescriptor reportTo, SetDeathCallback onDeath) {
        if (reportTo) reportTo(reinterpret_cast<void*>(static_cast<intptr_t>(sanitizerReports)));
        onDeath(&onSanitizerEnd);
    });
}

// ---- the signals that end the host

volatile sig_atomic_t endingSignal = 0;  // the one received
volatile pid_t runningChild = 0;         // the child to end when it comes
constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onEndingSignal(int signal) {
    if (!endingSignal) endingSignal = signal;
    if (runningChild > 0) kill(runningChild, SIGKILL);
}

[[noreturn]] void interrupted(const std::string& where) {
    throw HostInterrupted(endingSignal, "ended by " + signalName(endingSignal) + " during " + where);
}

// The child ends with _exit, which skips what a normal exit does (the
// destructors of the parent's objects among it), and so the leak checker's
// own check at exit too. Under AddressSanitizer it is asked here instead,
// unless the work asked it already: memory the script never freed fails the
// run, with the checker's report on standard error.
int afterLeakCheck(int code, const ChildReport& report) {
    if (!report.leaksTold && leaksFound()) {
        std::fprintf(stderr, "ulvo-host: the leak checker found memory never freed (its report is above)\n");
        return code == 0 ? 1 : code;
    }
    return code;
}

}  // namespace

std::string signalName(int number) {
    const char* name = number ? strsignal(number) : nullptr;
    return (name ? std::string(name) : "unknown signal") + " (signal " + std::to_string(number) + ")";
}

std::optional<std::string> leaksFound() {
#ifdef ULVO_ADDRESS_SANITIZER
    if (childReport) childReport->leaksTold = true;
    if (!__lsan_do_recoverable_leak_check()) return std::nullopt;
    char firstLine[512] = "";
    copyReports(firstLine, sizeof firstLine);
    return std::string(*firstLine ? firstLine : "LeakSanitizer: detected memory leaks");
#else
    return std::nullopt;
#endif
}

EndingSignals::EndingSignals() {
    endingSignal = 0;
    sigset_t blocked;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0) return;
    for (const int signal : endingSignals) {
        struct sigaction current {};
        if (sigismember(&blocked, signal) || sigaction(signal, nullptr, &current) != 0 ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction handled {};
        handled.sa_handler = onEndingSignal;
        sigemptyset(&handled.sa_mask);
        sigaction(signal, &handled, nullptr);
    }
}

EndingSignals::~EndingSignals() {
    for (const int signal : endingSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onEndingSignal)
            std::signal(signal, SIG_DFL);
    }
}

int EndingSignals::received() { return endingSignal; }

void EndingSignals::endBy(int signal) {
    std::cout.flush();
    std::fflush(nullptr);
    dieBy(signal);
}

ChildOutcome ChildProcess::run(const std::function<int(std::ostream&)>& work, std::ostream& out) {
    ChildOutcome outcome;
    out.flush();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // The host's own standard output the child shares as it is; any other
    // stream is fed through a pipe.
    int channel[2] = {-1, -1};
    const bool direct = &out == &std::cout;
    SharedOutput held(STDOUT_FILENO);
    if (!direct && pipe(channel) != 0) {
        outcome.exitCode = work(out);
        outcome.where = where_;
        return outcome;
    }
    if (endingSignal) interrupted(where_[0] ? traceText(where_) : "its loading");
    *report_ = ChildReport{};
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The child dies with its parent, however the parent ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        for (const int signal : endingSignals) {
            struct sigaction current {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onEndingSignal)
                std::signal(signal, SIG_DFL);
        }
        if (sharedMemory_) catchSanitizerEnds(report_);
        inChild_ = true;
        if (timeLimit_) limitSteps(timeLimit_);
        int code = 2;
        if (direct) {
            // What was written before a crash must not be lost in a buffer:
            // it is held where the parent can write it.
            std::ostream stream(held.ready() ? static_cast<std::streambuf*>(&held) : std::cout.rdbuf());
            if (!held.ready()) stream << std::unitbuf;
            try {
                code = work(stream);
            } catch (const std::exception& error) {
                stream.flush();
                std::cerr << "ulvo-host: " << error.what() << "\n";
            }
            stream.flush();
        } else {
            close(channel[0]);
            DescriptorBuffer buffer(channel[1]);
            std::ostream stream(&buffer);
            try {
                code = work(stream);
            } catch (const std::exception& error) {
                stream << "ulvo-host: " << error.what() << "\n";
            }
            stream.flush();
        }
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        code = afterLeakCheck(code, *report_);
        report_->ended = true;
        _exit(code);
    }
    if (!direct) close(channel[1]);
    if (child < 0) {
        if (!direct) close(channel[0]);
        outcome.exitCode = work(out);
        outcome.where = where_;
        return outcome;
    }
    runningChild = child;
    if (endingSignal) kill(child, SIGKILL);
    const InterruptEndsTheChild interrupts;
    char text[4096];
    while (!direct) {
        const ssize_t got = read(channel[0], text, sizeof text);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.write(text, got);
        out.flush();
    }
    if (!direct) close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    runningChild = 0;
    // A child ended by SIGPIPE met a closed output; the host ends the same
    // way, since there is nowhere left to write what the child held.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE && (held.diedWriting() || outputClosed()))
        endForClosedOutput();
    // What a child that ended early left unwritten.
    if (direct && held.ready()) held.writeOut();
    outcome.where = where_;
    if (endingSignal) interrupted(outcome.during());
    if (WIFEXITED(status) && (report_->ended || !sharedMemory_)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFEXITED(status)) {
        // Not the host's own end: a sanitizer's, or the script ended the process itself.
        outcome.crashed = true;
        outcome.exitCode = WEXITSTATUS(status);
        outcome.signal = report_->finding[0] ? std::string(report_->finding)
                                             : "it ended the process itself (exit status " +
                                                   std::to_string(outcome.exitCode) + ")";
    } else {
        outcome.crashed = true;
        const int number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        outcome.signal = number ? signalName(number) : "unknown signal (signal 0)";
        if (number == SIGALRM && timeLimit_) {
            outcome.timedOut = true;
            outcome.signal = "no end within " + std::to_string(timeLimit_) + " s (caught in a loop?)";
        }
    }
    return outcome;
}

ChildOutcome ChildProcess::supervise(const std::function<int()>& work,
                                     const std::function<void(int signal, pid_t child)>& watch,
                                     const sigset_t& signals, std::chrono::milliseconds beat) {
    // SIGCHLD among the signals waited for, so that the child's end cuts a beat short.
    sigset_t waited = signals;
    sigaddset(&waited, SIGCHLD);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &waited, &before);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The child goes when the process that keeps it goes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        sigset_t children;
        sigemptyset(&children);
        sigaddset(&children, SIGCHLD);
        pthread_sigmask(SIG_UNBLOCK, &children, nullptr);
        int code = 2;
        try {
            code = work();
        } catch (const std::exception& error) {
            std::cerr << "ulvo-host: " << error.what() << "\n";
        }
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(code);
    }
    ChildOutcome outcome;
    if (child < 0) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        outcome.exitCode = 2;
        return outcome;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(beat);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(beat - seconds).count())};
    int status = 0;
    for (;;) {
        const int got = sigtimedwait(&waited, nullptr, &wait);
        if (got != SIGCHLD) watch(got > 0 ? got : 0, child);
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        if (ended < 0 && errno != EINTR) break;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    outcome.where = where_;
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else {
        outcome.crashed = true;
        outcome.signal = WIFSIGNALED(status) ? signalName(WTERMSIG(status)) : "unknown signal (signal 0)";
    }
    return outcome;
}
