// Which command texts the host takes as well formed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "host/studio/command_text.h"

using ::testing::HasSubstr;

namespace {

TEST(CommandText, WellFormedCommandsSplitIntoTheirFields) {
    // Optional fields appear both present and absent, and a quoted field may be empty. The RR from
    // 2147483647 to -2147483648 and the RP from 1 to 0 are taken as well: the parser checks each
    // number by itself and not whether first comes before last.
    const char* const commands[] = {
        "PS '1' 'HomePanel.ulvo_ui'",
        "PS '1' 'HomePanel.ulvo_ui' 'x'",
        "PI '2' 'p1/PkgXYrouter.ulvo_ui'",
        "PR '4'",
        "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_1'",
        "TP 'index = 0' '3' 'DestBtn'",
        "TP '' '3' 'DestID'",
        "TG '3' 'DestName' 'text'",
        "CE '2' 'Take'",
        "CD '2' 'Take'",
        "ET 2 500",
        "ET 2",
        "RR 3 1 64",
        "RR 3 1 64 'ADD'",
        "RR 17 2147483647 -2147483648",
        "RP 3 1 0",
        "RU 3",
        "RC 12 5 7 ',1,2,3,4' 0",
        "RC 12 5 7 ',' 1",
        "RN 12 0 5",
        "SD 'CTA SDI Router'",
        "XI '1' 'alm_'",
        "AS",
    };
    for (const char* text : commands) {
        std::string problem;
        EXPECT_TRUE(parseCommand(text, problem).has_value()) << text << ": " << problem;
    }
    std::string problem;
    // The blank inside the quotes does not split the field, and text() returns it without its
    // quotes.
    const auto command = parseCommand("TP 'text=a b' '3' 'DestName'", problem);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->word, "TP");
    ASSERT_EQ(command->fields.size(), 3u);
    EXPECT_EQ(command->text(0), "text=a b");
    EXPECT_EQ(command->text(2), "DestName");
}

TEST(CommandText, MalformedCommandsSayWhatIsWrong) {
    struct Case {
        const char* text;
        // Looked for as a substring, so a row can give just the part of the message that matters
        // to it.
        const char* problem;
    };
    // The word is whatever stands before the first blank, so an empty text and one that starts
    // with a blank both give the word '', and TP'a' is read as a word as a whole. In 'text=x '3'
    // the quote before the 3 closes the field, and the 3 straight after it is what gets refused.
    const Case cases[] = {
        {"XX '1'", "unknown command word 'XX'"},
        {"", "unknown command word ''"},
        {"ps '1' 'a'", "unknown command word 'ps'"},
        {"PS '1'", "expected PS 'panel' 'file' ['extra'], found 1 field"},
        {"PS '1' 'a' 'b' 'c'", "found 4 fields"},
        {"TP 'text=x '3' 'DestName'", "a quoted field must end at a blank"},
        {"TP 'text=x' '3' 'DestName", "unbalanced quote"},
        {"TP 'text=x'  '3' 'DestName'", "single blanks"},
        {"TP 'text=x' '3' 'DestName' ", "single blanks"},
        {"TP text '3' 'DestName'", "field 1 should be a quoted text"},
        {"ET '2' 500", "field 1 should be a decimal number"},
        {"ET 2 5x", "field 2 should be a decimal number"},
        {"ET 2 99999999999", "field 2 should be a decimal number"},
        {"RR 3 1 64 'AND'", "can only be 'ADD'"},
        {"RC 12 5 7 '1,2' 0", "starts with a comma"},
        {"RC 12 5 7 ',' 2", "is 0 or 1"},
        {"RC 12 5 7 ','", "found 4 fields"},
        {"SD CTA", "should be a quoted text"},
        {"AS now", "found 1 field"},
        {"PSX '1' 'a'", "unknown command word 'PSX'"},
        {"P", "unknown command word 'P'"},
        {" PS '1' 'a'", "unknown command word ''"},
        {"TP'a' '3' 'b'", "unknown command word 'TP'a''"},
        {"PS", "found 0 fields"},
        {"RC 12 5 7 ',' 0 1", "found more than 5 fields"},
        {"TP 'a' '3' '", "unbalanced quote: a field opened with ' is never closed"},
        {"ET 2 5'0", "unbalanced quote inside the field '5'0'"},
        {"TP 'a' '3'x 'b'", "a quoted field must end at a blank"},
    };
    for (const auto& test : cases) {
        std::string problem;
        EXPECT_FALSE(parseCommand(test.text, problem).has_value()) << test.text;
        EXPECT_THAT(problem, HasSubstr(test.problem)) << test.text;
    }
}

TEST(CommandText, NumberFieldsAreReadAsTheNumbersTheyAre) {
    std::string problem;
    // One object takes all the parses below, so the test also shows that nothing of an earlier
    // command remains in it.
    CommandText command;
    ASSERT_TRUE(parseCommandInto("RC 12 -5 2147483647 ',1' 1", command, problem)) << problem;
    EXPECT_EQ(command.number(0), 12);
    EXPECT_EQ(command.number(1), -5);
    EXPECT_EQ(command.number(2), 2147483647);
    // Index 3 is left out because the level list there is a quoted text, yet it still counts as a
    // field.
    EXPECT_EQ(command.number(4), 1);
    // 64-bit index ranges beyond the 32 bits of the studio's indexes are
    // taken at the nearest end.
    ASSERT_TRUE(parseCommandInto("RP 3 -9223372036854775808 9223372036854775807", command, problem));
    EXPECT_EQ(command.number(1), INT32_MIN);
    EXPECT_EQ(command.number(2), INT32_MAX);
    ASSERT_TRUE(parseCommandInto("RN 12 0 4294967301", command, problem));
    // 4294967301 is 2 to the power of 32 plus 5: cutting it to 32 bits would give 5, so this tells
    // taking the nearest end from dropping the upper bits.
    EXPECT_EQ(command.number(2), INT32_MAX);
    // Read into the same room, a text field is no number left from before.
    ASSERT_TRUE(parseCommandInto("ET 2 500", command, problem));
    EXPECT_EQ(command.number(1), 500);
    ASSERT_TRUE(parseCommandInto("CE '7' 'Take'", command, problem));
    // Both fields are quoted and read as 0. Field 1 held 500 in the command before, so a value
    // kept from there would show.
    EXPECT_EQ(command.number(0), 0);
    EXPECT_EQ(command.number(1), 0);
    // CE has two fields, so index 2 is past the end, even though the RC read into the same object
    // earlier had five.
    EXPECT_THROW(command.number(2), std::out_of_range);
}

TEST(CommandText, AQuotedFieldEndsAtItsFirstQuoteWhateverItsLength) {
    // Fields of every length around the eight bytes a quote is looked for
    // in at once, of bytes that are near a quote's: '&' and '(' beside it,
    // 0xA7 with its high bit set, and NUL.
    const std::string bytes = std::string("&(\xA7") + '\0' + "abcdefghijklmnopqrstuvwxyz";
    // Lengths 0 to 24 cover up to three full groups of eight bytes and each possible remainder
    // after them.
    for (std::size_t size = 0; size <= 24; ++size) {
        // Cut by length, so from size 4 on the field contains the NUL, which is the fourth byte.
        const std::string field = bytes.substr(0, size);
        const std::string text = "TP '" + field + "' '3' 'DestName'";
        std::string problem;
        // The view carries the length of the string; a plain C string would end at the NUL inside
        // the field.
        const auto command = parseCommand(std::string_view(text), problem);
        ASSERT_TRUE(command) << size << ": " << problem;
        EXPECT_EQ(command->text(0), field) << size;
        EXPECT_EQ(command->text(1), "3") << size;
        EXPECT_EQ(command->text(2), "DestName") << size;
        // Without its closing quote the field runs to the end of the text.
        const std::string open = "TP '3' 'DestName' '" + field;
        EXPECT_FALSE(parseCommand(std::string_view(open), problem)) << size;
        EXPECT_EQ(problem, "unbalanced quote: a field opened with ' is never closed") << size;
        // A quote in the middle ends it there.
        if (size >= 2) {
            std::string split = field;
            // The byte after the new quote is never a blank: it is the rest of the field or, at
            // size 2, the closing quote. At size 8 the quote replaces the 'a' at index 4 and 'b'
            // follows, so the parser must stop there and refuse the text.
            split[size / 2] = '\'';
            const std::string early = "TP '" + split + "' '3' 'DestName'";
            EXPECT_FALSE(parseCommand(std::string_view(early), problem)) << size;
            EXPECT_EQ(problem, "a quoted field must end at a blank or at the end of the text") << size;
        }
    }
}

}  // namespace
