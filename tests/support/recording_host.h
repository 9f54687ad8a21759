// A host for tests: records every command a script sends, answers the reading
// commands from tables, and checks the release rules of replies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/event_text.h"
#include "framework/host_contract.h"
#include "framework/reply_ledger.h"
#include "framework/ulvo_client_callback.h"

class RecordingHost : public ulvo_client_callback {
public:
    RecordingHost();
    // Virtual of its own: under the Microsoft layout the interface has no
    // virtual destructor, only the deleting one in slot 0.
    virtual ~RecordingHost();
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override;
#endif
    char* ULVO_THISCALL callback(void* data, int32_t type) override;

    // Replies to the reading commands, by the fields of the command as the
    // host reads them. A command without an entry gets null.
    void answerDevice(const std::string& name, const std::string& reply);  // SD instrument
    void answerName(int32_t device, int32_t database, int64_t index,       // RN device database index
                    const std::string& reply);
    void answerProperty(const std::string& panel, const std::string& control,  // TG panel control property
                        const std::string& property, const std::string& reply);
    void answerControls(const std::string& panel, const std::string& prefix,  // XI panel prefix
                        const std::string& reply);
    // Any exact command text answered with `reply`, checked before the tables.
    void answerCommand(const std::string& command, const std::string& reply);
    // Whether "PS", "PI", "PR" get a non-null result (they do by default).
    void panelCommandsSucceed(bool succeed);

    // Every command received (type 0), in order.
    const std::vector<std::string>& commands() const { return commands_; }
    // The commands received since the last call, and forgets them.
    std::vector<std::string> take();
    void clear() { commands_.clear(); }

    // Host contract violations seen so far: a command text that the table of
    // host commands does not read as well formed, a reply handed back twice, one
    // not handed back before the script's operation returned (between
    // operations every reply must be back), a null "RN" reply not handed
    // back, a pointer that was never a reply, a non-null release of the
    // result of a command that has no reply, a command after "AS" in the
    // operation that sent it, a message type a script never sends. Empty
    // when the script kept every rule.
    const std::vector<std::string>& violations() const {
        settle();
        return violations_;
    }
    // Number of type 5 messages received, null ones included.
    int releases() const { return releases_; }
    int nullReleases() const { return nullReleases_; }

    // Called by ScriptUnderTest around each message it delivers: replies
    // handed out inside must all be back at the end.
    void beginOperation();
    void endOperation();

private:
    std::optional<std::string> replyFor(const std::string& command, const HostCommandText& read) const;
    // The result of a command whose result is never handed back.
    char* keep(const std::string& command, const std::string& text);
    void receiveRelease(char* reply);
    // Every reply still outstanding, and every null "RN" reply not handed
    // back, is a violation once no operation is running.
    void settle() const;

    std::vector<std::string> commands_;
    mutable std::vector<std::string> violations_;
    std::map<std::string, std::string> exact_;
    std::map<std::vector<std::string>, std::string> replies_;
    // Every reply stays allocated until the host goes, so that a pointer
    // handed back twice is still recognised; a released one is overwritten
    // so that a script still reading it sees rubbish.
    mutable ReplyLedger handedOut_{true};
    // The results kept, with the command each answers.
    std::map<const char*, std::pair<std::unique_ptr<char[]>, std::string>> kept_;
    bool panelsSucceed_ = true;
    bool closed_ = false;  // "AS" was received in the running operation
    int releases_ = 0;
    int nullReleases_ = 0;
    int depth_ = 0;
};

// A script loaded through its exported entry point and driven as a host
// would: one message at a time, records built as the host builds them.
class ScriptUnderTest {
public:
    // Loads the shared library at `library` (dlopen) and calls its entry point
    // with `host` and `path`. The library stays loaded for the process.
    ScriptUnderTest(RecordingHost& host, const char* library, const char* path = "");
    // Wraps a script object created some other way (a test's own subclass).
    ScriptUnderTest(RecordingHost& host, ulvo_client_callback* script);
    ~ScriptUnderTest();  // destroys the script if still alive

    ulvo_client_callback* script() const { return script_; }
    bool loaded() const { return script_ != nullptr; }

    void button(const std::string& panel, const std::string& control, const std::string& event);
    void revertive(int32_t device, int32_t index, int32_t value, const std::string& info = "");
    void database(int32_t device, int32_t database, int32_t index, const std::string& text);
    void timer(int32_t id);
    // A parent message; returns the reply (nullopt for null) and hands it
    // back with type 5, as the host does.
    std::optional<std::string> parent(const char* text);
    // Any message type with any data; returns the script's result as is.
    char* raw(void* data, int32_t type);
    void destroy();

private:
    RecordingHost& host_;
    ulvo_client_callback* script_ = nullptr;
};

// Path of the real libkavrin shared library, set by the build.
const char* kavrinLibrary();
