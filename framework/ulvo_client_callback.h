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

#if ULVO_MICROSOFT_LAYOUT
// What a class's destroy(flags) does in the Microsoft layout, as the scalar
// deleting destructor would: runs its destructor, and frees its memory too
// when bit 0 of `flags` is set. Returns the object. A script's class writes
//   void* ULVO_THISCALL destroy(unsigned flags) override { return ulvo_destroy_object(this, flags); }
template <typename Object>
void* ulvo_destroy_object(Object* object, unsigned flags) {
    if (flags & 1u) {
        delete object;
    } else {
        object->~Object();
    }
    return object;
}
#endif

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

// The parsed event of a button record: a dotted event text split in place,
// laid out as the host builds it. Declared, with its parser, in
// framework/event_text.h.
struct EventText;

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
#endif
