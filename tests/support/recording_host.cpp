// The recording test host and the script driver.
#include "support/recording_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// What a reply is looked up by: the command's word and its fields as read.
std::vector<std::string> replyKey(const HostCommandText& command) {
    // The strings are copied and compared as text, so this key must match what the answer
    // functions build: {"RN", "31", "1", "6"} is not matched by a field read as "06". The form
    // must be set, so call this only after readHostCommand has succeeded.
    std::vector<std::string> key{std::string(command.form->word)};
    for (std::size_t at = 0; at < command.count; ++at) key.emplace_back(command.fields[at].text);
    return key;
}

}  // namespace

RecordingHost::RecordingHost() = default;

RecordingHost::~RecordingHost() = default;

#if ULVO_MICROSOFT_LAYOUT
void* ULVO_THISCALL RecordingHost::destroy(unsigned flags) { return ulvo_destroy_object(this, flags); }
#endif

char* ULVO_THISCALL RecordingHost::callback(void* data, int32_t type) {
    // Releases come before the null check below because a null release is a legitimate message,
    // while a null command is a violation.
    if (type == ulvo_release) {
        receiveRelease(static_cast<char*>(data));
        return nullptr;
    }
    if (type != ulvo_command) {
        violations_.push_back("message of type " + std::to_string(type) + " sent to the host");
        return nullptr;
    }
    if (!data) {
        violations_.push_back("a null command text");
        return nullptr;
    }
    // The text is copied at once, since a script may build its next command in the same buffer.
    const std::string command(static_cast<const char*>(data));
    // Checking before setting lets the first "AS" pass, but reports a second one in the same
    // operation.
    if (closed_) violations_.push_back("command after \"AS\": " + command);
    if (command == "AS") closed_ = true;
    // Recording comes before parsing, so a malformed command also appears in commands().
    commands_.push_back(command);

    HostCommandText read;
    std::string problem;
    if (!readHostCommand(command, read, problem)) {
        violations_.push_back("malformed command \"" + command + "\": " + problem);
        // An exact answer works even for text that cannot be parsed. It is kept rather than handed
        // out, so a script that releases it breaks a rule.
        if (const auto exact = exact_.find(command); exact != exact_.end())
            return keep(command, exact->second);
        return nullptr;
    }
    const std::optional<std::string> reply = replyFor(command, read);
    // The form decides who owns the result. Text replies go through the ledger and must come back;
    // with textAlways even a null is owed. Status results, and answers set for commands without a
    // reply, stay with the host.
    switch (read.form->reply) {
        case ReplyRule::text:
        case ReplyRule::textAlways:
            if (reply) return handedOut_.handOut(*reply, command);
            if (read.form->reply == ReplyRule::textAlways) handedOut_.oweNull();
            return nullptr;
        case ReplyRule::status:
            // An answer set by the test wins over panelsSucceed_, so one command can be given its
            // own result while the others follow the general setting.
            if (reply) return keep(command, *reply);
            return panelsSucceed_ ? keep(command, "OK") : nullptr;
        case ReplyRule::none:
            break;
    }
    if (reply) return keep(command, *reply);
    return nullptr;
}

void RecordingHost::answerDevice(const std::string& name, const std::string& reply) {
    replies_[{"SD", name}] = reply;
}

// Numbers become decimal text because the lookup compares fields as text. An answer stays for
// repeated commands, and setting the same key again replaces it.
void RecordingHost::answerName(int32_t device, int32_t database, int64_t index, const std::string& reply) {
    replies_[{"RN", std::to_string(device), std::to_string(database), std::to_string(index)}] = reply;
}

void RecordingHost::answerProperty(const std::string& panel, const std::string& control,
                                   const std::string& property, const std::string& reply) {
    replies_[{"TG", panel, control, property}] = reply;
}

void RecordingHost::answerControls(const std::string& panel, const std::string& prefix,
                                   const std::string& reply) {
    replies_[{"XI", panel, prefix}] = reply;
}

void RecordingHost::answerCommand(const std::string& command, const std::string& reply) {
    exact_[command] = reply;
}

void RecordingHost::panelCommandsSucceed(bool succeed) { panelsSucceed_ = succeed; }

std::vector<std::string> RecordingHost::take() { return std::exchange(commands_, {}); }

void RecordingHost::beginOperation() {
    // What the script did between operations (its construction by a test,
    // a command called directly) must be settled before the next one.
    settle();
    // Only the outermost operation resets this, so a message delivered inside another does not
    // forget an "AS" already received.
    if (depth_ == 0) closed_ = false;
    ++depth_;
}

void RecordingHost::endOperation() {
    // The depth must drop first, because settle does nothing while an operation runs. Going from 2
    // to 1 leaves the outer operation's replies outstanding; going from 1 to 0 reports those not
    // returned.
    if (depth_ > 0) --depth_;
    settle();
    // "AS" ends one script; another may be created on this host afterwards.
    if (depth_ == 0) closed_ = false;
}

// No value means a null result, whereas an empty string is still a reply.
std::optional<std::string> RecordingHost::replyFor(const std::string& command,
                                                   const HostCommandText& read) const {
    if (const auto exact = exact_.find(command); exact != exact_.end()) return exact->second;
    if (const auto table = replies_.find(replyKey(read)); table != replies_.end()) return table->second;
    return std::nullopt;
}

char* RecordingHost::keep(const std::string& command, const std::string& text) {
    auto buffer = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
    // The address is read before the move empties `buffer`. It is also the key by which
    // receiveRelease recognises a kept result, and each call makes a new one even for the same
    // command.
    char* result = buffer.get();
    kept_[result] = {std::move(buffer), command};
    return result;
}

// Null goes on to the ledger too, since that is where owed nulls are counted. Kept results are
// searched only when the ledger does not know the pointer, and they are not freed here.
void RecordingHost::receiveRelease(char* reply) {
    ++releases_;
    if (!reply) ++nullReleases_;
    switch (handedOut_.handBack(reply)) {
        case ReplyLedger::Back::taken:
            return;
        case ReplyLedger::Back::again:
            violations_.push_back("reply to \"" + handedOut_.commandOf(reply) + "\" handed back twice");
            return;
        case ReplyLedger::Back::late:
            violations_.push_back("reply to \"" + handedOut_.commandOf(reply) +
                                  "\" handed back after its operation");
            return;
        case ReplyLedger::Back::never:
            break;
    }
    if (const auto result = kept_.find(reply); result != kept_.end()) {
        violations_.push_back("result of \"" + result->second.second + "\" handed back, but it has no reply");
        return;
    }
    violations_.push_back("handed back a pointer that was never a reply");
}

// This is const because violations() calls it, which is why the ledger and the list of violations
// are mutable. During an operation it returns at once, so violations() then leaves outstanding
// replies unreported.
void RecordingHost::settle() const {
    if (depth_ != 0) return;
    const int nullsOwed = handedOut_.settle([&](const std::string& command) {
        violations_.push_back("reply to \"" + command + "\" not handed back within its operation");
    });
    for (int owed = 0; owed < nullsOwed; ++owed) violations_.push_back("a null \"RN\" reply not handed back");
}

// A failed load is recorded as a test failure and leaves script_ null, so tests can check
// loaded(). An entry point that returns null adds no failure here; the first message sent through
// raw does.
ScriptUnderTest::ScriptUnderTest(RecordingHost& host, const char* library, const char* path) : host_(host) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(library);
    if (!module) {
        ADD_FAILURE() << "cannot load " << library;
        return;
    }
    // Through the generic function type, which converts to any other without a warning.
    auto entry = reinterpret_cast<ulvo_load_function>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, ulvo_entry_point_name)));
#else
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it. RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded later, which may export the same names.
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        ADD_FAILURE() << "cannot load " << library << ": " << dlerror();
        return;
    }
    auto entry = reinterpret_cast<ulvo_load_function>(dlsym(module, ulvo_entry_point_name));
#endif
    if (!entry) {
        ADD_FAILURE() << library << " does not export " << ulvo_entry_point_name;
        return;
    }
    // Scripts can send commands while they are being created, so loading counts as an operation
    // and its replies must be back when the entry point returns.
    host_.beginOperation();
    script_ = entry(&host_, path);
    host_.endOperation();
}

// This takes ownership: the destructor destroys the script, so the caller must not. The host must
// outlive this object, because destruction uses it too.
ScriptUnderTest::ScriptUnderTest(RecordingHost& host, ulvo_client_callback* script)
    : host_(host), script_(script) {}

ScriptUnderTest::~ScriptUnderTest() { destroy(); }

void ScriptUnderTest::button(const std::string& panel, const std::string& control, const std::string& event) {
    // The host hands the script its events already parsed.
    const EventText parsed(event.c_str());
    // The record borrows the strings and the parsed event, so its pointers hold only until raw
    // returns.
    ButtonRecord record{{0, 0}, panel.c_str(), control.c_str(), &parsed};
    raw(&record, ulvo_button);
}

namespace {

// A revertive record with its information text inline after the numbers, as
// the host lays it out.
class RevertiveBuffer {
public:
    // Storage is counted in int32_t units to align the record, rounding up: 21 bytes need (21 + 3)
    // / 4 = 6 units.
    RevertiveBuffer(int32_t device, int32_t database, int32_t index, int32_t value, const std::string& info)
        : storage_((RevertiveRecord::sizeFor(info.c_str()) + sizeof(int32_t) - 1) / sizeof(int32_t)) {
        auto* record = new (storage_.data()) RevertiveRecord{device, database, index, value, {}};
        // The text is written after the record is constructed, as construction initialises `info`.
        // It is addressed through the storage because it can run past the declared member. record_
        // points into this storage, so a copied buffer would point at the original's.
        std::memcpy(reinterpret_cast<char*>(storage_.data()) + offsetof(RevertiveRecord, info), info.c_str(),
                    info.size() + 1);
        record_ = record;
    }
    RevertiveRecord* record() { return record_; }

private:
    std::vector<int32_t> storage_;
    RevertiveRecord* record_ = nullptr;
};

}  // namespace

void ScriptUnderTest::revertive(int32_t device, int32_t index, int32_t value, const std::string& info) {
    RevertiveBuffer record(device, 0, index, value, info);
    raw(record.record(), ulvo_revertive);
}

void ScriptUnderTest::database(int32_t device, int32_t database, int32_t index, const std::string& text) {
    RevertiveBuffer record(device, database, index, 0, text);
    raw(record.record(), ulvo_database);
}

void ScriptUnderTest::timer(int32_t id) {
    // The id travels as the pointer's value, not as an address, so it must not be dereferenced.
    raw(reinterpret_cast<void*>(static_cast<intptr_t>(id)), ulvo_timer);
}

std::optional<std::string> ScriptUnderTest::parent(const char* text) {
    char* reply = raw(const_cast<char*>(text), ulvo_parent);
    if (!reply) return std::nullopt;
    // The copy must precede the release, after which the script may free the text. The release is
    // an operation of its own, and a null reply is not handed back.
    std::string copy(reply);
    raw(reply, ulvo_release);
    return copy;
}

// The script's own result is not released here; a caller that receives a reply must hand it back.
char* ScriptUnderTest::raw(void* data, int32_t type) {
    if (!script_) {
        ADD_FAILURE() << "no script to deliver message type " << type << " to";
        return nullptr;
    }
    host_.beginOperation();
    char* result = script_->callback(data, type);
    host_.endOperation();
    return result;
}

void ScriptUnderTest::destroy() {
    if (!script_) return;
    host_.beginOperation();
    // script_ is cleared before destruction, so a second destroy, or the destructor after an
    // explicit one, does nothing. Commands sent while the script goes are still checked as one
    // operation.
    ulvo_destroy(std::exchange(script_, nullptr));
    host_.endOperation();
}

const char* kavrinLibrary() { return KAVRIN_LIBRARY; }
