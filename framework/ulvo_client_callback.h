// The binary contract between a host panel application and a panel script.
//
// Both sides implement ulvo_client_callback: the host hands the script a
// pointer to its own object at creation and gets back a pointer to the
// script's. Every message in either direction is one call of callback() with
// a data pointer and a message type. The records that arrive with messages
// are plain structs laid out exactly as the host builds them; the offsets of
// the 32-bit build are checked below.
//
// This header is all a host needs: it declares the interface, the message
// types, the records and the entry point, and nothing of any script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(_WIN32) && defined(__GNUC__)
// A Windows host is built with the Microsoft C++ ABI: a virtual destructor is
// ONE vtable slot (the scalar deleting destructor, taking a flags word whose
// bit 0 means "free the memory") and member functions are __thiscall. GCC's
// own ABI would give the destructor two slots and put callback() in slot 2,
// where a real host calling slot 1 would run the deleting destructor instead.
#define ULVO_MICROSOFT_LAYOUT 1
#define ULVO_THISCALL __thiscall
#else
#define ULVO_MICROSOFT_LAYOUT 0
#define ULVO_THISCALL
#endif

#if defined(_WIN32)
#define ULVO_EXPORT extern "C" __declspec(dllexport)
#else
#define ULVO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Message types: the second argument of callback().
enum ulvo_message : int32_t {
    ulvo_command = 0,     // script to host: NUL-terminated command text, valid during the call
    ulvo_revertive = 1,   // host to script: RevertiveRecord of a crosspoint report
    ulvo_button = 2,      // host to script: ButtonRecord
    ulvo_parent = 3,      // host to script: parent message text; result is a new reply text or null
    ulvo_timer = 4,       // host to script: the timer id itself, carried in the pointer value
    ulvo_release = 5,     // both ways: a text the receiver handed out earlier, or null
    ulvo_database = 6,    // host to script: RevertiveRecord of a database change
    ulvo_host_value = 7,  // host to script: a host pointer that scripts do not read
};

class ulvo_client_callback {
public:
#if ULVO_MICROSOFT_LAYOUT
    // Slot 0: destroys the object; frees its memory when bit 0 of `flags` is
    // set. Returns this.
    virtual void* ULVO_THISCALL destroy(unsigned flags) = 0;
#else
    // Slot 0: the destructor; the host deletes the script through it.
    virtual ~ulvo_client_callback() = default;
#endif
    // Slot 1: delivers one message. For type 0 the result is the command's
    // reply (owned by the callee until handed back with type 5) or null.
    virtual char* ULVO_THISCALL callback(void* data, int32_t type) = 0;

#if ULVO_MICROSOFT_LAYOUT
protected:
    // Never deleted through this type by C++ code: destroy() is the way.
    ~ulvo_client_callback() = default;
#endif
};

// Destroys a script object the way its host does: through slot 0.
inline void ulvo_destroy(ulvo_client_callback* object) {
#if ULVO_MICROSOFT_LAYOUT
    if (object) object->destroy(1);
#else
    delete object;
#endif
}

// The one export of a script: creates the script for `host` with the folder
// prefix `path` of its panel files. Returns null when that fails. The host owns
// the result and destroys it through slot 0.
using ulvo_load_function = ulvo_client_callback* (*)(ulvo_client_callback* host, const char* path);
inline constexpr const char* ulvo_entry_point_name = "load_ulvo_client_script";

// A dotted event or command text, split in place: "button.001=released" has
// command "button", parts {"001"}, value "released". The host delivers button
// events already parsed into this layout; the script parses parent messages
// into it itself. Fields unfilled point at one shared empty text.
struct EventText {
    static constexpr int maxParts = 32;

    const char* command;          // text before the first "." or "="; the whole text when neither
    const char* parts[maxParts];  // texts after each "." (at most 32), in order
    const char* value;            // text after the first "=", empty when there is none
    int32_t count;                // number of parts filled, 0 to 32
    bool hasValue;                // an "=" was found
    char* buffer;                 // own copy of the text, cut by NULs; null for a null or empty text

    EventText() { clear(); }
    explicit EventText(const char* text) { parse(text); }
    EventText(const EventText&) = delete;
    EventText& operator=(const EventText&) = delete;
    ~EventText() { delete[] buffer; }

    // The one empty text that unfilled fields point at. A variable, not a
    // literal: two evaluations of "" need not give the same address (object
    // files linked into a DLL keep their own copies), and parse() tells a
    // command not yet set by that address.
    static constexpr char emptyText[1] = {};

    void clear() {
        command = value = emptyText;
        for (auto& part : parts) part = emptyText;
        count = 0;
        hasValue = false;
        buffer = nullptr;
    }

    // Scans the copy once: each "." ends the command (the first time) and
    // starts a part; the first "=" ends the command and starts the value, and
    // scanning stops there. Scanning also stops once 32 parts are filled.
    void parse(const char* text) {
        clear();
        if (!text || !*text) return;
        const std::size_t size = std::strlen(text);
        buffer = new char[size + 1];
        std::memcpy(buffer, text, size + 1);
        for (char* at = buffer; *at && count < maxParts; ++at) {
            if (*at == '.') {
                if (command == emptyText) command = buffer;
                *at = '\0';
                parts[count++] = at + 1;
            } else if (*at == '=') {
                if (command == emptyText) command = buffer;
                *at = '\0';
                hasValue = true;
                value = at + 1;
                break;
            }
        }
        if (command == emptyText) command = buffer;
    }
};

// Revertive record (types 1 and 6).
struct RevertiveRecord {
    int32_t device;    // device number
    int32_t database;  // which database changed (type 6 only)
    int32_t index;     // destination of a crosspoint report, or the changed entry
    int32_t value;     // source routed to the destination (type 1 only)
    char info[4];      // NUL-terminated text held inline, running past the record's
                       // declared end: the source's name, or the entry's new text

    const char* infoText() const { return info; }
    // Bytes a record carrying `text` needs.
    static std::size_t sizeFor(const char* text) {
        return offsetof(RevertiveRecord, info) + std::strlen(text) + 1;
    }
};

// Button record (type 2).
struct ButtonRecord {
    uint32_t reserved[2];    // two words scripts do not read
    const char* panel;       // panel id text, decimal
    const char* control;     // the control's name
    const EventText* event;  // the event, parsed; scripts read only command and value
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(RevertiveRecord, device) == 0);
static_assert(offsetof(RevertiveRecord, database) == 4);
static_assert(offsetof(RevertiveRecord, index) == 8);
static_assert(offsetof(RevertiveRecord, value) == 12);
static_assert(offsetof(RevertiveRecord, info) == 16);
static_assert(offsetof(ButtonRecord, panel) == 8);
static_assert(offsetof(ButtonRecord, control) == 12);
static_assert(offsetof(ButtonRecord, event) == 16);
static_assert(sizeof(ButtonRecord) == 20);
static_assert(offsetof(EventText, command) == 0);
static_assert(offsetof(EventText, parts) == 4);
static_assert(offsetof(EventText, value) == 132);
static_assert(offsetof(EventText, count) == 136);
static_assert(offsetof(EventText, hasValue) == 140);
static_assert(offsetof(EventText, buffer) == 144);
static_assert(sizeof(EventText) == 148);
#endif
