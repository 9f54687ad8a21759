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
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/ulvo_client_callback.h"
#include "platform/os/script_library.h"

// Where the tap finds the real script and puts the recording.
struct TapPlaces {
    std::string tap;        // the tap's own file
    std::string script;     // the real script: ULVO_TAP_SCRIPT, or the tap's name with ".real"
    std::string recording;  // ULVO_TAP_LOG, or beside the tap, named by date and time
};
TapPlaces tapPlaces();

// Writes the recording: buffered in memory, and handed to the system before
// every call into the real script and whenever the host gets control back,
// so that what happened up to a crash of the script is on disk.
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
    void messageResult(int32_t type, const char* result, bool nested);
    // One command from the script, as the host starts on it; once the host
    // has carried it out, the command with its result; a hand-back.
    void commandSent(const char* text);
    void command(const char* text, const char* result);
    // A message the host delivers while it carries out a command, before
    // and after the script has it.
    void nestedMessage();
    void nestedEnd();
    void scriptRelease(const char* reply);
    void otherFromScript(int32_t type);
    void destroy();
    void destroyed();
    // The script has returned to the host: notes the replies it kept, flushes.
    void returned();
    void comment(const std::string& text);
    // Hands what is buffered to the system.
    void flush();
    // Whether the recording is still written; once given up, it stays so.
    bool writing() const { return !failed_; }

private:
    void line(const std::string& text);
    void commandLine(const char* command);
    void stamp();
    void configuration(const char* root, const char* system);
    void fail(const std::string& what);

    std::string path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::string buffer_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point stamped_;  // of the last "# at" line
    std::map<const void*, int> parentReplies_;       // parent replies the host holds -> their number
    int parentRepliesGiven_ = 0;
    std::map<const void*, std::string> outstanding_;  // host replies not handed back -> their command
    // The commands the host is carrying out, the latest last, and whether
    // each is written already (as a message came inside it).
    std::vector<std::pair<std::string, bool>> inCommand_;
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
