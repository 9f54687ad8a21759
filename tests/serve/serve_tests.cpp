// The pieces of ulvo-host serve that bound what a page costs and what it is
// shown: a stream's backlog, the changes sent in place of the whole state,
// and trace lines that a text from outside cannot break; the trace a
// server hands on to the next when its script crashes.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "host/serve/push_channel.h"
#include "host/serve/session.h"
#include "host/studio/trace.h"

using nlohmann::json;

namespace {

// The limit in bytes that most tests hand to take, 1 MiB; those that expect a whole backlog back
// in one call pass twice backlogAllowed.
constexpr std::size_t mostAtOnce = 1 << 20;

TEST(PushChannel, AStreamTooFarBehindIsDroppedWhileOneThatReadsKeepsUp) {
    PushChannel channel;
    const auto slow = channel.open("whole");
    const auto reading = channel.open("whole");
    const std::string frame(64 * 1024, 'x');
    std::string out;
    // Publishes more than twice the bound in all. The reading stream takes each frame before the
    // next is published, so its own backlog stays small while the slow one's grows.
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
    // Publishes as many whole frames as fit within the bound: were it 2500 bytes, two frames of
    // 1024 would go out, since a third would make 3072.
    for (std::size_t held = 0; held + frame.size() <= PushChannel::backlogAllowed; held += frame.size())
        channel.publish(frame);
    std::string out;
    ASSERT_TRUE(channel.take(*stream, out, 2 * PushChannel::backlogAllowed));
    // The division rounds down to whole frames, the same number the loop published, so nothing was
    // lost on the way.
    EXPECT_EQ(out.size(), PushChannel::backlogAllowed / frame.size() * frame.size());
    // One frame further behind than the bound, and it goes.
    for (std::size_t held = 0; held <= PushChannel::backlogAllowed; held += frame.size())
        channel.publish(frame);
    // The take above emptied the stream, so this backlog began at nothing. The loop's <= makes it
    // pass the bound: were that 4096 bytes, five frames of 1024 would make 5120.
    EXPECT_FALSE(channel.take(*stream, out, mostAtOnce));
}

TEST(PushChannel, AWholeStateLargerThanTheBoundStillReachesItsPage) {
    PushChannel channel;
    // The opening state alone is a byte past the bound. The bound must not count against it, or a
    // page with a large state would be dropped at the first change and could not catch up by
    // opening again.
    const auto stream = channel.open(std::string(PushChannel::backlogAllowed + 1, 'w'));
    channel.publish("change");
    std::string out;
    ASSERT_TRUE(channel.take(*stream, out, 2 * PushChannel::backlogAllowed));
    // The 6 is the length of "change", which must follow the state in the same stream.
    EXPECT_EQ(out.size(), PushChannel::backlogAllowed + 1 + 6);
}

// At the limit a new page gets in: the stream furthest behind makes room,
// and of streams as far behind, the one open longest.
TEST(PushChannel, AStreamBeyondTheLimitTakesThePlaceOfTheOneFurthestBehind) {
    PushChannel channel;
    std::vector<std::shared_ptr<PushChannel::Stream>> open;
    for (std::size_t at = 0; at < PushChannel::streamsAllowed; ++at) open.push_back(channel.open("whole"));
    std::string out;
    // Reading the opening state leaves the streams level, so that the change published next is all
    // that can set one behind another.
    for (const auto& stream : open) ASSERT_TRUE(channel.take(*stream, out, mostAtOnce));
    channel.publish("change");
    // All but the third read the change: the third is furthest behind.
    for (std::size_t at = 0; at < open.size(); ++at)
        if (at != 2) {
            ASSERT_TRUE(channel.take(*open[at], out, mostAtOnce));
        }
    // One stream more than the limit: the channel must drop one to open it, and does not answer
    // with null as a closed channel does.
    const auto newest = channel.open("whole");
    ASSERT_NE(newest, nullptr);
    EXPECT_FALSE(channel.take(*open[2], out, mostAtOnce)) << "the one behind is dropped";
    for (std::size_t at = 0; at < open.size(); ++at)
        if (at != 2) {
            // Nothing was published since these streams last read, so true from take means that
            // the stream is still open, not that it had bytes to give.
            EXPECT_TRUE(channel.take(*open[at], out, mostAtOnce)) << at;
        }
    ASSERT_TRUE(channel.take(*newest, out, mostAtOnce));
    // None behind now: the oldest goes next.
    ASSERT_NE(channel.open("whole"), nullptr);
    // With the streams level again, age decides: open[0] was opened first and goes, while open[1]
    // and the newest stay.
    EXPECT_FALSE(channel.take(*open[0], out, mostAtOnce));
    EXPECT_TRUE(channel.take(*open[1], out, mostAtOnce));
    EXPECT_TRUE(channel.take(*newest, out, mostAtOnce));
}

TEST(PushChannel, AClosedChannelOpensNoStream) {
    PushChannel channel;
    channel.close();
    EXPECT_EQ(channel.open("whole"), nullptr);
}

struct ChangeCase {
    const char* name;
    const char* before;
    const char* after;
    const char* changes;
};

// The rules are those of a JSON merge patch: an unchanged member is left out, one that is gone is
// sent as null, and objects are compared member by member, so that "5" going from 12 to 7 sends
// the path down to it without its neighbour "6". Arrays are replaced whole.
const ChangeCase changeCases[] = {
    {"nothing changed", R"({"a":1,"b":{"c":2}})", R"({"a":1,"b":{"c":2}})", "{}"},
    {"one member deep down", R"({"d":{"31":{"x":{"5":12,"6":25}}}})", R"({"d":{"31":{"x":{"5":7,"6":25}}}})",
     R"({"d":{"31":{"x":{"5":7}}}})"},
    {"a member added", R"({"a":1})", R"({"a":1,"b":[1]})", R"({"b":[1]})"},
    {"a member gone", R"({"a":1,"b":{"c":2}})", R"({"a":1})", R"({"b":null})"},
    {"an array is sent whole", R"({"t":[1,2,3]})", R"({"t":[1,2,4]})", R"({"t":[1,2,4]})"},
    {"an object that became a number", R"({"a":{"b":1}})", R"({"a":3})", R"({"a":3})"},
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of
// ChangeCase; a failure then shows the case's name.
void PrintTo(const ChangeCase& change, std::ostream* out) { *out << change.name; }

class Changes : public testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, AreWhatTurnsTheOldStateIntoTheNew) {
    const ChangeCase& change = GetParam();
    // Both sides are compared as parsed values, so spacing and the order of members do not matter.
    EXPECT_EQ(changesBetween(json::parse(change.before), json::parse(change.after)),
              json::parse(change.changes));
}

INSTANTIATE_TEST_SUITE_P(Cases, Changes, testing::ValuesIn(changeCases), [](const auto& info) {
    std::string name = info.param.name;
    // GoogleTest takes only letters, digits and underscores here: "nothing changed" becomes
    // "nothing_changed". Two cases must not become the same name. The cast is needed because
    // isalnum is undefined for negative values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

struct TraceTextCase {
    std::string text;
    std::string shown;
};

TEST(TraceText, ControlCharactersAreWrittenAsEscapesAndNothingElseChanges) {
    // The nul case gives its length, 7, because a plain literal would end at the nul. The last
    // case shows that UTF-8 bytes pass unchanged and that a typed backslash is not doubled, so a
    // typed \n and a real newline look alike in the trace.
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
        TextTrace trace(out, false);
        TraceEvent step;
        step.kind = TraceKind::step;
        // What follows the newline begins as a command's line would, so an unescaped text would
        // add a line that looks like a command the script sent.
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
        // rfind with position 0 matches at the start of the line alone; the same characters
        // further along, behind an escaped newline, are allowed.
        EXPECT_NE(line.rfind("  << ", 0), 0u) << line;
        if (!line.empty()) ++count;
    }
    EXPECT_EQ(count, 2) << out.str();
}

// ---- the trace kept across a restart

// A server as the keeper starts it after a crash: no script loaded, the
// trace read from `traceFile`. Returns the trace its first page gets.
json traceOfServerAfterCrash(int traceFile, const std::string& signal) {
    ServeOptions options;
    options.paused = true;
    options.panels = std::filesystem::temp_directory_path().string();
    PushChannel channel;
    // The file stays the caller's: the tests hand one descriptor to several sessions in turn and
    // close it themselves.
    StudioSession session(options, channel, {signal, "press 1 Route", false}, {nullptr, nullptr, traceFile});
    const auto stream = session.openStream();
    std::string frames;
    EXPECT_TRUE(channel.take(*stream, frames, mostAtOnce));
    const std::string data = "data: ";
    const std::size_t at = frames.find(data);
    // Cuts the JSON out of the first data line of the event stream: with "data: " at 10 and the
    // line's end at 50, it takes the 34 characters from 16 on.
    return json::parse(frames.substr(at + data.size(), frames.find('\n', at) - at - data.size()))["trace"];
}

std::vector<std::string> texts(const json& trace) {
    std::vector<std::string> lines;
    for (const auto& line : trace) lines.push_back(line["text"]);
    return lines;
}

// Counts newlines, so a last line cut short is not counted. pread reads from the start whatever
// the file's offset, which lseek has left at the end.
std::size_t linesIn(int file) {
    std::string text(static_cast<std::size_t>(lseek(file, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(file, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(KeptTrace, EachServerShowsTheLinesOfThoseBeforeItThenItsOwn) {
    // A file in memory with no path: it lasts as long as a descriptor to it is open, so it
    // outlives each session here.
    const int file = memfd_create("kept-trace", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    const std::string first =
        "the script crashed: first (signal 11) during press 1 Route; Reload loads it again";
    const std::string second =
        "the script crashed: second (signal 11) during press 1 Route; Reload loads it again";
    EXPECT_EQ(texts(traceOfServerAfterCrash(file, "first (signal 11)")), std::vector<std::string>{first});
    EXPECT_EQ(texts(traceOfServerAfterCrash(file, "second (signal 11)")),
              (std::vector<std::string>{first, second}));
    close(file);
}

TEST(KeptTrace, ALineCutShortOrNotOfTheTraceIsLeftOut) {
    const int file = memfd_create("kept-trace", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    const std::string kept =
        "{\"kind\":\"step\",\"text\":\"press 1 Go\"}\n"
        "{\"kind\":\"note\"}\n"
        "[1,2]\n"
        "{\"kind\":\"command\",\"text\":\"  << CD";  // the end of a server mid-line
    ASSERT_EQ(write(file, kept.data(), kept.size()), static_cast<ssize_t>(kept.size()));
    const auto lines = texts(traceOfServerAfterCrash(file, "x"));
    // The step, and after it the server's own line about the crash. The entry without a text, the
    // array and the unfinished line are passed over without losing the good one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "press 1 Go");
    close(file);
}

TEST(KeptTrace, StaysBoundedHoweverManyLinesAServerWrites) {
    const int file = memfd_create("kept-trace", MFD_CLOEXEC);
    ASSERT_GE(file, 0);
    std::string many;
    constexpr std::size_t written = 12000;  // more than twice the lines a page is sent
    for (std::size_t line = 0; line < written; ++line)
        many += "{\"kind\":\"note\",\"text\":\"line " + std::to_string(line) + "\"}\n";
    ASSERT_EQ(write(file, many.data(), many.size()), static_cast<ssize_t>(many.size()));
    const auto lines = texts(traceOfServerAfterCrash(file, "x"));
    ASSERT_EQ(lines.size(), 5000u) << "the newest lines a page is sent";
    EXPECT_EQ(lines.front(), "line " + std::to_string(written - 4999));
    EXPECT_EQ(lines.back().rfind("the script crashed: x", 0), 0u);
    // The file is cut down as well, from 12000 lines to those shown, so it does not grow from one
    // restart to the next.
    EXPECT_EQ(linesIn(file), 5000u) << "written anew from the lines held";
    close(file);
}

}  // namespace
