#include "host/studio/host_records.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ULVO_POISON_RECORDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULVO_POISON_RECORDS 1
#endif
#endif
#ifdef ULVO_POISON_RECORDS
#include <sanitizer/asan_interface.h>
#endif

std::string_view recordText(std::string_view text) {
    // Most texts are a few bytes: looked through in place of a call.
    constexpr std::size_t looked = 16;
    if (text.size() > looked) return text.substr(0, text.find('\0'));
    for (std::size_t at = 0; at < text.size(); ++at)
        if (text[at] == '\0') return text.substr(0, at);
    return text;
}

template <std::size_t inside>
void RecordRoom<inside>::bound([[maybe_unused]] std::size_t size) {
#ifdef ULVO_POISON_RECORDS
    ASAN_UNPOISON_MEMORY_REGION(bytes_, inside);
    if (size < inside) ASAN_POISON_MEMORY_REGION(bytes_ + size, inside - size);
#endif
}

namespace {

// `text` and a NUL at `at`; the byte after them.
char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    return at + text.size() + 1;
}

// `text` up to its first NUL byte, and a NUL, at `at`; the byte after them.
// A short text is copied byte by byte as it is looked through, in place of a
// call to look through it and another to copy it.
char* putRecordText(char* at, std::string_view text) {
    constexpr std::size_t copied = 16;
    if (text.size() > copied) return put(at, recordText(text));
    for (const char c : text) {
        if (c == '\0') break;
        *at++ = c;
    }
    *at = '\0';
    return at + 1;
}

}  // namespace

void RevertiveMessage::set(int32_t device, int32_t database, int32_t index, int32_t value,
                           std::string_view info) {
    const std::string_view text = recordText(info);
    // The size is that of the text copied, never of a second reading of it.
    size_ = std::max(offsetof(RevertiveRecord, info) + text.size() + 1, sizeof(RevertiveRecord));
    std::byte* storage = room_.take(size_);
    record_ = new (storage) RevertiveRecord{};
    record_->device = device;
    record_->database = database;
    record_->index = index;
    record_->value = value;
    put(reinterpret_cast<char*>(storage) + offsetof(RevertiveRecord, info), text);
}

void ButtonMessage::set(std::string_view panel, std::string_view control, std::string_view event) {
    // The three texts one after another, then the room the event is split in:
    // room for each text whole, of which a text cut at a NUL takes less.
    char* at = reinterpret_cast<char*>(room_.take(panel.size() + control.size() + 2 * event.size() + 4));
    const char* panelText = at;
    at = putRecordText(at, panel);
    const char* controlText = at;
    at = putRecordText(at, control);
    char* eventText = at;
    at = putRecordText(at, event);
    event_.parseIn(eventText, static_cast<std::size_t>(at - eventText - 1), at);
    record_ = ButtonRecord{{0, 0}, panelText, controlText, &event_};
}

template class RecordRoom<256>;
