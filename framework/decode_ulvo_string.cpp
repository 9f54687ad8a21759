// The splitter of host replies.
#include <cstring>

#include "framework/ulvo_script_helper.h"

namespace {
const char emptyField[] = "";
}

decodeULVOString::decodeULVOString(const char* reply, char quote) : quote(quote) {
    for (auto& field : fields) field = emptyField;
    if (!reply || !*reply) return;
    const std::size_t size = std::strlen(reply);
    buffer = new char[size + 1];
    std::memcpy(buffer, reply, size + 1);
    fields[0] = buffer;
    // While scanning, count is the index of the last field started.
    bool inside = false;
    // The characters that end a run of ordinary ones, inside quotes and
    // outside: the rest of a run changes nothing, so it is skipped at once
    // (a reply may hold tens of thousands of characters).
    const char quoteStops[] = {quote, '\0'};
    const char allStops[] = {' ', quote, '\0'};
    for (std::size_t i = 0; i < size; ++i) {
        const bool afterCut = i != 0 && buffer[i - 1] == '\0';
        bool starts = false;
        std::size_t ordinary = 0;
        if (buffer[i] == quote) {
            inside = !inside;
            buffer[i] = '\0';
            // Closing quotes right after a cut: the quotes enclosed nothing,
            // which is an empty field of its own.
            starts = !inside && afterCut;
        } else if (buffer[i] == ' ' && !inside) {
            buffer[i] = '\0';
        } else {
            starts = afterCut;
            ordinary = std::strcspn(buffer + i + 1, inside ? quoteStops : allStops);
        }
        if (starts) {
            if (count + 1 == maxFields) break;
            fields[++count] = buffer + i;
        }
        i += ordinary;
    }
    ++count;
}

decodeULVOString::~decodeULVOString() { delete[] buffer; }
