// ulvo-tap: a stand-in script library that records a real session.
//
// A facility installs it under the script's own file name (kavrin.dll, with
// the real script renamed kavrin.real.dll beside it; on Linux libkavrin.so and
// libkavrin.real.so) or points ULVO_TAP_SCRIPT at the real script; any host
// can carry it, ulvo-host run too. When the host loads it, the tap loads the
// real script, gives it a host of its own (TapHost) that forwards every
// command to the real host and every reply back, and returns an object
// (TapScript) that forwards every message to the real script. Pointers,
// replies and ownership pass through untouched; the tap only writes down what
// went by, as a scenario that ulvo-host replay runs again
// (tap/recording_format.h).
//
// The tap never fails the host: a recording that cannot be written is given
// up with one line on the debugger output, and everything is still forwarded.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/host_contract.h"
#include "framework/ulvo_client_callback.h"
#include "platform/os/script_library.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <x86intrin.h>
#endif

// Where the tap finds the real script and puts the recording.
struct TapPlaces {
    std::string tap;        // the tap's own file
    std::string script;     // the real script: ULVO_TAP_SCRIPT, or the tap's name with ".real"
    std::string recording;  // ULVO_TAP_LOG, or beside the tap, named by date and time
};
TapPlaces tapPlaces();

// The recording's file, written through a shared mapping of it: a line is
// on its way to the disk once it is copied, with no call into the system,
// and the system keeps the mapped pages when the process dies, so that what
// was written up to a crash of the host's process is in the file. Past the
// last line the file is padded with line breaks (blank lines to a scenario)
// until close() cuts it to what was written.
//
// A line is put together in place, past what is written (RecordingLine),
// and counts as written once it is whole.
class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Creates the file, which must not exist yet, so that nothing is ever
    // written over, and no link followed: `taken` when a file (or a link) of
    // that name exists, `failed` with error() when it cannot be made.
    enum class Creation { created, taken, failed };
    Creation create(const std::string& path);
    // The mapped room past what is written, [unwritten(), roomEnd()): room
    // for a last line is kept beyond it.
    char* unwritten() const { return at_; }
    char* roomEnd() const { return limit_; }
    // Moves the view so that there is room for `size` bytes past what is
    // written, keeping what lies there; false, with error(), when the system
    // gives no room.
    bool makeRoom(std::size_t size);
    // What lies before `end` (in the room) is written.
    void wrote(char* end) { at_ = end; }
    // Appends the last line, in the room kept for it (cut to it): the disk
    // need take nothing more. False when the file holds no room.
    bool writeLast(std::string_view text);
    // Cuts the file to what was written and closes it.
    void close();
    const std::string& error() const { return error_; }

private:
    static constexpr std::size_t lastLineRoom = 512;

    bool isOpen() const;
    uint64_t written() const { return viewStart_ + static_cast<uint64_t>(at_ - view_); }
    bool extendTo(uint64_t size);
    bool map(uint64_t start, uint64_t size, uint64_t written);
    void unmap();

#ifdef _WIN32
    void* file_ = nullptr;
#else
    int file_ = -1;
#endif
    // The mapped part of the file, [viewStart_, viewEnd_), at view_; with no
    // view, every pointer is at `none_`, a room of nothing past what is written.
    char* view_ = none_;
    char* at_ = none_;     // the end of the last text written
    char* limit_ = none_;  // the end of the room, lastLineRoom before the view's
    char none_[1] = {};
    uint64_t viewStart_ = 0;
    uint64_t viewEnd_ = 0;
    uint64_t viewGrowth_ = 0;  // the size of the last view
    uint64_t extent_ = 0;      // the file's size, padding included
    std::string error_;
};

// One line put together straight in the recording's file, past what is
// written: each piece goes in with a plain copy once the room is checked,
// and the file is asked for more only when a line outgrows its view. The
// line counts as written only when it is ended, whole.
class RecordingLine {
public:
    explicit RecordingLine(RecordingFile& file)
        : file_(file), start_(file.unwritten()), at_(start_), end_(file.roomEnd()) {}
    void append(const char* text, std::size_t size) {
        if (size > static_cast<std::size_t>(end_ - at_) && !more(size)) return;
        std::memcpy(at_, text, size);
        at_ += size;
    }
    RecordingLine& operator+=(std::string_view text) {
        append(text.data(), text.size());
        return *this;
    }
    RecordingLine& operator+=(char c) {
        if (at_ != end_ || more(1)) *at_++ = c;
        return *this;
    }
    // A number in decimal, with one room check.
    void number(int64_t number) {
        if (char* digits = room(longestNumber)) at_ = decimal(digits, number);
    }
    // Numbers each followed by a blank, with one room check for them all.
    template <std::size_t count>
    void numbers(const int32_t (&numbers)[count]) {
        char* digits = room(count * (longestNumber + 1));
        if (!digits) return;
        for (const int32_t number : numbers) {
            digits = decimal(digits, number);
            *digits++ = ' ';
        }
        at_ = digits;
    }
    static constexpr std::size_t longestNumber = 20;  // -9223372036854775808
    // Writes `number` in decimal at `digits`, returning the end: one below
    // 100 (a database, a tick's timer, most devices) with a store or two.
    static char* decimal(char* digits, int64_t number);
    // Room for `size` bytes to be written at once, then told with wrote();
    // null when the file gave none.
    char* room(std::size_t size) {
        if (size > static_cast<std::size_t>(end_ - at_) && !more(size)) return nullptr;
        return at_;
    }
    void wrote(std::size_t size) { at_ += size; }
    // The room there is now, without asking the file for more.
    std::span<char> spare() { return {at_, static_cast<std::size_t>(end_ - at_)}; }
    // Drops what the line holds, to begin it again.
    void clear() { at_ = start_; }
    // Ends the line with its line break; false when the file gave no room.
    bool end() {
        *this += '\n';
        if (failed_) return false;
        file_.wrote(at_);
        return true;
    }

private:
    bool more(std::size_t size);

    RecordingFile& file_;
    char* start_;
    char* at_;
    char* end_;
    bool failed_ = false;
};

// The exact clock of the recording's time lines: the system's monotonic
// clock, in nanoseconds. Where the system keeps its time by the processor's
// counter itself (Linux's "tsc" clock source, which the system gives up should
// the counters stop being one steady count on every processor), the counter is
// read instead, at a third of the cost, and scaled by its rate against the
// system's clock: that rate is measured over the first millisecond (a
// start-up's burst of messages is read on the counter almost from its start),
// then over twice as long each time up to every second, each time from where
// the system's clock is then, so the clock keeps to the system's within a
// microsecond and never goes back.
class ExactClock {
public:
    static constexpr int64_t second = 1000000000;

    ExactClock();
    int64_t now();
    // Whether the processor's counter is read (else the system's clock).
    bool counted() const { return counted_; }

    // A time `span` nanoseconds (at most a second) past the last one now()
    // gave, which reached() looks for at a fraction of now()'s cost: where
    // the counter is read, as the count it comes at by the counter's rate.
    struct Mark {
        int64_t time;
        uint64_t count;  // 0 where the counter is not read, or its rate not measured yet
    };
    Mark after(int64_t span) const;
    // Whether the clock may have come to the mark, for now() to tell: by one
    // reading of the counter, within its rate's error; else once the
    // system's ticking clock, which is behind the exact one by up to a tick
    // (1 to 4 ms on Linux), has come to it.
    bool reached(const Mark& mark) const {
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
        if (mark.count != 0) return __rdtsc() >= mark.count;
#endif
        return tickingClock() >= mark.time;
    }

private:
    static int64_t tickingClock();
    int64_t measured();

    bool counted_ = false;
    uint64_t anchorCount_ = 0;  // the counter, and the system's clock, when last measured
    int64_t anchorTime_ = 0;
    double perCount_ = 0;         // nanoseconds a count; 0 until first measured
    int64_t interval_ = 1000000;  // from one measurement to the next: 1 ms, doubling to 1 s
    uint64_t measureAfter_ = 0;   // counts past the anchor when it is measured again
    int64_t last_ = 0;            // the last time given
    uint64_t read_ = 0;           // the counter as it was read for it
};

// Writes the recording, each line put together straight in the file's
// mapping: none is held back in the process, so a crash of the script loses
// nothing written before it. The host's replies and the commands it is
// carrying out are kept in tables that keep their room, so that a message
// costs the host no allocation and no call into the system once the session
// is under way.
class Recorder {
public:
    explicit Recorder(std::string path);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // What the script is given before it runs: its file, the environment
    // and the configuration files, then its path text.
    void start(const std::string& script, const std::string& tap);
    void load(const char* path);
    // One message from the host, before the script sees it; its result.
    // A nested one returns into the command it came inside, not to the host.
    void message(void* data, int32_t type);
    void messageResult(int32_t type, const char* result, bool nested) {
        // Most messages answer null and leave no reply kept: nothing to write.
        if (type == ulvo_parent || result || (!nested && outstandingCount_ > 0))
            return resultWritten(type, result, nested);
    }
    // One command from the script, as the host starts on it; once the host
    // has carried it out, the command with its result; a hand-back.
    void commandSent(const char* text) {
        if (carried_ == inCommand_.size()) inCommand_.emplace_back();
        Carried& carried = inCommand_[carried_++];
        carried.command = text;
        carried.written = false;
    }
    void command(const char* text, const char* result);
    // A message the host delivers while it carries out a command, before
    // and after the script has it.
    void nestedMessage();
    void nestedEnd();
    void scriptRelease(const char* reply);
    void otherFromScript(int32_t type);
    void destroy();
    void destroyed();
    // The script has returned to the host: notes the replies it kept.
    void returned();
    void comment(std::string_view text);
    // Whether the recording is still written; once given up, it stays so.
    bool writing() const { return !failed_; }

private:
    // A line: begun, added to, then ended, which writes it.
    RecordingLine begin(std::string_view first) {
        RecordingLine line(file_);
        line += first;
        return line;
    }
    void end(RecordingLine& line) {
        if (!line.end()) fail(file_.error());
    }
    void line(std::string_view text);
    void resultWritten(int32_t type, const char* result, bool nested);
    void commandLine(const char* command);
    void replyLine(std::string_view command, ReplyRule rule, const char* result);
    void keep(const void* reply, std::string_view command);
    void stamp();
    void configuration(const char* root, const char* system);
    void fail(const std::string& what);

    // A reply of the host's that the script has not handed back yet.
    struct Kept {
        const void* reply;
        std::string command;
    };
    // A command the host is carrying out, and whether it is written
    // already (as a message came inside it). Until then its text is the
    // script's, unchanged while the host has it; from then on the script may
    // have put other commands in its room, and the copy stands for it.
    struct Carried {
        const char* command;
        std::string copy;
        bool written;
    };

    // What every message and command looks at comes first, together: the
    // host's own work between two of them leaves little of the tap in the
    // processor's caches.
    RecordingFile file_;
    bool failed_ = false;
    std::size_t carried_ = 0;
    std::size_t outstandingCount_ = 0;
    ExactClock clock_;
    int64_t started_;  // on clock_
    // A millisecond past the last "# at" line: a command from then on is timed.
    ExactClock::Mark timeAgain_{};
    std::vector<Carried> inCommand_;  // the latest last; the first `carried_` are live
    std::vector<Kept> outstanding_;   // in the order handed out; the first `outstandingCount_` are live
    std::map<const void*, int> parentReplies_;  // parent replies the host holds -> their number
    int parentRepliesGiven_ = 0;
    std::string path_;
};

// The host the real script sees: forwards to the real host.
class TapHost final : public ulvo_client_callback {
public:
    TapHost(ulvo_client_callback* host, Recorder& recorder) : host_(host), recorder_(recorder) {}
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override;
#endif
    char* ULVO_THISCALL callback(void* data, int32_t type) override;
    // Whether the host is carrying out one of the script's commands now.
    bool inCommand() const { return commands_ > 0; }

private:
    ulvo_client_callback* host_;
    Recorder& recorder_;
    int commands_ = 0;
};

// The script the host sees: forwards to the real script.
class TapScript final : public ulvo_client_callback {
public:
    // Loads the real script for `host`; null when it cannot be loaded or
    // does not start, as a script that fails to start.
    static TapScript* create(ulvo_client_callback* host, const char* path) noexcept;
    ~TapScript();
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override;
#endif
    char* ULVO_THISCALL callback(void* data, int32_t type) override;

private:
    TapScript(std::unique_ptr<ScriptLibrary> library, ulvo_client_callback* host,
              const std::string& recording);

    std::unique_ptr<ScriptLibrary> library_;  // closed last, once its script is gone
    Recorder recorder_;
    TapHost tapHost_;
    ulvo_client_callback* script_ = nullptr;
};

// Writes one line to the debugger output, prefixed "ulvo-tap: ".
void tapSays(const std::string& text);
