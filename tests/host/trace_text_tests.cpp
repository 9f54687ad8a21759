// A trace line's text: every byte below 0x20 and 0x7f is written as an
// escape wherever it stands in a text of any length, and every other byte,
// 0x20, 0x7e and those from 0x80 up among them, as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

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

TraceEvent event(TraceKind kind, std::string text, int64_t time = 0) {
    TraceEvent made;
    made.kind = kind;
    made.where = "a.scenario:7";
    made.text = std::move(text);
    made.time = time;
    return made;
}

TraceEvent reading(std::string text, std::optional<std::string> reply) {
    TraceEvent made = event(TraceKind::command, std::move(text));
    made.reading = true;
    made.reply = std::move(reply);
    return made;
}

TraceEvent withLines(TraceEvent made, std::vector<std::string> lines) {
    made.lines = std::move(lines);
    return made;
}

// What a trace printed of `events`, the trace ended after them.
std::string printed(const std::vector<TraceEvent>& events, bool quiet = false) {
    std::ostringstream out;
    {
        TextTrace trace(out, quiet);
        for (const auto& one : events) trace.onTrace(one);
    }
    return out.str();
}

// Each kind of event as its line reads, the clock as seconds and
// milliseconds, and a reading command's reply quoted or null.
TEST(TraceText, EachKindOfEventIsToldInItsLine) {
    const struct {
        TraceEvent event;
        std::string line;
    } cases[] = {
        {step("a.scenario:3", "press 3 Take"), "\na.scenario:3  press 3 Take\n"},
        {event(TraceKind::message, "timer 3", 1500), "  >> timer 3   [1.500s]\n"},
        {event(TraceKind::message, "timer 3", 0), "  >> timer 3   [0.000s]\n"},
        {event(TraceKind::message, "timer 3", 61'007), "  >> timer 3   [61.007s]\n"},
        {event(TraceKind::message, "timer 3", 9'223'372'036'854'775'807),
         "  >> timer 3   [9223372036854775.807s]\n"},
        {event(TraceKind::command, "ET 3 500"), "  << ET 3 500\n"},
        {reading("RN 31 0 7", "Camera 7"), "  << RN 31 0 7   = \"Camera 7\"\n"},
        {reading("RN 31 0 7", ""), "  << RN 31 0 7   = \"\"\n"},
        {reading("SD 'Nothing'", std::nullopt), "  << SD 'Nothing'   = (null)\n"},
        {event(TraceKind::debug, "textGet mismatch"), "  debug: textGet mismatch\n"},
        {event(TraceKind::note, "routed"), "  .. routed\n"},
        {event(TraceKind::violation, "[release] kept"), "a.scenario:7: violation: [release] kept\n"},
        {withLines(event(TraceKind::picture, ""), {"+--+", "|  |", "+--+"}), "+--+\n|  |\n+--+\n"},
        {withLines(event(TraceKind::failure, "expected a route"), {"got none", "at 5"}),
         "a.scenario:7: expected a route\n  got none\n  at 5\n"},
    };
    for (const auto& [told, line] : cases) EXPECT_EQ(printed({told}), line) << told.text;
    // A violation or failure of no step's place says none.
    TraceEvent nowhere = event(TraceKind::violation, "[release] kept");
    nowhere.where.clear();
    EXPECT_EQ(printed({nowhere}), "violation: [release] kept\n");
}

// Every text of a line, however long and however full of control bytes,
// escaped in its place: the line's room holds the longest a text can grow.
TEST(TraceText, EveryTextOfALineIsEscapedWhereItStands) {
    for (const std::size_t length : {1, 3, 4, 7, 8, 9, 40, 5000}) {
        std::string controls, shown;
        for (std::size_t at = 0; at < length; ++at) {
            const auto byte = static_cast<unsigned char>(at % 3 == 0 ? 0x01 : at % 3 == 1 ? 0x7f : 'a');
            controls += static_cast<char>(byte);
            shown += byte == 'a' ? std::string("a") : escaped(byte);
        }
        // Of many lines, each takes its marks beside its text.
        TraceEvent failure =
            withLines(event(TraceKind::failure, controls), std::vector<std::string>(50, controls));
        failure.where = controls;
        std::string failureShown = shown + ": " + shown + "\n";
        for (int line = 0; line < 50; ++line) failureShown += "  " + shown + "\n";
        EXPECT_EQ(printed({failure}), failureShown) << length;
        EXPECT_EQ(printed({reading(controls, controls)}), "  << " + shown + "   = \"" + shown + "\"\n")
            << length;
        EXPECT_EQ(printed({step(controls.c_str(), controls.c_str()), event(TraceKind::message, controls, 2)}),
                  "\n" + shown + "  " + shown + "\n  >> " + shown + "   [0.002s]\n")
            << length;
    }
}

TraceEvent revertive(int device, int destination, int64_t time = 0) {
    return event(TraceKind::message,
                 "revertive Router " + std::to_string(device) + " (" + std::to_string(device) +
                     ") destination " + std::to_string(destination) + " = source 1 \"Camera\"",
                 time);
}

std::string revertiveLine(int device, int destination) {
    return "  >> revertive Router " + std::to_string(device) + " (" + std::to_string(device) +
           ") destination " + std::to_string(destination) + " = source 1 \"Camera\"   [0.000s]\n";
}

// A run of revertives from one device that no command answered: up to three
// told as they came, four or more by the first, how many between, the last.
TEST(TraceText, ARunOfUnansweredRevertivesIsToldByItsEnds) {
    const std::string answer = "  << TP 'text=Camera' '8' 'VidTally_1'\n";
    for (int count = 1; count <= 6; ++count) {
        std::vector<TraceEvent> events;
        std::string expected;
        for (int destination = 1; destination <= count; ++destination)
            events.push_back(revertive(12, destination));
        events.push_back(event(TraceKind::command, "TP 'text=Camera' '8' 'VidTally_1'"));
        if (count < 4) {
            for (int destination = 1; destination <= count; ++destination)
                expected += revertiveLine(12, destination);
        } else {
            expected = revertiveLine(12, 1) + "  >> ... " + std::to_string(count - 2) +
                       " more revertives from Router 12 (12), none answered with a command\n" +
                       revertiveLine(12, count);
        }
        EXPECT_EQ(printed(events), expected + answer) << count;
    }
    // Another device's revertive ends the run; so does the end of the trace.
    std::vector<TraceEvent> events;
    for (int destination = 1; destination <= 5; ++destination) events.push_back(revertive(12, destination));
    for (int destination = 1; destination <= 4; ++destination) events.push_back(revertive(13, destination));
    events.push_back(revertive(12, 9));
    EXPECT_EQ(printed(events),
              revertiveLine(12, 1) +
                  "  >> ... 3 more revertives from Router 12 (12), none answered with a command\n" +
                  revertiveLine(12, 5) + revertiveLine(13, 1) +
                  "  >> ... 2 more revertives from Router 13 (13), none answered with a command\n" +
                  revertiveLine(13, 4) + revertiveLine(12, 9));
    // A message of another kind is no revertive: it ends the run and is told.
    EXPECT_EQ(printed({revertive(12, 1), event(TraceKind::message, "timer 3"), revertive(12, 2)}),
              revertiveLine(12, 1) + "  >> timer 3   [0.000s]\n" + revertiveLine(12, 2));
    // Quiet, none of it is told; a failure still is.
    EXPECT_EQ(
        printed({revertive(12, 1), revertive(12, 2), event(TraceKind::failure, "expected a route")}, true),
        "a.scenario:7: expected a route\n");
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

// A stream's buffer that lends `room` bytes and writes them out, when asked
// to empty them, to `out` (refusing once `failAt` writes are done); what it
// is handed as a stream's buffer goes to `streamed`.
class LendingBuffer : public std::streambuf, public RoomLender {
public:
    explicit LendingBuffer(std::size_t room, int failAt = -1) : room_(room, '\0'), failAt_(failAt) {}
    std::string out, streamed;
    std::size_t used = 0;
    int empties = 0;

    LentRoom lentRoom() override { return {room_.data(), room_.size(), &used}; }
    bool emptyRoom() override {
        if (empties++ == failAt_) return false;
        out.append(room_.data(), used);
        used = 0;
        return true;
    }
    std::string held() const { return std::string(room_.data(), used); }

protected:
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        streamed.append(text, static_cast<std::size_t>(size));
        return size;
    }

private:
    std::string room_;
    int failAt_;
};

// The lines go straight into the room the stream's buffer lends, which is
// emptied as it fills; a line that fits no room, or a stream whose guard
// has work to do, goes through the stream instead; a room that cannot be
// emptied leaves the stream bad.
TEST(TraceText, TheTraceWritesInTheRoomItsStreamsBufferLends) {
    const std::string take = "\na:1  press 3 Take\n", undo = "\na:2  press 3 Undo\n";
    {
        LendingBuffer buffer(200);
        std::ostream out(&buffer);
        TextTrace trace(out, false);
        trace.onTrace(step("a:1", "press 3 Take"));
        EXPECT_EQ(buffer.held(), take);
        for (int round = 0; round < 20; ++round) trace.onTrace(step("a:2", "press 3 Undo"));
        EXPECT_GT(buffer.empties, 0);
        std::string all = take;
        for (int round = 0; round < 20; ++round) all += undo;
        EXPECT_EQ(buffer.out + buffer.held(), all);
        EXPECT_EQ(buffer.streamed, "");
        EXPECT_TRUE(out.good());
    }
    {
        LendingBuffer buffer(200);
        std::ostream out(&buffer);
        TextTrace trace(out, false);
        trace.onTrace(step("a:1", "press 3 Take"));
        const std::string longText(300, 'x');
        trace.onTrace(step("a:2", longText.c_str()));
        EXPECT_EQ(buffer.held(), take);
        EXPECT_EQ(buffer.streamed, "\na:2  " + longText + "\n");
        out << std::unitbuf;
        trace.onTrace(step("a:2", "press 3 Undo"));
        EXPECT_EQ(buffer.held(), take);
        EXPECT_EQ(buffer.streamed, "\na:2  " + longText + "\n" + undo);
    }
    {
        LendingBuffer buffer(200, 0);
        std::ostream out(&buffer);
        TextTrace trace(out, false);
        for (int round = 0; round < 20 && out.good(); ++round) trace.onTrace(step("a:2", "press 3 Undo"));
        EXPECT_TRUE(out.bad());
        const std::string before = buffer.held();
        trace.onTrace(step("a:1", "press 3 Take"));
        EXPECT_EQ(buffer.held(), before);
        EXPECT_EQ(buffer.out + buffer.streamed, "");
    }
}

}  // namespace
