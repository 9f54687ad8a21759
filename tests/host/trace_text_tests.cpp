// A trace line's text: every byte below 0x20 and 0x7f is written as an
// escape wherever it stands in a text of any length, and every other byte,
// 0x20, 0x7e and those from 0x80 up among them, as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/studio/trace.h"

namespace {

// The escape the trace writes for a control byte.
std::string escaped(unsigned char byte) {
    if (byte == '\n') return "\\n";
    if (byte == '\r') return "\\r";
    if (byte == '\t') return "\\t";
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

TEST(TraceText, AControlByteAnywhereInALongTextIsEscapedAndItsNearMissesAreNot) {
    const unsigned char controls[] = {0x00, 0x01, 0x09, 0x0a, 0x0d, 0x1f, 0x7f};
    const unsigned char plain[] = {0x20, 0x21, 0x7e, 0x80, 0x9f, 0xff};
    for (std::size_t length = 1; length <= 24; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const unsigned char byte : controls) {
                std::string text(length, 'a');
                text[at] = static_cast<char>(byte);
                const std::string shown =
                    std::string(at, 'a') + escaped(byte) + std::string(length - at - 1, 'a');
                EXPECT_EQ(traceText(text), shown) << "byte " << int{byte} << " at " << at << " of " << length;
            }
            for (const unsigned char byte : plain) {
                std::string text(length, 'a');
                text[at] = static_cast<char>(byte);
                EXPECT_EQ(traceText(text), text) << "byte " << int{byte} << " at " << at << " of " << length;
            }
        }
    }
}

}  // namespace
