// A trace line's text: every byte below 0x20 and 0x7f is written as an
// escape wherever it stands in a text of any length, and every other byte,
// 0x20, 0x7e and those from 0x80 up among them, as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <streambuf>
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

// A stream's buffer that takes `room` bytes, then refuses, counting the
// writes it was asked for and the flushes.
class RefusingBuffer : public std::streambuf {
public:
    explicit RefusingBuffer(std::size_t room) : room_(room) {}
    std::string taken;
    int writes = 0, flushes = 0;

protected:
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        ++writes;
        const auto count = std::min(static_cast<std::size_t>(size), room_ - taken.size());
        taken.append(text, count);
        return static_cast<std::streamsize>(count);
    }
    int overflow(int) override {
        ++writes;
        return traits_type::eof();
    }
    int sync() override {
        ++flushes;
        return 0;
    }

private:
    std::size_t room_;
};

TraceEvent step(const char* where, const char* text) {
    TraceEvent event;
    event.kind = TraceKind::step;
    event.where = where;
    event.text = text;
    return event;
}

// The trace writes a line at a time as the stream would: a line the stream
// refuses leaves it bad and nothing more is tried; a stream flushed at each
// write is flushed at each line; one tied to another flushes that first.
TEST(TraceText, TheTraceWritesEachLineAsItsStreamWould) {
    {
        RefusingBuffer buffer(20);
        std::ostream out(&buffer);
        TextTrace trace(out, false);
        trace.onTrace(step("a:1", "press 50 Pnl_3"));
        EXPECT_TRUE(out.bad());
        trace.onTrace(step("a:2", "press 3 Take"));
        EXPECT_EQ(buffer.writes, 1);
        EXPECT_EQ(buffer.taken, std::string("\na:1  press 50 Pnl_3\n").substr(0, 20));
    }
    {
        RefusingBuffer buffer(1000);
        std::ostream out(&buffer);
        TextTrace trace(out, false);
        trace.onTrace(step("a:1", "load"));
        EXPECT_TRUE(out.good());
        EXPECT_EQ(buffer.flushes, 0);
        out << std::unitbuf;
        trace.onTrace(step("a:2", "press 3 Take"));
        trace.onTrace(step("a:3", "press 3 Undo"));
        EXPECT_EQ(buffer.flushes, 2);
        EXPECT_EQ(buffer.taken, "\na:1  load\n\na:2  press 3 Take\n\na:3  press 3 Undo\n");
    }
    {
        RefusingBuffer buffer(1000), first(1000);
        std::ostream out(&buffer), tied(&first);
        out.tie(&tied);
        TextTrace trace(out, false);
        tied << "before";
        trace.onTrace(step("a:1", "load"));
        EXPECT_EQ(first.flushes, 1);
        EXPECT_EQ(buffer.taken, "\na:1  load\n");
    }
}

}  // namespace
