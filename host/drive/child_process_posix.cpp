// The child process on POSIX: the work runs in a forked child.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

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

ChildProcess::ChildProcess() {
    void* shared = mmap(nullptr, whereSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    where_ = shared == MAP_FAILED ? new char[whereSize] : static_cast<char*>(shared);
    sharedMemory_ = shared != MAP_FAILED;
    where_[0] = '\0';
}

ChildProcess::~ChildProcess() {
    if (sharedMemory_) {
        munmap(where_, whereSize);
        return;
    }
    delete[] where_;
}

void ChildProcess::mark(const std::string& where) {
    const std::size_t size = std::min(where.size(), whereSize - 1);
    std::memcpy(where_, where.data(), size);
    where_[size] = '\0';
}

namespace {

// A closed standard output (its reader gone, as in `ulvo-host run ... | head`)
// ends the host as it ends any other tool: by SIGPIPE, with nothing on
// standard error and no blame on the script, also when the host was started
// with SIGPIPE ignored (a write then fails with EPIPE instead).
[[noreturn]] void endForClosedOutput() {
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeSignal, nullptr);
    raise(SIGPIPE);
    _exit(128 + SIGPIPE);
}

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
class SharedOutput : public std::streambuf {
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

// The child ends with _exit, which skips what a normal exit does (the
// destructors of the parent's objects among it), and so the leak checker's
// own check at exit too. Under AddressSanitizer it is asked here instead:
// memory the script never freed fails the run, with the checker's report on
// standard error.
int afterLeakCheck(int code) {
#ifdef ULVO_ADDRESS_SANITIZER
    if (__lsan_do_recoverable_leak_check()) {
        std::fprintf(stderr, "ulvo-host: the leak checker found memory never freed (its report is above)\n");
        return code == 0 ? 1 : code;
    }
#endif
    return code;
}

}  // namespace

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
    const pid_t child = fork();
    if (child == 0) {
        if (timeLimit_) alarm(timeLimit_);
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
        _exit(afterLeakCheck(code));
    }
    if (!direct) close(channel[1]);
    if (child < 0) {
        if (!direct) close(channel[0]);
        outcome.exitCode = work(out);
        outcome.where = where_;
        return outcome;
    }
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
    // A child ended by SIGPIPE met a closed output; the host ends the same
    // way, since there is nowhere left to write what the child held.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE && (held.diedWriting() || outputClosed()))
        endForClosedOutput();
    // What a child that ended early left unwritten.
    if (direct && held.ready()) held.writeOut();
    outcome.where = where_;
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else {
        outcome.crashed = true;
        const int number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        const char* name = number ? strsignal(number) : nullptr;
        outcome.signal =
            (name ? std::string(name) : "unknown signal") + " (signal " + std::to_string(number) + ")";
        if (number == SIGALRM && timeLimit_) {
            outcome.timedOut = true;
            outcome.signal = "no end within " + std::to_string(timeLimit_) + " s (caught in a loop?)";
        }
    }
    return outcome;
}
