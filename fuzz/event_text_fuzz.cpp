// The parser of dotted event texts: whatever the text, the pieces are the
// text itself cut at its first dots and its first "=", within 32 parts.
#include <algorithm>
#include <cstring>
#include <string>

#include "framework/event_text.h"
#include "fuzz/fuzz_check.h"

namespace {

bool inBuffer(const EventText& event, const char* piece, std::size_t size) {
    return piece >= event.buffer && piece <= event.buffer + size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using fuzz::check;
    const std::string text = fuzz::text(data, size);
    const EventText event(text.c_str());

    check(event.count >= 0 && event.count <= EventText::maxParts, "at most 32 parts");
    for (int i = event.count; i < EventText::maxParts; ++i)
        check(*event.parts[i] == '\0', "unfilled parts are empty");
    if (text.empty()) {
        check(event.buffer == nullptr && *event.command == '\0' && *event.value == '\0' && event.count == 0 &&
                  !event.hasValue,
              "an empty text gives nothing");
        return 0;
    }
    check(event.buffer != nullptr, "a text is copied");
    check(event.command == event.buffer, "the command starts the text");
    check(text.compare(0, std::strlen(event.command), event.command) == 0,
          "the command is a prefix of the text");
    check(std::strcspn(event.command, ".=") == std::strlen(event.command),
          "the command holds no dot and no equals sign");
    check(std::strlen(event.command) == std::min(text.find_first_of(".="), text.size()),
          "the command ends at the first dot or equals sign");

    const std::size_t equals = text.find('=');
    const auto dotsBefore = [&](std::size_t end) {
        return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(end), '.'));
    };
    if (event.hasValue) {
        check(equals != std::string::npos, "a value needs an equals sign");
        check(text.compare(equals + 1, std::string::npos, event.value) == 0,
              "the value is everything after the first equals sign");
        check(event.count == dotsBefore(equals) && event.count < EventText::maxParts,
              "each dot before the equals sign starts one part");
    } else {
        check(*event.value == '\0', "no equals sign, no value");
        // Scanning stops once 32 parts are filled, so an equals sign after
        // the 32nd dot is never seen.
        check(equals == std::string::npos || dotsBefore(equals) >= EventText::maxParts,
              "an equals sign within the first 32 parts gives a value");
        check(event.count == std::min(dotsBefore(text.size()), EventText::maxParts),
              "each dot starts one part");
    }

    // Joined again with the dots and the equals sign they replaced, the
    // pieces are the text.
    std::string joined = event.command;
    for (int i = 0; i < event.count; ++i) {
        check(inBuffer(event, event.parts[i], text.size()), "parts point into the copy");
        joined += '.';
        joined += event.parts[i];
    }
    if (event.hasValue) {
        check(inBuffer(event, event.value, text.size()), "the value points into the copy");
        joined += '=';
        joined += event.value;
    }
    check(joined == text, "the pieces make up the text");
    return 0;
}
