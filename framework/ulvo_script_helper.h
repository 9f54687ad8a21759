// The base class of every panel script.
//
// ulvo_script_helper keeps the host link, turns each host message into a call
// of a typed handler slot, and offers every host command as an operation. A
// script derives from it and supplies the handlers; it never talks to the host
// in any other way.
//
// Threading. The host calls the script on its own thread, one message at a
// time, each to completion: the constructor, then callback() once per
// message, then the destructor. There is no nesting: the host delivers no
// message to the script while one is running, and a handler never calls its
// own script's callback(). A handler reaches the host only through the
// operations below; each waits for the host's result before it returns, and
// the host must accept these calls from inside its own call of the script.
// The script has no threads, locks or timers of its own.
//
// Replies. The host's result to a command is a pointer. For "SD", "RN", "TG"
// and "XI" it is a NUL-terminated text owned by the host, or null: the
// operation copies what it needs and hands the pointer back (message type 5)
// before it returns, so no reply outlives the operation that read it; "RN"
// hands back even a null one. The results of "PS", "PI" and "PR" are only
// tested against null, and those of every other command are ignored; none of
// them is handed back. A script never handles a host reply itself. The
// framework's table of host commands (host_contract.h) states the same for
// each command word.
// The other way, a parent message (type 3) is answered with a new text that
// callback() returns and the host owns until it hands it back with type 5;
// the framework frees it then, and only a text it handed out and has not had
// back yet.
//
// No host. A script made with a null host sends nothing: every operation
// below then does what its comment says under "No host", and the destructor
// sends no "AS".
//
// Texts. Every text argument is a TextView, read during the call only and
// never kept. In a quoted field a single quote of the text's own is sent as a
// grave accent (`), so that no text can close its field early; nothing else
// is escaped. Numbers are sent as plain decimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/event_text.h"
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

// The text of a command built once and kept to be sent as it stands, held
// inline up to a few dozen characters (every such command of the panels), on
// the heap beyond.
class KeptText {
public:
    KeptText() = default;
    explicit KeptText(std::string_view text);
    const char* c_str() const { return long_.empty() ? short_ : long_.c_str(); }
    std::string_view view() const { return {c_str(), size_}; }

private:
    static constexpr std::size_t shortRoom = 64;
    char short_[shortRoom] = {};
    std::size_t size_ = 0;
    std::string long_;  // a text of shortRoom characters or more
};

// A command whose every field is fixed once the script has started (a Take's
// statesheet, a control enabled or disabled, a display blanked): built once
// by the builder every command goes through, with the quotes of its fields
// mended then, and sent as it stands at each use (sendFixed), so that a
// message that sends it pays only for the call. Made by the fixed...()
// operations of ulvo_script_helper; one made by default holds no command and
// sends nothing.
class FixedCommand {
public:
    FixedCommand() = default;
    const char* text() const { return text_.c_str(); }
    bool empty() const { return text_.view().empty(); }

private:
    friend class ulvo_script_helper;
    explicit FixedCommand(std::string_view text) : text_(text) {}
    KeptText text_;
};

// setControlProperty's command for one property of one control, fixed but
// for the value (a display's text): "TP 'property=" and "' 'panel'
// 'control'" built once around the place of the value, so that each use
// writes only the value between them. Made by controlPropertyCommand; one
// made by default sends nothing.
class PropertyCommand {
public:
    PropertyCommand() = default;
    std::string_view head() const { return {text_.c_str(), headSize_}; }  // up to the "="
    std::string_view tail() const {                                       // from the closing quote
        const std::string_view whole = text_.view();
        return {whole.data() + headSize_, whole.size() - headSize_};
    }

private:
    friend class ulvo_script_helper;
    PropertyCommand(std::string_view text, std::size_t headSize) : text_(text), headSize_(headSize) {}
    KeptText text_;
    std::size_t headSize_ = 0;
};

// startTimer's command for one timer and interval, kept ready (a routing
// panel's flash: ET 3 500, and its stop: ET 3). Made by timerCommand, sent
// by setTimer; one made by default sends nothing.
class TimerCommand {
public:
    TimerCommand() = default;

private:
    friend class ulvo_script_helper;
    TimerCommand(int32_t id, int32_t interval, std::string_view text)
        : id_(id), interval_(interval), text_(text) {}
    int32_t id_ = 0;
    int32_t interval_ = 0;
    KeptText text_;
};

// A button event: wraps the host's ButtonRecord for one handler call.
class ButtonNotice {
public:
    explicit ButtonNotice(const ButtonRecord& record) : record_(record) {}
    ulvo_string panel() const;    // panel id text
    int32_t panelNumber() const;  // the panel id text as a number, as ulvo_string's toInt reads it
    ulvo_string control() const;  // control name
    ulvo_string command() const;  // the event's command word
    ulvo_string value() const;    // the event's value (text after the first "=")
    // The control's name as a view of the host's text, for a handler that
    // only compares it: no copy is made.
    std::string_view controlName() const {
        return record_.control ? std::string_view(record_.control) : std::string_view();
    }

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

    // Handler slots, in slot order after callback. A notice and the texts it
    // points at are the host's, valid during the handler only: copy what is
    // kept.
    // A button event (type 2); with alarmInterception set, "ActionAll" of
    // command "alarm" and "AckAll" go to applyAlarmAction instead.
    virtual void onButton(ButtonNotice& notice) = 0;
    // A crosspoint report (type 1): the source now routed to a destination.
    virtual void onRevertive(RevertiveNotice& notice) = 0;
    // A parent message (type 3), parsed. The reply: empty for none (callback
    // then returns null), otherwise a copy goes to the host (see Replies).
    virtual ulvo_string onParent(ParentNotice& notice) = 0;
    // Type 7: a host pointer; the base does nothing with it.
    virtual void onHostValue(HostValueNotice& notice);
    // A tick of the host timer `id` (type 4), started with startTimer.
    virtual void onTimer(int32_t id) = 0;
    // A database entry changed (type 6); the base does nothing with it.
    virtual void onDatabase(RevertiveNotice& notice);

    // ---- Host commands.
    //
    // Every operation below may be called from a handler, from the derived
    // constructor and from the derived destructor: the base sends its closing
    // "AS" only after the derived destructor has run.

    // Shows a panel file, loading it when it is not loaded yet.
    // Sends:   PS 'panel' 'file' ['extra'], the file after scriptPath and "/"
    //          when scriptPath is not empty: PS '1' 'HomePanel.ulvo_ui', or
    //          PS '1' 'p1/HomePanel.ulvo_ui' with the path p1.
    // panel:   the panel id that its events will carry, as decimal text ("1").
    // file:    the panel file's name.
    // extra:   a further field for the host, left out when empty.
    // Returns: whether the host's result was non-null; nothing is handed back.
    // No host: sends nothing, returns true.
    bool showPanel(TextView panel, TextView file, TextView extra);

    // Loads a panel file without showing it.
    // Sends:   PI 'panel' 'file' ['extra'], as showPanel: PI '2' 'PkgXYrouter.ulvo_ui'.
    // Returns, no host: as showPanel.
    bool loadPanel(TextView panel, TextView file, TextView extra);

    // Takes a panel off the screen.
    // Sends:   PR 'panel': PR '4'.
    // Returns, no host: as showPanel.
    bool removePanel(TextView panel);

    // Sets one property of a control.
    // Sends:   TP 'property=value' 'panel' 'control':
    //          TP 'statesheet=ZKSourceSelected' '50' 'Pnl_1'.
    // property: the property's name ("text", "statesheet", "index", "take", ...).
    // value:   its new value; may be empty ("index=" clears nothing; "index=0"
    //          clears a source selection).
    // No host: sends nothing.
    void setControlProperty(TextView property, TextView value, TextView panel, TextView control);

    // Sends a raw property text to a control: the text stands in the field as
    // it is, so it carries its own "=" when it sets a property.
    // Sends:   TP 'text' 'panel' 'control': TP 'button.001=released' '2' 'Pkg_XY_Src_Grp'.
    // No host: sends nothing.
    void setControlText(TextView text, TextView panel, TextView control);

    // Reads one property of a control.
    // Sends:   TG 'panel' 'control' 'property': TG '1' 'alm_1' 'value'.
    // result:  the value: with property "all" the whole reply; otherwise the
    //          text after "=" of a reply "property=value". A reply for another
    //          property gives the empty text and one debugMessage that names
    //          both properties, the reply, the control and the panel.
    // Reply:   handed back within the call when not null. No reply: result is
    //          the empty text.
    // No host: result is the empty text.
    void textGet(TextView property, TextView panel, TextView control, ulvo_string& result);

    // Sets one property of a control from a command kept for it: the text
    // setControlProperty(property, value, panel, control) sends, the value's
    // quotes mended as there.
    // Sends:   TP 'text=Camera 12' '3' 'CurSrcName' from the command for
    //          "text" of CurSrcName on panel 3 and the value Camera 12.
    // No host, or a command made by default: sends nothing.
    void setControlProperty(const PropertyCommand& command, TextView value);
    // The same with a number for the value, in plain decimal: TP 'text=12' '3' 'CurSrcID'.
    void setControlProperty(const PropertyCommand& command, int32_t value);

    // Lets the operator use a control, or keeps them from it.
    // Sends:   CE 'panel' 'control' and CD 'panel' 'control': CD '2' 'Take'.
    // No host: sends nothing.
    void enableControl(TextView panel, TextView control);
    void disableControl(TextView panel, TextView control);

    // Starts (or restarts) the host timer `id`, which then ticks as message
    // type 4 carrying the id every `interval` milliseconds until stopped.
    // Sends:   ET id interval: ET 2 500; an interval of 0 sends stopTimer's text.
    // A timer still running when the derived constructor throws is stopped
    // (ET id) as the constructor unwinds: the host never receives that script,
    // so nothing else would ever stop it.
    // No host: sends nothing.
    void startTimer(int32_t id, int32_t interval);
    // Stops the host timer `id`. Sends: ET id: ET 2. No host: sends nothing.
    void stopTimer(int32_t id);
    // Starts or stops a timer as startTimer does with the id and interval of
    // the command kept for them, sending its text as it stands.
    // No host, or a command made by default: sends nothing.
    void setTimer(const TimerCommand& timer);

    // Asks for revertives (type 1) of destinations first to last of a router.
    // Sends:   RR device first last ['ADD']: RR 3 1 64, or RR 3 1 64 'ADD'.
    // add:     adds this range to the device's registrations instead of
    //          replacing them.
    // first, last: taken in 64 bits, so that a range computed from outside
    //          numbers (base + 7) is sent as the number it is, never wrapped:
    //          RR 43 2147483647 2147483654.
    // No host: sends nothing.
    void watchRouter(int32_t device, int64_t first, int64_t last, bool add = false);
    // Asks for the present source of destinations first to last, delivered as
    // revertives. Sends: RP device first last: RP 3 1 64. No host: sends nothing.
    void pollRouter(int32_t device, int64_t first, int64_t last);
    // Ends every registration of the device. Sends: RU device: RU 3. No host:
    // sends nothing.
    void unwatchRouter(int32_t device);

    // Routes a source to a destination of a router.
    // Sends:   RC device source destination ',levels' final:
    //          RC 12 5 7 ',1,2,3,4' 0; empty levels give RC 12 5 7 ',' 0.
    // levels:  the level list, comma-separated; empty for every level.
    // final:   sent as 1 when set, 0 otherwise.
    // No host: sends nothing.
    void makeRoute(int32_t device, int32_t source, int32_t destination, TextView levels, bool final);

    // Reads one entry of a device's database: on a router database 0 holds
    // source names and 1 destination names.
    // Sends:   RN device database index: RN 12 0 5.
    // index:   taken in 64 bits for the same reason as watchRouter's range.
    // result:  the reply when there is one; left as it was otherwise.
    // Reply:   handed back within the call, even when it is null.
    // No host: sends nothing; result is left as it was.
    void readDatabaseName(int32_t device, int32_t database, int64_t index, ulvo_string& result);

    // Looks an instrument up by name.
    // Sends:   SD 'name': SD 'CTA SDI Router'.
    // device, offset: set to 0 first, each only when given; then to the
    //          numbers at the start of the reply's first and second field, as
    //          atoi reads them (a reply "12 3" gives 12 and 3, "12" gives 12
    //          and 0, one that begins with a blank or a quote gives 0).
    // Returns: whether there was a reply.
    // Reply:   handed back within the call when not null.
    // No host: returns false with the results given set to 0.
    bool lookupDevice(TextView name, int32_t* device, int32_t* offset = nullptr);

    // Lists the controls of a panel whose names begin with a prefix.
    // Sends:   XI 'panel' 'prefix': XI '1' 'alm_'.
    // Returns: the reply split at ",": a list the caller owns; empty when
    //          there is no reply.
    // Reply:   handed back within the call when not null.
    // No host: returns an empty list.
    ulvo_stringlist findControls(TextView panel, TextView prefix);

    // Reads the size of a device's database from its configuration file:
    // key "DatabaseSize_<database>" of section "Database" in
    // <QV_ROOT>\<QV_SYSTEM>\config\system\dev_<device, 3 digits or more>.ini.
    // Sends:   nothing; needs no host.
    // Returns: the number at the start of the value, as atoi reads it; 0 when
    //          either variable is unset, the path is longer than 259
    //          characters, or the file, section, key or number is missing.
    int32_t readDatabaseSize(int32_t device, int32_t database);

    // ---- Commands kept ready.
    //
    // Each builds now the text that the operation of the same name would send
    // with these arguments, for a panel to keep and send later as often as it
    // needs, unchanged: for the commands whose every field is fixed once the
    // panel has started. Sends nothing; needs no host.
    FixedCommand fixedControlProperty(TextView property, TextView value, TextView panel,
                                      TextView control) const;
    FixedCommand fixedControlText(TextView text, TextView panel, TextView control) const;
    FixedCommand fixedEnableControl(TextView panel, TextView control) const;
    FixedCommand fixedDisableControl(TextView panel, TextView control) const;
    // The command of setControlProperty for one property of one control, but
    // for its value.
    PropertyCommand controlPropertyCommand(TextView property, TextView panel, TextView control) const;
    // The command of startTimer(id, interval), for setTimer.
    TimerCommand timerCommand(int32_t id, int32_t interval) const;

    // Sends a command kept ready, as it stands; the host's result is ignored,
    // as for the operation that would have built it.
    // No host, or a command made by default: sends nothing.
    void sendFixed(const FixedCommand& command);

    // Writes one line on the debugger output: the format with its markers %1
    // to %9 filled by a1 to a9 in one pass (a marker inside an inserted text is
    // not filled again). A caller with fewer values passes "" for the rest.
    // Sends:   nothing; needs no host.
    void debugMessage(TextView format, TextView a1, TextView a2, TextView a3, TextView a4, TextView a5,
                      TextView a6, TextView a7, TextView a8, TextView a9);

    // The alarm handling for scripts whose panel 1 carries "alm_" controls:
    // lists them (findControls), sets "alarm=<action>" on each, and sets
    // "value" to the level the action names: "ack" acknowledges (level 4,
    // only where the control's value, read with textGet, is not 0 or 2 to
    // 5), a single character is a level of its own, anything else only marks
    // the controls. The dispatcher calls it for "ActionAll" and "AckAll" when
    // alarmInterception is set.
    // No host: sends nothing.
    void applyAlarmAction(TextView action);

protected:
    ulvo_client_callback* const host;  // where every command goes; may be null
    ulvo_string scriptPath;            // folder prefix of panel files
    bool alarmInterception = false;    // route "ActionAll" and "AckAll" to applyAlarmAction

private:
    // Sends one command; returns the host's result.
    char* send(const char* command);
    // Hands a reply back to the host for release.
    void release(char* reply);
    // Keeps the list of running timers as startTimer(id, interval) leaves it.
    void noteTimer(int32_t id, int32_t interval);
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
    struct Reply {
        char* text;
        bool kept;  // of replyRoom characters: kept for the next reply once handed back
    };
    std::vector<Reply> handedOut_;
    // Replies handed back, kept to be handed out again (at most keptReplies),
    // so that a parent's steady questions take no allocation.
    static constexpr std::size_t replyRoom = 64;
    static constexpr std::size_t keptReplies = 4;
    std::vector<char*> spareReplies_;
    std::vector<char> parentText_;  // the parent message being answered, split in place
    bool parentTextBusy_ = false;   // ... while it is answered
    // Exceptions in flight when the script was created: more of them at its
    // destruction mean its constructor threw.
    int exceptionsAtCreation_;
    // The ids of the host timers started and not stopped since, in the order
    // started.
    std::vector<int32_t> runningTimers_;
};
