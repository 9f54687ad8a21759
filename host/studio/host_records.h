// The records the host hands the script with a message: a revertive or a
// database change (types 1 and 6) and a button event (type 2), built from any
// text. A record carries C texts, so each text goes in up to its first NUL
// byte, the same cut the script itself would make reading it; whatever the
// text, the record is well formed and holds all of what it declares.
//
// A record of ordinary size is built in room of its own object, so that a
// message costs no allocation; a longer one takes room from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/event_text.h"
#include "framework/ulvo_client_callback.h"

// A text as a record carries it: up to its first NUL byte.
std::string_view recordText(std::string_view text);

// Room for a record's bytes: `inside` of them in place, more from the heap.
// Under AddressSanitizer the bytes past those asked for are out of bounds,
// as they would be on the heap.
template <std::size_t inside>
class RecordRoom {
public:
    RecordRoom() = default;
    RecordRoom(const RecordRoom&) = delete;
    RecordRoom& operator=(const RecordRoom&) = delete;
    ~RecordRoom() { bound(inside); }

    // `size` bytes, uninitialised, for as long as the room is not taken again.
    std::byte* take(std::size_t size) {
        if (size > inside) {
            heap_ = std::make_unique<std::byte[]>(size);
            return heap_.get();
        }
        heap_.reset();
        bound(size);
        return bytes_;
    }

private:
    // Only the first `size` bytes in place may be used.
    void bound(std::size_t size);

    // Aligned as the records built in it need, no more: an object of the
    // host holds rooms, and needs no alignment beyond its members' own.
    alignas(RevertiveRecord) std::byte bytes_[inside];
    std::unique_ptr<std::byte[]> heap_;
};

// A type 1 or 6 record, its info text held inline past the record's end.
// One object serves message after message: set() builds the next record in
// the room of the last.
class RevertiveMessage {
public:
    RevertiveMessage() = default;
    RevertiveMessage(int32_t device, int32_t database, int32_t index, int32_t value, std::string_view info) {
        set(device, database, index, value, info);
    }
    RevertiveMessage(const RevertiveMessage&) = delete;
    RevertiveMessage& operator=(const RevertiveMessage&) = delete;

    void set(int32_t device, int32_t database, int32_t index, int32_t value, std::string_view info);

    RevertiveRecord* record() { return record_; }
    // The bytes the record takes, its info text and NUL included.
    std::size_t size() const { return size_; }

private:
    std::size_t size_ = 0;
    RecordRoom<256> room_;
    RevertiveRecord* record_ = nullptr;
};

// A type 2 record and the texts it points at, which live as long as it does,
// or until set() builds the next in their room.
class ButtonMessage {
public:
    ButtonMessage() = default;
    ButtonMessage(std::string_view panel, std::string_view control, std::string_view event) {
        set(panel, control, event);
    }
    ButtonMessage(const ButtonMessage&) = delete;
    ButtonMessage& operator=(const ButtonMessage&) = delete;

    void set(std::string_view panel, std::string_view control, std::string_view event);

    ButtonRecord* record() { return &record_; }

private:
    RecordRoom<256> room_;  // the panel, the control, the event and the event's split copy
    EventText event_;
    ButtonRecord record_{};
};
