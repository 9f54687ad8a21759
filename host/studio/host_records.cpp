#include "host/studio/host_records.h"

#include <algorithm>
#include <cstring>
#include <new>

std::string_view recordText(std::string_view text) { return text.substr(0, text.find('\0')); }

RevertiveMessage::RevertiveMessage(int32_t device, int32_t database, int32_t index, int32_t value,
                                   std::string_view info) {
    const std::string_view text = recordText(info);
    // The size is that of the text copied, never of a second reading of it.
    size_ = std::max(offsetof(RevertiveRecord, info) + text.size() + 1, sizeof(RevertiveRecord));
    storage_ = std::make_unique<std::byte[]>(size_);
    auto* made = new (storage_.get()) RevertiveRecord{};
    made->device = device;
    made->database = database;
    made->index = index;
    made->value = value;
    char* inline_text = reinterpret_cast<char*>(storage_.get()) + offsetof(RevertiveRecord, info);
    std::memcpy(inline_text, text.data(), text.size());
    inline_text[text.size()] = '\0';
}

ButtonMessage::ButtonMessage(std::string_view panel, std::string_view control, std::string_view event)
    : panel_(recordText(panel)),
      control_(recordText(control)),
      event_(std::string(recordText(event)).c_str()),
      record_{{0, 0}, panel_.c_str(), control_.c_str(), &event_} {}
