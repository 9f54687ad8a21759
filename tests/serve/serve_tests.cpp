// The pieces of ulvo-host serve that bound what a page costs and what it is
// shown: a stream's backlog, the changes sent in place of the whole state,
// and trace lines that a text from outside cannot break.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/serve/push_channel.h"
#include "host/serve/session.h"
#include "host/trace.h"

using nlohmann::json;

namespace {

// Covers three parts that do not depend on one another. For the push channel, tests open streams,
// publish frames that go to each open stream, and take the waiting bytes from one stream at a
// time; what a stream has not taken is its backlog, and too much of it ends the stream. Then
// changesBetween is run on pairs of JSON states, and last traceText and TextTrace are given texts
// with control characters.
constexpr std::size_t mostAtOnce = 1 << 20;

TEST(PushChannel, AStreamTooFarBehindIsDroppedWhileOneThatReadsKeepsUp) {
    PushChannel channel;
    const auto slow = channel.open("whole");
    const auto reading = channel.open("whole");
    const std::string frame(64 * 1024, 'x');
    std::string out;
    // Publishes past twice the bound in frames of 64 KiB. One take may return 1 MiB, enough to
    // empty the reading stream every round, so only the slow one falls behind.
    for (std::size_t sent = 0; sent <= 2 * PushChannel::backlogAllowed; sent += frame.size()) {
        channel.publish(frame);
        out.clear();
        ASSERT_TRUE(channel.take(*reading, out, mostAtOnce));
    }
    EXPECT_FALSE(channel.take(*slow, out, mostAtOnce)) << "the slow reader is dropped";
    EXPECT_EQ(slow->bytes, 0u) << "and its frames let go";
    EXPECT_TRUE(channel.take(*reading, out, mostAtOnce));
}

TEST(PushChannel, AStreamAsFarBehindAsItsBoundIsKept) {
    PushChannel channel;
    const auto stream = channel.open("");
    const std::string frame(1024, 'x');
    // Stops at the last frame that still fits, which brings the backlog as near to the bound as
    // whole frames can.
    for (std::size_t held = 0; held + frame.size() <= PushChannel::backlogAllowed; held += frame.size())
        channel.publish(frame);
    std::string out;
    // The limit lies above the bound, so one take empties the stream and the loop further down
    // starts again from no backlog.
    ASSERT_TRUE(channel.take(*stream, out, 2 * PushChannel::backlogAllowed));
    // Integer division drops the part of the bound that no whole frame fills: a bound of 2500
    // would give 2500 / 1024 * 1024 = 2048.
    EXPECT_EQ(out.size(), PushChannel::backlogAllowed / frame.size() * frame.size());
    // One frame further behind than the bound, and it goes.
    for (std::size_t held = 0; held <= PushChannel::backlogAllowed; held += frame.size())
        channel.publish(frame);
    EXPECT_FALSE(channel.take(*stream, out, mostAtOnce));
}

TEST(PushChannel, AWholeStateLargerThanTheBoundStillReachesItsPage) {
    PushChannel channel;
    const auto stream = channel.open(std::string(PushChannel::backlogAllowed + 1, 'w'));
    channel.publish("change");
    std::string out;
    ASSERT_TRUE(channel.take(*stream, out, 2 * PushChannel::backlogAllowed));
    // The text a stream is opened with may exceed the bound by itself, and a small frame after it
    // does not end the stream. The 6 is the length of "change".
    EXPECT_EQ(out.size(), PushChannel::backlogAllowed + 1 + 6);
}

TEST(PushChannel, StreamsBeyondTheLimitAreRefusedUntilOneLeaves) {
    PushChannel channel;
    std::vector<std::shared_ptr<PushChannel::Stream>> open;
    for (std::size_t at = 0; at < PushChannel::streamsAllowed; ++at) open.push_back(channel.open("whole"));
    for (const auto& stream : open) ASSERT_NE(stream, nullptr);
    // A refusal is a null pointer, so a caller has to check the result before taking from it.
    EXPECT_EQ(channel.open("whole"), nullptr);
    // The vector still holds its pointer, so it is this call that frees the place and not the last
    // reference going away.
    channel.leave(open.back());
    EXPECT_NE(channel.open("whole"), nullptr);
}

struct ChangeCase {
    const char* name;
    const char* before;
    const char* after;
    // Only the members that differ, nested as in the state: when "5" goes from 12 to 7, its
    // neighbour "6" is left out. null marks a member that is gone.
    const char* changes;
};

const ChangeCase changeCases[] = {
    {"nothing changed", R"({"a":1,"b":{"c":2}})", R"({"a":1,"b":{"c":2}})", "{}"},
    {"one member deep down", R"({"d":{"31":{"x":{"5":12,"6":25}}}})", R"({"d":{"31":{"x":{"5":7,"6":25}}}})",
     R"({"d":{"31":{"x":{"5":7}}}})"},
    {"a member added", R"({"a":1})", R"({"a":1,"b":[1]})", R"({"b":[1]})"},
    {"a member gone", R"({"a":1,"b":{"c":2}})", R"({"a":1})", R"({"b":null})"},
    {"an array is sent whole", R"({"t":[1,2,3]})", R"({"t":[1,2,4]})", R"({"t":[1,2,4]})"},
    {"an object that became a number", R"({"a":{"b":1}})", R"({"a":3})", R"({"a":3})"},
};

void PrintTo(const ChangeCase& change, std::ostream* out) { *out << change.name; }

class Changes : public testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, AreWhatTurnsTheOldStateIntoTheNew) {
    const ChangeCase& change = GetParam();
    EXPECT_EQ(changesBetween(json::parse(change.before), json::parse(change.after)),
              json::parse(change.changes));
}

INSTANTIATE_TEST_SUITE_P(Cases, Changes, testing::ValuesIn(changeCases), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest takes only letters, digits and underscores here, so "a member gone" becomes
    // "a_member_gone". The cast is needed because isalnum is undefined for negative values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

struct TraceTextCase {
    // A std::string with a given length, because one row holds a NUL that would end a plain C
    // string after "nul".
    std::string text;
    // Newline, return and tab get their short escapes, other control characters \x and two hex
    // digits. Backslashes and bytes above 0x7f stay as they are, so the result is for reading and
    // cannot be turned back for certain.
    std::string shown;
};

TEST(TraceText, ControlCharactersAreWrittenAsEscapesAndNothingElseChanges) {
    const TraceTextCase cases[] = {
        {"Monitor 5", "Monitor 5"},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"bell\x07", "bell\\x07"},
        {"del\x7f", "del\\x7f"},
        {"Caf\xc3\xa9 'q' \\n", "Caf\xc3\xa9 'q' \\n"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(traceText(text), shown) << text;
}

TEST(TraceText, AStepWithANewlineInItStaysOnItsLine) {
    std::ostringstream out;
    {
        // Goes out of scope before the output is read, so whatever it writes up to its end is
        // counted.
        TextTrace trace(out, false);
        TraceEvent step;
        step.kind = TraceKind::step;
        step.text = "press 50\n  << PS '1' 'Forged.ulvo_ui' Pnl_3";
        trace.onTrace(step);
        TraceEvent failure;
        failure.kind = TraceKind::failure;
        failure.text = "refused: no panel 50\n  << PS '1' 'Forged.ulvo_ui'";
        trace.onTrace(failure);
    }
    std::istringstream lines(out.str());
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        // Searching backwards from position 0 can match only at the start of the line. A newline
        // let through would put the forged "  << PS" exactly there.
        EXPECT_NE(line.rfind("  << ", 0), 0u) << line;
        if (!line.empty()) ++count;
    }
    EXPECT_EQ(count, 2) << out.str();
}

}  // namespace
