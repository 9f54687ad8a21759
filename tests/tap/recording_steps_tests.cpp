// The recording's own steps: how their texts are written and read back, the
// lines a reader must refuse, and the configuration files it re-creates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "host/drive/recorded_actions.h"
#include "host/drive/recording_steps.h"
#include "host/drive/replay.h"
#include "host/drive/scenario.h"
#include "platform/os/input_error.h"
#include "platform/os/script_library.h"
#include "platform/ulvo_platform.h"
#include "tap/recording_format.h"

using ::testing::HasSubstr;

namespace {

// Texts that would break a line or a quoted word if written as they are.
TEST(RecordedText, EveryTextComesBackAsItWas) {
    const std::string texts[] = {
        "",
        "Camera 5",
        "say \"hi\"",
        "50% mix",
        "%41 is not A",
        "two\nlines\r\n",
        std::string("nul\0inside", 10),
        "C:\\Studio\\panels\\",
        "tab\there",
        "\x7f\x80\xff",
        "none",
    };
    for (const auto& text : texts) {
        const std::string written = recording::quoted(text);
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written.front(), '"');
        EXPECT_EQ(written.back(), '"');
        const std::string inside = written.substr(1, written.size() - 2);
        EXPECT_EQ(inside.find('"'), std::string::npos) << written;
        EXPECT_EQ(inside.find('\n'), std::string::npos) << written;
        EXPECT_EQ(recording::unescaped(inside), text) << written;
    }
}

TEST(RecordedText, PathsAndNamesStayReadable) {
    EXPECT_EQ(recording::quoted("C:\\Studio\\panels"), "\"C:\\Studio\\panels\"");
    EXPECT_EQ(recording::quoted("a \"b\" 5%"), "\"a %22b%22 5%25\"");
    EXPECT_EQ(recording::word("DestBtn"), "DestBtn");
    // A word that could be taken for another, or that has a blank, is quoted.
    EXPECT_EQ(recording::word("none"), "\"none\"");
    EXPECT_EQ(recording::word("Dest Btn"), "\"Dest Btn\"");
    EXPECT_EQ(recording::word(""), "\"\"");
    // A lone % or one before other than two hex digits is read as it stands.
    EXPECT_EQ(recording::unescaped("100%"), "100%");
    EXPECT_EQ(recording::unescaped("%4"), "%4");
    EXPECT_EQ(recording::unescaped("%zz"), "%zz");
}

// Texts are looked through sixteen or eight bytes at a time; what is
// escaped, what is a bare word and what fits on an expect line must still
// follow the rule for each byte, wherever the byte stands: in the first
// sixteen, in the last sixteen that overlap them, in the two eights of a
// text shorter than sixteen, or in a text shorter than eight. Each byte value
// is put at each place of a plain text of each length up to 40.
TEST(RecordedText, EachByteIsJudgedWhereverItStands) {
    const auto quotes = [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '"' || c == '%'; };
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int value = 0; value < 256; ++value) {
                std::string text(length, 'a');
                const auto byte = static_cast<unsigned char>(value);
                text[at] = static_cast<char>(byte);
                const bool escaped = quotes(byte);
                const std::string where = "byte " + std::to_string(value) + " at " + std::to_string(at) +
                                          " of " + std::to_string(length);
                ASSERT_EQ(recording::nextEscaped(text, 0), escaped ? at : length) << where;
                ASSERT_EQ(recording::bare(text), !escaped && byte != ' ') << where;
                const bool fits = (byte >= 0x20 || byte == '\t') &&
                                  !((at == 0 || at == length - 1) && (byte == ' ' || byte == '\t'));
                ASSERT_EQ(recording::fitsOnLine(text), fits) << where;
                // Its escaped form stands for it, the rest as it was.
                const std::string written = recording::quoted(text);
                ASSERT_EQ(written.size(), length + 2 + (escaped ? 2 : 0)) << where;
                ASSERT_EQ(recording::unescaped(written.substr(1, written.size() - 2)), text) << where;
            }
        }
    }
    // Past the first escaped byte the scan goes on from where it is asked
    // to, finding one before that place never.
    for (std::size_t length = 1; length <= 40; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string text(length, 'a');
            text[at] = '"';
            for (std::size_t from = 0; from <= length; ++from)
                ASSERT_EQ(recording::nextEscaped(text, from), from <= at ? at : length)
                    << "from " << from << " with the quote at " << at << " of " << length;
        }
    }
    const std::string two = "abcdefg\"ijklmnopq%rs";
    EXPECT_EQ(recording::nextEscaped(two, 0), 7u);
    EXPECT_EQ(recording::nextEscaped(two, 8), 17u);
    EXPECT_EQ(recording::nextEscaped(two, 18), two.size());
    // A tab inside a command is no line break: the eight it stands in are looked at byte by byte.
    EXPECT_TRUE(recording::fitsOnLine("TP 'a\tb' '3' 'Take' and more"));
    EXPECT_FALSE(recording::fitsOnLine("TP 'a\tb' '3' 'Take' and\x01more"));
}

// A text put together in room it is given, as the recording's lines are:
// exactly the room asked for, so that the sanitizers see a write past it.
// The room it has without asking (spare()) is `spareSize` bytes, followed
// by bytes that nothing may write to, which wrote() checks.
class RoomText {
public:
    explicit RoomText(std::size_t spareSize = 256) : spareSize_(spareSize) {}
    char* room(std::size_t size) {
        room_.assign(size, '\0');
        spared_ = false;
        return room_.data();
    }
    std::span<char> spare() {
        room_.assign(spareSize_ + beyond, '\0');
        std::fill(room_.begin() + static_cast<std::ptrdiff_t>(spareSize_), room_.end(), untouched);
        spared_ = true;
        return {room_.data(), spareSize_};
    }
    // Whether nothing was written past the room spare() gave.
    bool keptToItsRoom() const {
        return !spared_ || std::all_of(room_.begin() + static_cast<std::ptrdiff_t>(spareSize_), room_.end(),
                                       [](char c) { return c == untouched; });
    }
    void wrote(std::size_t size) {
        ASSERT_LE(size, spared_ ? spareSize_ : room_.size());
        ASSERT_TRUE(keptToItsRoom());
        text.append(room_.data(), size);
    }
    void append(const char* data, std::size_t size) { text.append(data, size); }
    RoomText& operator+=(std::string_view more) {
        text += more;
        return *this;
    }
    RoomText& operator+=(char c) {
        text += c;
        return *this;
    }
    std::string text;

private:
    static constexpr std::size_t beyond = 64;
    static constexpr char untouched = '\x5a';
    std::size_t spareSize_;
    bool spared_ = false;
    std::vector<char> room_;
};
static_assert(recording::scan::WithSpare<RoomText>);

// Each byte value from `first` up put at each place of a plain text of each
// length up to 40 (and the empty text), handed to `check` with where it
// stands; stops at the first fatal failure.
template <typename Check>
void forEachTextWithOneByte(int first, const Check& check) {
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
            for (int value = first; value < 256; ++value) {
                std::string text(length, 'a');
                if (length > 0) text[at] = static_cast<char>(value);
                check(text, "byte " + std::to_string(value) + " at " + std::to_string(at) + " of " +
                                std::to_string(length));
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// Put together in room, a text is looked at and copied in one pass; it
// comes out as it does a piece at a time, for each byte value at each place
// of each length, and an expect line takes it as it is only where it fits.
TEST(RecordedText, TextsPutTogetherInRoomComeOutTheSame) {
    forEachTextWithOneByte(0, [](const std::string& text, const std::string& where) {
        RoomText quoted, word, escaped;
        recording::appendQuoted(quoted, text);
        recording::appendWord(word, text);
        recording::appendEscaped(escaped, text);
        ASSERT_EQ(quoted.text, recording::quoted(text)) << where;
        ASSERT_EQ(word.text, recording::word(text)) << where;
        ASSERT_EQ('"' + escaped.text + '"', recording::quoted(text)) << where;
        RoomText line;
        const bool fits = recording::appendIfFitsOnLine(line, text);
        ASSERT_EQ(fits, recording::fitsOnLine(text)) << where;
        ASSERT_EQ(line.text, fits ? text : "") << where;
    });
    // A text longer than is copied in one pass takes the other way, the same.
    std::string longer(recording::scan::copiedInOnePass + 100, 'x');
    longer[recording::scan::copiedInOnePass + 50] = '"';
    RoomText quoted;
    recording::appendQuoted(quoted, longer);
    EXPECT_EQ(quoted.text, recording::quoted(longer));
}

// A text that ends at its first NUL is copied as its end is found: it
// comes out as its measured form does, for each byte value at each place of
// each length, whether the room holds it or runs out before its end.
TEST(RecordedText, TextsEndingAtTheirNulComeOutAsMeasuredOnes) {
    for (const std::size_t spare : {std::size_t{256}, std::size_t{20}, std::size_t{3}}) {
        forEachTextWithOneByte(1, [spare](const std::string& text, const std::string& where) {
            RoomText quoted(spare), word(spare), escaped(spare);
            recording::appendQuoted(quoted, text.c_str());
            recording::appendWord(word, text.c_str());
            recording::appendEscaped(escaped, text.c_str());
            const std::string inRoom = where + " in room of " + std::to_string(spare);
            ASSERT_EQ(quoted.text, recording::quoted(text)) << inRoom;
            ASSERT_EQ(word.text, recording::word(text)) << inRoom;
            ASSERT_EQ('"' + escaped.text + '"', recording::quoted(text)) << inRoom;
            ASSERT_TRUE(quoted.keptToItsRoom() && word.keptToItsRoom() && escaped.keptToItsRoom()) << inRoom;
        });
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// Its end is found reading sixteen bytes at a time, which must never reach
// into a page past the one its NUL is in: texts end just before a page that
// cannot be read, and begin anywhere in the pages before it, where each byte
// up to the NUL is read, and none past. Nothing past the text is written
// where it is copied to: a recording's padding stays as it was.
TEST(RecordedText, ATextIsNeverReadPastThePageItEndsIn) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const pages = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* const last = static_cast<char*>(pages) + 2 * page;
    ASSERT_EQ(mprotect(last, page, PROT_NONE), 0);
    char to[256];
    const auto copied = [&](const char* text, char byte, std::size_t length, const std::string& where) {
        std::memset(to, '\n', sizeof to);
        const std::size_t size = recording::scan::copyUntil<recording::scan::Escaped>(to, sizeof to, text);
        ASSERT_EQ(size, length) << where;
        ASSERT_EQ(std::string(to, size), std::string(length, byte)) << where;
        ASSERT_EQ(std::string(to + size, sizeof to - size), std::string(sizeof to - size, '\n')) << where;
    };
    for (std::size_t length = 0; length <= 70; ++length) {
        for (std::size_t before = 0; before <= 40; ++before) {
            // The text's NUL `before` bytes before the unreadable page.
            char* const text = last - 1 - before - length;
            std::memset(text, 'x', length);
            text[length] = '\0';
            std::memset(text + length + 1, '"', before);  // escaped, were they read as the text
            copied(text, 'x', length,
                   std::to_string(length) + " bytes ending " + std::to_string(before) + " before the page");
        }
    }
    // A text that begins in the last sixteen bytes of a page and goes on into the next.
    char* const second = static_cast<char*>(pages) + page;
    for (std::size_t into = 1; into <= 16; ++into) {
        for (std::size_t length = 0; length <= 40; ++length) {
            char* const text = second - into;
            std::memset(text, 'z', length);
            text[length] = '\0';
            std::memset(text + length + 1, 'w', 20);  // what lies past its NUL
            copied(text, 'z', length,
                   std::to_string(length) + " bytes from " + std::to_string(into) + " before a page's end");
        }
    }
    // It takes room for the text, its NUL and fifteen bytes past: with less
    // it may say the room ran out, never more than it has.
    char* const text = last - 101;
    std::memset(text, 'y', 100);
    text[100] = '\0';
    EXPECT_GT(recording::scan::copyUntil<recording::scan::Escaped>(to, 64, text), 64u);
    EXPECT_EQ(recording::scan::copyUntil<recording::scan::Escaped>(to, 116, text), 100u);
    munmap(pages, 3 * page);
}

Step stepOf(const std::string& line) {
    auto step = parseStep(line, "rec:1", 1);
    if (!step) throw InputError("rec:1", "no step");
    return *step;
}

TEST(RecordedSteps, DeliveriesReadAsRecorded) {
    const Delivery revertive = readDelivery(stepOf("deliver revertive 31 0 5 -7 \"Camera %225%22\""));
    EXPECT_EQ(revertive.type, ulvo_revertive);
    EXPECT_EQ(revertive.device, 31);
    EXPECT_EQ(revertive.index, 5);
    EXPECT_EQ(revertive.value, -7);
    EXPECT_EQ(revertive.text, "Camera \"5\"");

    const Delivery button = readDelivery(stepOf("deliver button 3 \"Dest Btn\" \"index=5\""));
    EXPECT_EQ(button.type, ulvo_button);
    EXPECT_EQ(button.panel, "3");
    EXPECT_EQ(button.control, "Dest Btn");
    EXPECT_EQ(button.event, "index=5");

    EXPECT_FALSE(readDelivery(stepOf("deliver parent none")).text.has_value());
    EXPECT_EQ(readDelivery(stepOf("deliver parent \"none\"")).text, "none");
    EXPECT_EQ(readDelivery(stepOf("deliver release 2")).reply, 2);
    EXPECT_EQ(readDelivery(stepOf("deliver release none")).reply, 0);
    EXPECT_EQ(readDelivery(stepOf("deliver release foreign")).reply, -1);
    const Delivery bare = readDelivery(stepOf("deliver type -1"));
    EXPECT_TRUE(bare.bare);
    EXPECT_EQ(bare.type, -1);

    const RecordedReply reply = readReply(stepOf("reply \"RN 31 0 5\" \"Camera 5\""));
    EXPECT_EQ(reply.command, "RN 31 0 5");
    EXPECT_EQ(reply.text, "Camera 5");
    EXPECT_FALSE(readReply(stepOf("reply \"RN 31 0 5\" none")).text.has_value());
}

// A delivery seen in its step, its texts not copied, builds the record its
// copy builds: each text unescaped, a NUL in one ending it there.
TEST(RecordedSteps, ADeliverySeenInItsStepBuildsTheRecordOfItsCopy) {
    // What a record says of itself, to compare two.
    const auto shown = [](const DeliveredMessage& message) {
        std::string said = std::to_string(message.type()) + ":";
        switch (message.type()) {
            case ulvo_revertive:
            case ulvo_database: {
                const auto* record = static_cast<const RevertiveRecord*>(message.data());
                return said + std::to_string(record->device) + " " + std::to_string(record->database) + " " +
                       std::to_string(record->index) + " " + std::to_string(record->value) + " [" +
                       record->infoText() + "]";
            }
            case ulvo_button: {
                const auto* record = static_cast<const ButtonRecord*>(message.data());
                return said + "[" + record->panel + "] [" + record->control + "] [" + record->event->command +
                       "] [" + record->event->value + "]";
            }
            case ulvo_parent:
                return said + (message.data()
                                   ? "[" + std::string(static_cast<const char*>(message.data())) + "]"
                                   : "null");
            default:
                return said + std::to_string(reinterpret_cast<intptr_t>(message.data()));
        }
    };
    for (const char* line :
         {"deliver button 3 \"Dest%20Btn\" \"index=%225\"", "deliver button 3 DestBtn%41 index=5",
          "deliver revertive 31 0 5 -7 \"Camera %225%22\"", "deliver database 31 1 7 0 \"Cam%00era\"",
          "deliver revertive 31 0 5 7 \"\"", "deliver parent none", "deliver parent \"a%0Ab\"",
          "deliver parent \"\"", "deliver tick 4", "deliver type 3", "deliver hostvalue"}) {
        const Step step = stepOf(line);
        EXPECT_EQ(shown(DeliveredMessage(seeDelivery(step))), shown(DeliveredMessage(readDelivery(step))))
            << line;
    }
    // Its copy as written: the check above is no comparison of two blanks.
    EXPECT_EQ(shown(DeliveredMessage(seeDelivery(stepOf("deliver button 3 \"Dest%20Btn\" \"index=%225\"")))),
              std::to_string(ulvo_button) + ":[3] [Dest Btn] [index] [\"5]");
    EXPECT_EQ(shown(DeliveredMessage(seeDelivery(stepOf("deliver parent \"a%0Ab\"")))),
              std::to_string(ulvo_parent) + ":[a\nb]");
}

// The record a delivery builds is laid out as a host builds it.
TEST(RecordedSteps, DeliveredRecordsCarryTheirFields) {
    const DeliveredMessage revertive(readDelivery(stepOf("deliver database 31 1 7 0 \"Monitor 7\"")));
    ASSERT_EQ(revertive.type(), ulvo_database);
    const auto* record = static_cast<const RevertiveRecord*>(revertive.data());
    EXPECT_EQ(record->device, 31);
    EXPECT_EQ(record->database, 1);
    EXPECT_EQ(record->index, 7);
    EXPECT_STREQ(record->infoText(), "Monitor 7");

    // The event as the host parsed it: command, parts and value come back.
    const DeliveredMessage button(readDelivery(stepOf("deliver button 2 Grp \"button.001=released\"")));
    const auto* pressed = static_cast<const ButtonRecord*>(button.data());
    EXPECT_STREQ(pressed->panel, "2");
    EXPECT_STREQ(pressed->event->command, "button");
    EXPECT_EQ(pressed->event->count, 1);
    EXPECT_STREQ(pressed->event->parts[0], "001");
    EXPECT_STREQ(pressed->event->value, "released");

    // A NUL written into a text ends it there, as the script reads a record.
    const DeliveredMessage cut(readDelivery(stepOf("deliver revertive 31 0 5 7 \"Cam%00era 5\"")));
    EXPECT_STREQ(static_cast<const RevertiveRecord*>(cut.data())->infoText(), "Cam");

    const DeliveredMessage tick(readDelivery(stepOf("deliver tick 3")));
    EXPECT_EQ(reinterpret_cast<intptr_t>(tick.data()), 3);
    const DeliveredMessage bare(readDelivery(stepOf("deliver type 2")));
    EXPECT_EQ(bare.data(), nullptr);
}

struct Refused {
    const char* line;
    const char* says;
};

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.line; }

class RecordedStepRefused : public ::testing::TestWithParam<Refused> {};

// Each line is a near miss of a good one: the reader names the line and what it expected.
TEST_P(RecordedStepRefused, WithWhatWasExpected) {
    try {
        parseStep(GetParam().line, "rec:9", 9);
        FAIL() << "accepted: " << GetParam().line;
    } catch (const InputError& error) {
        EXPECT_EQ(error.where(), "rec:9");
        EXPECT_THAT(error.message(), HasSubstr(GetParam().says));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RecordedStepRefused,
    ::testing::Values(
        Refused{"deliver revertive 31 0 5 \"Camera 5\"", "deliver revertive DEVICE DATABASE INDEX VALUE"},
        Refused{"deliver revertive 31 0 5 x \"Camera 5\"", "expected a value, found 'x'"},
        Refused{"deliver revertive 31 0 5 99999999999 \"\"", "expected a value"},
        Refused{"deliver tick \"3\"", "expected a timer id"}, Refused{"deliver tick", "deliver tick ID"},
        Refused{"deliver button 3 DestBtn", "deliver button PANEL CONTROL \"EVENT\""},
        Refused{"deliver parent", "deliver parent \"TEXT\"|none"},
        Refused{"deliver release 0", "numbered from 1"}, Refused{"deliver release -2", "numbered from 1"},
        Refused{"deliver release \"foreign\"", "the number of a parent reply"},
        Refused{"deliver press 3 Take", "expected deliver revertive|database"},
        Refused{"deliver revertive 31 0 5 7 \"open", "expected a closing \""},
        Refused{"reply \"RN 31 0 5\" Camera", "expected reply \"COMMAND\" \"TEXT\"|none"},
        Refused{"reply \"RN 31 0 5\"", "expected reply \"COMMAND\" \"TEXT\"|none"},
        Refused{"nested RN", "expected nested \"COMMAND\""},
        Refused{"nested \"RN 31 0 5\" \"x\"", "expected nested \"COMMAND\""},
        Refused{"nested", "expected nested \"COMMAND\""},
        Refused{"environment QV_ROOT /qv", "expected environment QV_ROOT|QV_SYSTEM"},
        Refused{"environment LD_PRELOAD \"/tmp/x.so\"", "sets only QV_ROOT and QV_SYSTEM"},
        Refused{"environment PATH none", "sets only QV_ROOT and QV_SYSTEM"},
        Refused{"config ../outside.ini [Database]", "inside the config folder"},
        Refused{"config system/../../x.ini a=1", "inside the config folder"},
        Refused{"config /etc/x.ini a=1", "inside the config folder"},
        Refused{"config \"\\\\server\\x.ini\" a=1", "inside the config folder"},
        Refused{"config C:x.ini a=1", "inside the config folder"},
        Refused{"config", "expected config FILE LINE"},
        Refused{"expect-quoted TP 1", "expected the text in double quotes"},
        Refused{"expect-quoted \"TP 1", "expected a closing \""},
        Refused{"expect-quoted \"TP\" 1", "too many words"}, Refused{"expect-quoted", "too few words"},
        Refused{"expect-quoted \"TP%0\"", "expected %XX (two hex digits)"},
        Refused{"expect-quoted \"TP%G1\"", "expected %XX (two hex digits)"},
        Refused{"expect-quoted \"100%\"", "expected %XX (two hex digits)"},
        Refused{"expect-reply-quoted none", "expected the text in double quotes"},
        Refused{"load-quoted C:\\x", "expected the text in double quotes"},
        Refused{"config-case", "expected config-case any|exact"},
        Refused{"config-case Any", "expected config-case any|exact"},
        Refused{"config-case \"any\"", "expected config-case any|exact"},
        Refused{"config-case any exact", "expected config-case any|exact"}));

// A line read again after its file was checked leaves a deliver step's words
// to the reading that delivers it, which refuses them as the check did.
TEST(RecordedSteps, ADeliveryReadAfterItsCheckIsCheckedWhereItIsRead) {
    for (const char* line : {"deliver tick soon", "deliver revertive 31 0 5 x \"Camera 5\"",
                             "deliver button 3 DestBtn", "deliver press 3 Take"}) {
        std::string first;
        try {
            parseStep(line, "rec:9", 9);
            ADD_FAILURE() << "accepted: " << line;
        } catch (const InputError& error) {
            first = error.what();
        }
        Step step;
        step.where = "rec:9";
        ASSERT_TRUE(readStep(line, step, true)) << line;
        EXPECT_EQ(step.kind, StepKind::deliver);
        try {
            readDelivery(step);
            ADD_FAILURE() << "delivered: " << line;
        } catch (const InputError& error) {
            EXPECT_EQ(error.what(), first) << line;
        }
    }
    // Other steps are checked as ever.
    Step step;
    step.where = "rec:9";
    EXPECT_THROW(readStep("expect", step, true), InputError);
}

// The same lines without their fault are read.
TEST(RecordedSteps, TheNearMissesWithoutTheirFaultAreRead) {
    for (const char* line : {"deliver revertive 31 0 5 7 \"Camera 5\"",
                             "deliver tick 3",
                             "deliver button 3 DestBtn \"index=5\"",
                             "deliver parent \"_events\"",
                             "deliver release 1",
                             "deliver release foreign",
                             "deliver hostvalue",
                             "reply \"RN 31 0 5\" \"Camera 5\"",
                             "nested \"RN 31 0 5\"",
                             "environment QV_ROOT \"/qv\"",
                             "environment QV_SYSTEM none",
                             "config system/dev_031.ini [Database]",
                             "config torvale.ini",
                             "config \"sub dir/a.ini\" x = 1",
                             "expect-quoted \"TP 1\"",
                             "expect-quoted \"TP%0A\"",
                             "expect-quoted \"100%25\"",
                             "expect-reply-quoted \"none\"",
                             "load-quoted \"C:\\x\"",
                             "config-case any",
                             "config-case exact"})
        EXPECT_NO_THROW(parseStep(line, "rec:1", 1)) << line;
}

// A -quoted step carries its text exactly; the plain steps keep their old reading.
TEST(RecordedSteps, QuotedTextsReadExactly) {
    struct Read {
        const char* line;
        StepKind kind;
        std::string rest;
        bool none;  // an expect-reply that expects null
    };
    for (const auto& [line, kind, rest, none] : {
             Read{"expect-quoted \" TP%0A1 \"", StepKind::expect, " TP\n1 ", false},
             Read{"expect-quoted \"\"", StepKind::expect, "", false},
             Read{"expect-quoted \"%22x%22 %2541\"", StepKind::expect, "\"x\" %41", false},
             Read{"expect 50% %41 ", StepKind::expect, "50% %41", false},
             Read{"expect-reply-quoted \"none\"", StepKind::expectReply, "none", false},
             Read{"expect-reply-quoted \"\"", StepKind::expectReply, "", false},
             Read{"expect-reply none", StepKind::expectReply, "none", true},
             Read{"expect-reply \"none\"", StepKind::expectReply, "\"none\"", false},
             Read{"load-quoted \"%22C:\\x%22%09\"", StepKind::load, "\"C:\\x\"\t", false},
             Read{"load \"C:\\x\"", StepKind::load, "C:\\x", false},
         }) {
        const Step step = stepOf(line);
        EXPECT_EQ(step.kind, kind) << line;
        EXPECT_EQ(step.rest, rest) << line;
        if (kind == StepKind::expectReply) {
            EXPECT_EQ(expectsNoReply(step), none) << line;
        }
    }
}

// The lines of a recording file are read by a way of their own where they
// are in the forms the tap writes; each line, written so or otherwise, is
// read from a file as the one reader of steps reads it, or refused with the
// same place and words, whether it is checked there or later.
TEST(RecordedSteps, ALineOfAFileReadsAsTheStepReaderReadsIt) {
    const std::string lines[] = {"expect TP 'index=5' '3' 'DestBtn'",
                                 "expect  TP 'a'  \r",
                                 "expect\tRN 1 0 5",
                                 "  expect TP 'a'",
                                 "expect 50% %41",
                                 "expect",
                                 "expect   ",
                                 "expect\r",
                                 "expects TP",
                                 "expect-reply none",
                                 "expect-reply  two words \t",
                                 "expect-reply",
                                 "expect-reply\t\r",
                                 "deliver tick 3",
                                 "deliver tick soon",
                                 "deliver  button 3 DestBtn \"index=5\"\r",
                                 "deliver",
                                 "deliver press 3 Take",
                                 "deliver revertive 31 0 5 7 \"open",
                                 "reply \"SD 'X'\" \"1\"",
                                 "reply \"SD 'X'\" 1",
                                 "reply \"SD 'X'\"",
                                 "reply",
                                 "\treply \"SD 'X'\" none",
                                 "reply\"SD\" none",
                                 "e",
                                 "d",
                                 "r",
                                 "expectx",
                                 "expect-replyx y",
                                 "expect-reply\tx",
                                 "deliver\ttick\t3",
                                 "deliver button 3 Dest\"Btn \"index=5\"",
                                 "deliver button \"3\"\"x\" y \"z\"",
                                 "deliver button 3 \"Dest Btn\" \"index=5",
                                 "reply\t\"SD\" none"};
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ulvo-replay-lines-" + std::to_string(::getpid())))
            .string();
    for (const bool checked : {false, true}) {
        for (const auto& line : lines) {
            const std::string said = line + (checked ? " (checked)" : "");
            Step expected;
            expected.where = path + ":2";
            std::string refused;
            try {
                readStep(line, expected, checked);
            } catch (const InputError& error) {
                refused = error.what();
            }
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "load\n" << line << "\n";
            std::vector<Step> read;
            try {
                readSteps(
                    path, [](const Step&) {},
                    [&](std::span<const Step> steps, bool) {
                        read.insert(read.end(), steps.begin(), steps.end());
                        return true;
                    },
                    checked);
                EXPECT_EQ(refused, "") << said;
            } catch (const InputError& error) {
                EXPECT_EQ(error.what(), refused) << said;
                continue;
            }
            if (!refused.empty()) continue;
            // The load, then the line's step.
            ASSERT_EQ(read.size(), 2u) << said;
            EXPECT_EQ(read[1].kind, expected.kind) << said;
            EXPECT_EQ(read[1].where, expected.where) << said;
            EXPECT_EQ(read[1].line, 2) << said;
            EXPECT_EQ(read[1].rest, expected.rest) << said;
            // Of the steps that do not act, the commonest come without their line.
            const bool told = isAction(expected.kind) || read[1].source != "";
            EXPECT_EQ(read[1].source, told ? expected.source : "") << said;
            EXPECT_EQ(read[1].args, expected.args) << said;
            EXPECT_EQ(read[1].amount, expected.amount) << said;
            EXPECT_EQ(std::vector<int32_t>(std::begin(read[1].numbers), std::end(read[1].numbers)),
                      std::vector<int32_t>(std::begin(expected.numbers), std::end(expected.numbers)))
                << said;
        }
    }
    std::filesystem::remove(path);
}

// What the first reading of a recording found, or the error it refused it with.
std::string firstReading(const FieldSettings& settings) {
    std::string said = std::to_string(static_cast<int>(settings.end.kind)) + " " + settings.end.where + " (" +
                       settings.end.reason + ") settings from " + settings.where + ":";
    for (const auto& variable : settings.variables)
        said += " " + variable.name + "=" + variable.value.value_or("-");
    for (const auto& line : settings.configuration) said += " [" + line.file + ": " + line.text + "]";
    return said + (settings.anyCase ? (*settings.anyCase ? " any" : " exact") : "");
}

// The same read the long way: every step of each action held, and the
// action read by actionOf, as the replay reads it.
FieldSettings readWhole(const std::string& path) {
    FieldSettings settings{{}, {}, std::nullopt, path, {}};
    bool loaded = false;
    RecordedAction action;
    settings.end = readSteps(
        path, [&](const Step& step) { addSetting(settings, step); },
        [&](std::span<const Step> steps, bool) {
            const Step& step = steps.front();
            if (step.kind == StepKind::load && loaded)
                throw InputError(step.where, "the script is loaded already: expected destroy first");
            if (step.kind != StepKind::load && !loaded)
                throw InputError(step.where, "no script is loaded at this step");
            loaded = step.kind != StepKind::destroy;
            actionOf(steps, action);
            return true;
        });
    return settings;
}

// The first reading looks at the lines where they stand and keeps no step;
// on recordings made at random of good lines and near misses it finds what
// reading every step whole and each action by actionOf finds, or refuses
// them at the same line with the same words.
TEST(RecordingCheck, FindsWhatReadingEveryStepWholeFinds) {
    const std::string lines[] = {
        "load", "load", "destroy", "deliver tick 3", "deliver tick 3", "deliver parent \"x\"",
        "deliver parent none", "deliver button 3 B \"e\"", "deliver  tick 3", "deliver tick soon",
        "deliver release 1", "expect SD 'A%'", "expect SD 'A%'", "expect SD 'B'",
        "expect-quoted \"SD 'A%25'\"", "  expect SD 'B'", "expect", "reply \"SD 'A%25'\" \"1\"",
        "reply \"SD 'A%'\" none", "reply \"SD 'B'\" none", "reply \"SD 'A%25'\" 1", "reply \"SD 'A\" \"1\"",
        "nested \"SD 'A%'\"", "nested \"SD 'A%'\"", "nested \"SD 'B'\"", "nested SD", "end-nested",
        "end-nested", "expect-reply none", "expect-reply x", "expect-reply-quoted \"x\"", "expect-none",
        "press 3 Take", "environment QV_ROOT \"/qv\"", "environment QV_SYSTEM none", "config a.ini [A]",
        "config-case any", "# at 0.1", "", "# the script is destroyed; the session ends",
        "# recording given up: full",
        // Messages nested in a command, whole so far
        "expect SD 'A%'\nnested \"SD 'A%25'\"\ndeliver tick 3",
        "expect SD 'B'\nreply \"SD 'B'\" none\nnested \"SD 'B'\"\ndeliver parent none",
        "expect SD 'B'\nnested \"SD 'B'\"\ndeliver parent \"x\"\nexpect-reply x\nend-nested"};
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ulvo-replay-check-" + std::to_string(::getpid())))
            .string();
    std::mt19937 random(27);
    const auto any = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    std::size_t refused = 0, read = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string recording = any(4) ? "load\n" : "";
        for (std::size_t count = any(12) + 1; count > 0; --count)
            recording += lines[any(std::size(lines))] + "\n";
        if (!any(10)) recording.pop_back();  // cut short in its last line
        std::ofstream(path, std::ios::binary | std::ios::trunc) << recording;
        std::string whole, checked;
        try {
            whole = firstReading(readWhole(path));
        } catch (const InputError& error) {
            whole = std::string("refused: ") + error.what();
        }
        try {
            checked = firstReading(checkRecording(path));
        } catch (const InputError& error) {
            checked = std::string("refused: ") + error.what();
        }
        ASSERT_EQ(checked, whole) << recording;
        (whole.rfind("refused", 0) == 0 ? refused : read) += 1;
    }
    // Both ways are walked: recordings refused for each fault and recordings read.
    EXPECT_GT(refused, 1000u);
    EXPECT_GT(read, 300u);
    std::filesystem::remove(path);
}

// Told of each command a replay compares, with the reply it hands out.
class CommandsSeen final : public HostObserver {
public:
    void onTrace(const TraceEvent& event) override {
        if (event.kind == TraceKind::command)
            seen.push_back(event.text + " -> " + event.reply.value_or("null"));
    }
    bool wants(TraceKind kind) const override { return kind == TraceKind::command; }
    std::vector<std::string> seen;
};

// A reply step names its command escaped, as the tap writes every text in
// quotes: it answers the expect line above whose command it stands for, and
// its text is handed out with its escapes undone. Near misses are refused.
TEST(RecordedReplies, AnswerTheCommandTheyStandFor) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ulvo-replay-replies-" + std::to_string(::getpid())))
            .string();
    const ScriptLibrary echo(ECHO_LIBRARY, ulvo_entry_point_name);
    const auto recording = [&](const std::string& reply) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << "load x\nexpect PATH x\ndeliver parent \"SD 'A%25'\"\nexpect SD 'A%'\n"
            << reply << "\nexpect-reply SD 'A%'\n# the script is destroyed; the session ends\n";
    };
    recording("reply \"SD 'A%25'\" \"x%22y\"");
    {
        CommandsSeen commands;
        const ReplayResult replayed = FieldRecording(path).replay(echo, {&commands}, ReplayOptions{});
        EXPECT_EQ(replayed.status, 0) << replayed.failure;
        EXPECT_EQ(commands.seen, (std::vector<std::string>{"PATH x -> null", "SD 'A%' -> x\"y"}));
    }
    recording("reply \"SD 'A%'\" none");  // a lone % stands as it is
    {
        CommandsSeen commands;
        const ReplayResult replayed = FieldRecording(path).replay(echo, {&commands}, ReplayOptions{});
        EXPECT_EQ(replayed.status, 0) << replayed.failure;
        EXPECT_EQ(commands.seen, (std::vector<std::string>{"PATH x -> null", "SD 'A%' -> null"}));
    }
    for (const char* miss :
         {"reply \"SD 'A%26'\" \"1\"", "reply \"SD 'A'\" \"1\"", "reply \"SD 'A%25' \" \"1\""}) {
        recording(miss);
        try {
            FieldRecording recorded(path);
            ADD_FAILURE() << "accepted: " << miss;
        } catch (const InputError& error) {
            EXPECT_EQ(error.where(), path + ":5") << miss;
            EXPECT_THAT(error.message(),
                        HasSubstr("expected this reply right after the expect line of its command (SD 'A"))
                << miss;
        }
    }
    std::filesystem::remove(path);
}

}  // namespace

// A configuration file recorded with the case its system gave its name
// (Windows keeps DEV_031.INI and opens it as dev_031.ini) is found on replay
// by the framework's own path to it; a file of another name is not.
struct SpelledFile {
    const char* name;
    int32_t size;  // DatabaseSize_0 as the framework reads device 31's file
};

void PrintTo(const SpelledFile& file, std::ostream* out) { *out << file.name; }

class RecordedFileName : public ::testing::TestWithParam<SpelledFile> {};

TEST_P(RecordedFileName, IsFoundAsTheFrameworkSpellsIt) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("ulvo-replay-case-" + std::to_string(::getpid()) + ".scenario");
    const std::string name = GetParam().name;
    std::ofstream(path) << "environment QV_ROOT \"C:\\Studio\"\n"
                        << "environment QV_SYSTEM \"STUDIO3\"\n"
                        << "config " << name << " [Database]\n"
                        << "config " << name << " DatabaseSize_0=48\n"
                        << "load\n";
    {
        const FieldRecording recording(path.string());
        EXPECT_EQ(ulvo_tree::databaseSize(ulvo_tree::deviceFilePath(31), 0), GetParam().size) << name;
        // The recorded spelling is there too, for a script that opens it so.
        const std::filesystem::path config =
            std::filesystem::path(std::getenv("QV_ROOT")) / "STUDIO3" / ulvo_tree::configFolder;
        EXPECT_TRUE(std::filesystem::exists(config / name)) << name;
    }
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Spellings, RecordedFileName,
                         ::testing::Values(SpelledFile{"SYSTEM/DEV_031.INI", 48},
                                           SpelledFile{"system/Dev_031.Ini", 48},
                                           SpelledFile{"system/dev_031.ini", 48},
                                           SpelledFile{"SYSTEM/DEV_31.INI", 0}));

// Recorded where case counts, both spellings: each keeps its own content.
TEST(RecordedFileNames, OfBothSpellingsEachKeepsItsOwn) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("ulvo-replay-cases-" + std::to_string(::getpid()) + ".scenario");
    std::ofstream(path) << "environment QV_ROOT \"/srv/qv\"\n"
                        << "environment QV_SYSTEM \"S\"\n"
                        << "config SYSTEM/DEV_031.INI [Database]\n"
                        << "config SYSTEM/DEV_031.INI DatabaseSize_0=99\n"
                        << "config system/dev_031.ini [Database]\n"
                        << "config system/dev_031.ini DatabaseSize_0=8\n"
                        << "load\n";
    {
        const FieldRecording recording(path.string());
        EXPECT_EQ(ulvo_tree::databaseSize(ulvo_tree::deviceFilePath(31), 0), 8);
    }
    std::filesystem::remove(path);
}

// Where the recording's system found files in any case, a file is found on
// replay under the spellings the framework gives a name (folders and
// extension in lower case, or all of it); where names were opened exactly,
// only as recorded, so that the script reads on replay what it read in the
// field. A recording that does not say is replayed as one from Windows.
struct LookedUp {
    const char* lookup;  // the config-case step's word, or nothing
    const char* recorded;
    const char* opened;  // the script's spelling under the config folder
    bool found;
};

void PrintTo(const LookedUp& file, std::ostream* out) {
    *out << (file.lookup ? file.lookup : "unsaid") << " " << file.recorded << " as " << file.opened;
}

class RecordedFileLookup : public ::testing::TestWithParam<LookedUp> {};

TEST_P(RecordedFileLookup, FindsWhatTheFieldFound) {
    char folder[] = "/tmp/ulvo-replay-lookup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::filesystem::path path = std::filesystem::path(folder) / "recording.scenario";
    const LookedUp& file = GetParam();
    {
        std::ofstream out(path);
        out << "environment QV_ROOT \"C:\\Studio\"\nenvironment QV_SYSTEM \"Studio3\"\n";
        if (file.lookup) out << "config-case " << file.lookup << "\n";
        out << "config " << file.recorded << " [Line]\nconfig " << file.recorded << " value=7\nload\n";
    }
    {
        const FieldRecording recording(path.string());
        const ulvo_string opened =
            ulvo_tree::configFolderPath(std::getenv("QV_ROOT"), "Studio3") + file.opened;
        EXPECT_EQ(std::string(ulvo_tree::readValue(opened, "Line", "value")), file.found ? "7" : "");
    }
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, RecordedFileLookup,
    ::testing::Values(LookedUp{"any", "SYSTEM/DEV_031.INI", "system\\dev_031.ini", true},
                      LookedUp{"any", "System/Dev_031.Ini", "system\\dev_031.ini", true},
                      LookedUp{"any", "TORVALE.INI", "torvale.ini", true},
                      LookedUp{"any", "Torvale.INI", "Torvale.ini", true},
                      LookedUp{"any", "Torvale.INI", "Torvale.INI", true},
                      LookedUp{"any", "TORVALE.INI", "TORVALE.ini", true},
                      LookedUp{"exact", "SYSTEM/DEV_031.INI", "system\\dev_031.ini", false},
                      LookedUp{"exact", "Torvale.INI", "Torvale.ini", false},
                      LookedUp{"exact", "Torvale.INI", "Torvale.INI", true},
                      LookedUp{"exact", "system/dev_031.ini", "system\\dev_031.ini", true},
                      LookedUp{nullptr, "SYSTEM/DEV_031.INI", "system\\dev_031.ini", true},
                      LookedUp{nullptr, "Torvale.INI", "Torvale.ini", true}));
