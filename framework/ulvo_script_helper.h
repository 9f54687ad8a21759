// The base class of every panel script.
//
// ulvo_script_helper keeps the host link, turns each host message into a call
// of a typed handler slot, and offers every host command as an operation. A
// script derives from it and supplies the handlers; it never talks to the host
// in any other way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ulvo_client_callback.h"
#include "platform/ulvo_platform.h"

// The framework's identification text, kept in the binary for `strings`.
extern "C" const char ulvo_script_helper_signature[];

// A text handed to a host command: a view of the caller's characters, read
// during the call only. Any text makes one (a literal, a ulvo_string, a
// std::string or a view, a null pointer held in a variable reading as the
// empty text); a literal 0 or nullptr does not compile, so that a number
// passed where a text belongs cannot silently send an empty field.
class TextView {
public:
    constexpr TextView(std::string_view text) : text_(text) {}
    constexpr TextView(const char* text) : text_(text ? std::string_view(text) : std::string_view()) {}
    TextView(const ulvo_string& text) : text_(text.view()) {}
    TextView(const std::string& text) : text_(text) {}
    TextView(std::nullptr_t) = delete;
    TextView(int) = delete;

    constexpr std::string_view view() const { return text_; }
    constexpr bool empty() const { return text_.empty(); }

private:
    std::string_view text_;
};

// A button event: wraps the host's ButtonRecord for one handler call.
class ButtonNotice {
public:
    explicit ButtonNotice(const ButtonRecord& record) : record_(record) {}
    ulvo_string panel() const;    // panel id text
    ulvo_string control() const;  // control name
    ulvo_string command() const;  // the event's command word
    ulvo_string value() const;    // the event's value (text after the first "=")

private:
    const ButtonRecord& record_;
};

// A crosspoint report (type 1) or a database change (type 6).
class RevertiveNotice {
public:
    explicit RevertiveNotice(const RevertiveRecord& record) : record_(record) {}
    int32_t device() const { return record_.device; }
    int32_t database() const { return record_.database; }
    int32_t index() const { return record_.index; }
    int32_t value() const { return record_.value; }
    ulvo_string info() const { return ulvo_string(record_.infoText()); }
    const char* infoText() const { return record_.infoText(); }  // valid during the handler only

private:
    const RevertiveRecord& record_;
};

// A parent message, parsed by the dispatcher.
class ParentNotice {
public:
    explicit ParentNotice(const EventText& event) : event_(event) {}
    ulvo_string command() const { return ulvo_string(event_.command); }
    ulvo_string value() const { return ulvo_string(event_.value); }

private:
    const EventText& event_;
};

// Message type 7: a host pointer that scripts do not read.
class HostValueNotice {
public:
    explicit HostValueNotice(void* data) : data_(data) {}
    void* data() const { return data_; }

private:
    void* data_;
};

// Splits a host reply into at most 32 fields: blanks separate fields outside
// quotes (several count as one), a quoted text is one field with its blanks,
// '' is an empty field, and a field ends where a quote opens or closes.
class decodeULVOString {
public:
    static constexpr int maxFields = 32;
    decodeULVOString(const char* reply, char quote);
    decodeULVOString(const decodeULVOString&) = delete;
    decodeULVOString& operator=(const decodeULVOString&) = delete;
    virtual ~decodeULVOString();

    const char* fields[maxFields];  // each points at one shared empty text until filled
    int32_t count = 0;              // number of fields found, 0 to 32
    char* buffer = nullptr;         // the reply's copy, cut by NULs; null for a null or empty reply
    char quote;
};

class ulvo_script_helper : public ulvo_client_callback {
public:
    ulvo_script_helper(ulvo_client_callback* host, const char* path);
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override;
#endif
    // The dispatcher: one host message to one handler. Never throws.
    char* ULVO_THISCALL callback(void* data, int32_t type) override;
    // Sends "AS" when there is a host; runs after the derived destructor.
    virtual ~ulvo_script_helper();

    ulvo_script_helper(const ulvo_script_helper&) = delete;
    ulvo_script_helper& operator=(const ulvo_script_helper&) = delete;

    // Handler slots, in slot order after callback.
    virtual void onButton(ButtonNotice& notice) = 0;
    virtual void onRevertive(RevertiveNotice& notice) = 0;
    virtual ulvo_string onParent(ParentNotice& notice) = 0;  // empty: no reply
    virtual void onHostValue(HostValueNotice& notice);       // does nothing
    virtual void onTimer(int32_t id) = 0;
    virtual void onDatabase(RevertiveNotice& notice);  // does nothing

    // Host commands. Each sends nothing when there is no host. A single quote
    // inside a text that goes into a quoted field is sent as a grave accent,
    // so that no text can close its field early.
    bool showPanel(TextView panel, TextView file, TextView extra);
    bool loadPanel(TextView panel, TextView file, TextView extra);
    bool removePanel(TextView panel);
    void setControlProperty(TextView property, TextView value, TextView panel, TextView control);
    void setControlText(TextView text, TextView panel, TextView control);
    void textGet(TextView property, TextView panel, TextView control, ulvo_string& result);
    void enableControl(TextView panel, TextView control);
    void disableControl(TextView panel, TextView control);
    void startTimer(int32_t id, int32_t interval);
    void stopTimer(int32_t id);
    // Index ranges are taken in 64 bits so that a range computed from outside
    // numbers (base + 7) is sent as the number it is, never wrapped.
    void watchRouter(int32_t device, int64_t first, int64_t last, bool add = false);
    void pollRouter(int32_t device, int64_t first, int64_t last);
    void unwatchRouter(int32_t device);
    void makeRoute(int32_t device, int32_t source, int32_t destination, TextView levels, bool final);
    // The index is taken in 64 bits for the same reason (lineIndex + N - 1).
    void readDatabaseName(int32_t device, int32_t database, int64_t index, ulvo_string& result);
    bool lookupDevice(TextView name, int32_t* device, int32_t* offset = nullptr);
    ulvo_stringlist findControls(TextView panel, TextView prefix);
    int32_t readDatabaseSize(int32_t device, int32_t database);
    void debugMessage(TextView format, TextView a1, TextView a2, TextView a3, TextView a4, TextView a5,
                      TextView a6, TextView a7, TextView a8, TextView a9);

    // Alarm handling for panels whose panel 1 carries "alm_" controls.
    void applyAlarmAction(const ulvo_string& action);

protected:
    ulvo_client_callback* const host;  // where every command goes; may be null
    ulvo_string scriptPath;            // folder prefix of panel files
    bool alarmInterception = false;    // route "ActionAll" and "AckAll" to applyAlarmAction

private:
    // Sends one command; returns the host's result.
    char* send(const char* command);
    // Hands a reply back to the host for release.
    void release(char* reply);
    char* dispatch(void* data, int32_t type);
    // Writes on the debugger output that the handler of message `type` threw
    // `what` (null: something other than a std::exception).
    void reportHandlerFailure(int32_t type, const char* what) noexcept;
    // A button event: to the alarm handling when it is on and the button is
    // one of its two, otherwise to onButton.
    void onButtonEvent(ButtonNotice& notice);
    // Type 3: the reply of onParent as a new text, or null when it is empty.
    char* answerParent(const char* text);
    // Type 5: frees a reply of answerParent that is still handed out.
    void freeReply(char* reply);

    // Replies to parent messages that the host has not handed back yet. Only
    // these are ever freed on type 5.
    std::vector<char*> handedOut_;
    // Exceptions in flight when the script was created: more of them at its
    // destruction mean its constructor threw.
    int exceptionsAtCreation_;
};
