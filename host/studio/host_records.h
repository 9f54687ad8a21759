// The records the host hands the script with a message: a revertive or a
// database change (types 1 and 6) and a button event (type 2), built from any
// text. A record carries C texts, so each text goes in up to its first NUL
// byte, the same cut the script itself would make reading it; whatever the
// text, the record is well formed and holds all of what it declares.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/event_text.h"
#include "framework/ulvo_client_callback.h"

// A text as a record carries it: up to its first NUL byte.
std::string_view recordText(std::string_view text);

// A type 1 or 6 record, its info text held inline past the record's end.
class RevertiveMessage {
public:
    RevertiveMessage(int32_t device, int32_t database, int32_t index, int32_t value, std::string_view info);

    RevertiveRecord* record() { return reinterpret_cast<RevertiveRecord*>(storage_.get()); }
    // The bytes the record takes, its info text and NUL included.
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::unique_ptr<std::byte[]> storage_;
};

// A type 2 record and the texts it points at, which live as long as it does.
class ButtonMessage {
public:
    ButtonMessage(std::string_view panel, std::string_view control, std::string_view event);
    ButtonMessage(const ButtonMessage&) = delete;
    ButtonMessage& operator=(const ButtonMessage&) = delete;

    ButtonRecord* record() { return &record_; }

private:
    std::string panel_, control_;
    EventText event_;
    ButtonRecord record_;
};
