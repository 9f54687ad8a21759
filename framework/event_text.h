// EventText: a dotted event or command text split in place, the layout in
// which a host delivers a button's event (ButtonRecord::event) and in which the
// script parses its parent messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    char* buffer;                 // own copy of the text, cut by NULs; null for a null or empty text,
                                  // or one split in storage the caller keeps (parseIn)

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
        split(text, size, buffer);
    }

    // The same, the copy made in `storage` of at least `size` + 1 characters
    // (`size` the text's length), which must outlive this.
    void parseIn(const char* text, std::size_t size, char* storage) {
        clear();
        if (!text || !*text) return;
        split(text, size, storage);
    }

private:
    void split(const char* text, std::size_t size, char* copy) {
        std::memcpy(copy, text, size + 1);
        for (char* at = copy; *at && count < maxParts; ++at) {
            if (*at == '.') {
                if (command == emptyText) command = copy;
                *at = '\0';
                parts[count++] = at + 1;
            } else if (*at == '=') {
                if (command == emptyText) command = copy;
                *at = '\0';
                hasValue = true;
                value = at + 1;
                break;
            }
        }
        if (command == emptyText) command = copy;
    }
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(EventText, command) == 0);
static_assert(offsetof(EventText, parts) == 4);
static_assert(offsetof(EventText, value) == 132);
static_assert(offsetof(EventText, count) == 136);
static_assert(offsetof(EventText, hasValue) == 140);
static_assert(offsetof(EventText, buffer) == 144);
static_assert(sizeof(EventText) == 148);
#endif
