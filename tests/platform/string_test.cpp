// ulvo_string: conversions, comparisons, split, arg and its storage.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "platform/ulvo_platform.h"

namespace {

// Exercises ulvo_string through its public calls: tables of rows for reading numbers, writing
// numbers and splitting, single tests for comparing, joining and arg, and a storage suite repeated
// over several text lengths. Each table row passes through one test body, and a PrintTo beside the
// row type makes a failing row readable. Tests share no state, but within a test the order of
// calls counts, because each arg call works on what the one before it left and a move empties its
// source.
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();
// One further from zero than int32Max, so "-2147483648" fits exactly while the same digits without
// the sign saturate.
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();

struct ConversionCase {
    const char* text;
    // Expected from toInt() and from the int32_t conversion alike: white space is skipped, one
    // sign may follow, then digits count up to the first other character. "- 5" and "--5" give 0
    // because no digit comes straight after the sign.
    int32_t toInt;
    // Expected from firstInt(), which skips everything before the first digit, a minus included,
    // and reads that one run of digits: "-17" gives 17 and "Src_4_7" gives 4. With the sign
    // ignored, "-2147483648" saturates at int32Max.
    int32_t firstInt;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing row is printed as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Conversion : public testing::TestWithParam<ConversionCase> {};

// atoi itself leaves the result undefined when the value does not fit, so the rows beyond the
// range ask for more than atoi promises.
TEST_P(Conversion, readsLikeAtoiAndSaturates) {
    const ConversionCase& c = GetParam();
    const ulvo_string text(c.text);
    EXPECT_EQ(text.toInt(), c.toInt) << '"' << c.text << '"';
    EXPECT_EQ(static_cast<int32_t>(text), c.toInt) << '"' << c.text << '"';
    EXPECT_EQ(text.firstInt(), c.firstInt) << '"' << c.text << '"';
}

// The long rows of nines do not fit 64 bits either, so clamping a wide sum only at the end would
// not pass; the limit has to hold while digits are being read. The last row is the opposite case:
// many digits but the value 1, so counting digits cannot stand in for checking the value.
INSTANTIATE_TEST_SUITE_P(Texts, Conversion,
                         testing::Values(ConversionCase{"", 0, 0}, ConversionCase{"0", 0, 0},
                                         ConversionCase{"42", 42, 42}, ConversionCase{"007", 7, 7},
                                         ConversionCase{"  \t\n42", 42, 42}, ConversionCase{"-17", -17, 17},
                                         ConversionCase{"+5", 5, 5}, ConversionCase{"12abc", 12, 12},
                                         ConversionCase{"5 6", 5, 5}, ConversionCase{"1,2", 1, 1},
                                         ConversionCase{"abc", 0, 0}, ConversionCase{"- 5", 0, 5},
                                         ConversionCase{"--5", 0, 5}, ConversionCase{"0x1A", 0, 0},
                                         ConversionCase{"Pnl_3", 0, 3}, ConversionCase{"Dest_12x", 0, 12},
                                         ConversionCase{"Src_4_7", 0, 4},
                                         ConversionCase{"2147483647", int32Max, int32Max},
                                         ConversionCase{"2147483648", int32Max, int32Max},
                                         ConversionCase{"-2147483648", int32Min, int32Max},
                                         ConversionCase{"-2147483649", int32Min, int32Max},
                                         ConversionCase{"99999999999999999999999999", int32Max, int32Max},
                                         ConversionCase{"-99999999999999999999999999", int32Min, int32Max},
                                         ConversionCase{"x00000000000000000000000000000000001", 0, 1}));

struct NumberCase {
    int32_t number;
    // 0 means a blank. The fill also decides where the sign goes: with '0' the padding stands
    // between sign and digits, so -5 at width 4 is "-005", while with blanks it stands before the
    // sign, "  -5".
    char fill;
    // The least length of the whole text, sign included. It never cuts: 12345 at width 2 stays
    // "12345".
    int width;
    // Digits above nine are small letters, and a negative number keeps its minus in base 16 too,
    // so -255 is "-ff". Bases 1 and 99 cannot be used and give decimal.
    int base;
    const char* expected;
};

// The fill is written as a number because 0 is a common value here and would put a NUL character
// into the output.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.number << " fill " << static_cast<int>(c.fill) << " width " << c.width << " base " << c.base;
}

class NumberText : public testing::TestWithParam<NumberCase> {};

// The constructor and arg have to format alike, so each row goes through both. With "%1" as the
// whole text, arg yields the number alone.
TEST_P(NumberText, writesTheDigits) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(ulvo_string(c.number, c.fill, c.width, c.base), c.expected);
    EXPECT_EQ(ulvo_string("%1").arg(c.number, c.fill, c.width, c.base), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberText,
    testing::Values(NumberCase{0, 0, 0, 10, "0"}, NumberCase{42, 0, 0, 10, "42"},
                    NumberCase{-42, 0, 0, 10, "-42"}, NumberCase{int32Max, 0, 0, 10, "2147483647"},
                    NumberCase{int32Min, 0, 0, 10, "-2147483648"}, NumberCase{255, 0, 0, 16, "ff"},
                    NumberCase{5, 0, 0, 2, "101"}, NumberCase{-255, 0, 0, 16, "-ff"},
                    NumberCase{5, 0, 3, 10, "  5"}, NumberCase{5, '0', 3, 10, "005"},
                    NumberCase{-5, '0', 4, 10, "-005"}, NumberCase{-5, 0, 4, 10, "  -5"},
                    NumberCase{255, '*', 5, 16, "***ff"}, NumberCase{12345, '0', 2, 10, "12345"},
                    NumberCase{12, 0, 0, 1, "12"}, NumberCase{12, 0, 0, 99, "12"}));

TEST(Comparison, isExactAndCaseSensitive) {
    const ulvo_string text("Take");
    EXPECT_TRUE(text == "Take");
    EXPECT_TRUE("Take" == text);
    EXPECT_FALSE(text == "take");
    // This and the next line catch a comparison that stops at the end of the shorter text.
    EXPECT_FALSE(text == "Tak");
    EXPECT_FALSE(text == "Takes");
    EXPECT_TRUE(text != ulvo_string("TAKE"));
    EXPECT_FALSE(text != ulvo_string("Take"));
    EXPECT_TRUE("take" != text);
    // A null pointer counts as empty text both when comparing and when constructing; handing it to
    // strcmp would be undefined.
    EXPECT_TRUE(ulvo_string() == static_cast<const char*>(nullptr));
    EXPECT_TRUE(ulvo_string() == "");
    EXPECT_TRUE(ulvo_string(static_cast<const char*>(nullptr)) == ulvo_string(""));
}

// The empty prefix fits every text, the empty one included. A prefix longer than the text does not
// fit, as "Pnl" against "Pnl_" shows.
TEST(Comparison, startsWith) {
    EXPECT_TRUE(ulvo_string("Pnl_3").startsWith(ulvo_string("Pnl_")));
    EXPECT_TRUE(ulvo_string("Pnl_").startsWith(ulvo_string("Pnl_")));
    EXPECT_TRUE(ulvo_string("alm_1").startsWith(ulvo_string("")));
    EXPECT_TRUE(ulvo_string("").startsWith(ulvo_string("")));
    EXPECT_FALSE(ulvo_string("Pnl").startsWith(ulvo_string("Pnl_")));
    EXPECT_FALSE(ulvo_string("pnl_3").startsWith(ulvo_string("Pnl_")));
    EXPECT_FALSE(ulvo_string("").startsWith(ulvo_string("a")));
}

TEST(Joining, allFormsAppendInOrder) {
    ulvo_string text("RC ");
    text += ulvo_string(12);
    text += ' ';
    text += "5";
    text += static_cast<const char*>(nullptr);
    EXPECT_EQ(text, "RC 12 5");
    // 3 for "RC ", 2 for "12", 1 for the blank and 1 for "5"; the null pointer adds nothing.
    EXPECT_EQ(text.length(), 7);
    EXPECT_EQ(ulvo_string("a") + ulvo_string("b"), "ab");
    EXPECT_EQ(ulvo_string("a") + "b", "ab");
    EXPECT_EQ("a" + ulvo_string("b"), "ab");
    EXPECT_EQ(ulvo_string() + "", "");
}

struct SplitCase {
    const char* text;
    const char* before;
    const char* after;
    // What split returns: 2 if the separator was found, even with nothing beside it, else 1. Only
    // this tells "a," from a text without a separator, since both leave the second part empty.
    int parts;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, cutsAtTheFirstSeparator) {
    const SplitCase& c = GetParam();
    // Both results start with old text, so one that split leaves untouched shows up: for "abc" the
    // second has to become empty.
    ulvo_string before("old");
    ulvo_string after("old");
    EXPECT_EQ(ulvo_string(c.text).split(',', before, after), c.parts);
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(after, c.after);
}

INSTANTIATE_TEST_SUITE_P(Texts, Split,
                         testing::Values(SplitCase{"101,201", "101", "201", 2},
                                         SplitCase{"a,b,c", "a", "b,c", 2}, SplitCase{",b", "", "b", 2},
                                         SplitCase{"a,", "a", "", 2}, SplitCase{",", "", "", 2},
                                         SplitCase{"abc", "abc", "", 1}, SplitCase{"", "", "", 1}));

// Both parts have to be taken before either is stored. Writing "left" into text first would
// destroy "right" before it is read.
TEST(Split, resultsMayBeTheStringItself) {
    ulvo_string text("left,right");
    ulvo_string rest;
    text.split(',', text, rest);
    EXPECT_EQ(text, "left");
    EXPECT_EQ(rest, "right");

    ulvo_string other("one,two");
    ulvo_string head;
    other.split(',', head, other);
    EXPECT_EQ(head, "one");
    EXPECT_EQ(other, "two");
}

// A call fills the lowest marker still present, whatever its number: "%9 %5" puts "five" at %5
// first and then "nine" at %9.
TEST(Arg, fillsMarkersLowestFirst) {
    EXPECT_EQ(ulvo_string("TP '%1' '%2' '%3'").arg("text=A").arg(50).arg("Pnl_1"),
              "TP 'text=A' '50' 'Pnl_1'");
    EXPECT_EQ(ulvo_string("%2 then %1").arg("a"), "%2 then a");
    EXPECT_EQ(ulvo_string("%2 then %1").arg("a").arg("b"), "b then a");
    EXPECT_EQ(ulvo_string("%9 %5").arg("five").arg("nine"), "nine five");
}

TEST(Arg, replacesEveryOccurrence) {
    EXPECT_EQ(ulvo_string("%1-%1 %2 %1").arg("z"), "z-z %2 z");
    EXPECT_EQ(ulvo_string("%1%1").arg(""), "");
}

// In "%%1" the first percent sign is followed by no digit and stays, while "%1" after it is
// filled. In "%12" the marker is "%1" and the 2 is plain text.
TEST(Arg, onlyPercentAndOneDigitFromOneToNineIsAMarker) {
    EXPECT_EQ(ulvo_string("%0 %1").arg("a"), "%0 a");
    EXPECT_EQ(ulvo_string("%%1").arg("a"), "%a");
    EXPECT_EQ(ulvo_string("100%").arg("a"), "100%");
    EXPECT_EQ(ulvo_string("%12").arg("a"), "a2");
    EXPECT_EQ(ulvo_string("no marker").arg("a"), "no marker");
    EXPECT_EQ(ulvo_string("%x %1").arg(static_cast<const char*>(nullptr)), "%x ");
}

TEST(Arg, numbersAreDecimalWithSign) {
    EXPECT_EQ(ulvo_string("RR %1 %2 %3").arg(-5).arg(int32Max).arg(int32Min), "RR -5 2147483647 -2147483648");
}

// The string has to remember which characters were inserted, as the text alone cannot tell. In
// "%11" the marker "%1" becomes an inserted percent sign and the second 1 remains; that reads "%1"
// but is no marker, so the next arg changes nothing.
TEST(Arg, insertedTextIsNeverScannedAgain) {
    // A host reply holding markers is shown as it is.
    EXPECT_EQ(ulvo_string("%1 %2 %3").arg("reply %3").arg("b").arg("c"), "reply %3 b c");
    EXPECT_EQ(ulvo_string("%1 %2").arg("%2").arg("B"), "%2 B");
    EXPECT_EQ(ulvo_string("%1 %2").arg("%1%1").arg("x"), "%1%1 x");
    // An inserted '%' does not join the digit after it into a marker.
    EXPECT_EQ(ulvo_string("%11").arg("%").arg("x"), "%1");
    // Nor does an own '%' join an inserted digit.
    EXPECT_EQ(ulvo_string("%%1").arg("1").arg("x"), "%1");
}

// That memory is part of the value, and copying, moving, assigning and joining on either side all
// carry it along. filled reads "%2" yet holds no marker, so "x" goes to the "%2" joined to it.
TEST(Arg, insertedTextStaysInsertedThroughCopiesAndJoins) {
    const ulvo_string filled = ulvo_string("%1").arg("%2");
    ulvo_string copy(filled);
    EXPECT_EQ((copy + " %2").arg("x"), "%2 x");
    EXPECT_EQ(("%2 " + filled).arg("x"), "x %2");
    ulvo_string moved(std::move(copy));
    EXPECT_EQ((moved + ulvo_string(" %2")).arg("x"), "%2 x");
    ulvo_string assigned;
    assigned = filled;
    assigned += " %3";
    EXPECT_EQ(assigned.arg("y"), "%2 y");
    // Text assigned afresh is plain text again.
    assigned = filled.c_str();
    // c_str() hands over characters only, so "%2" is a marker again and the whole text becomes
    // "y".
    EXPECT_EQ(assigned.arg("y"), "y");
}

TEST(Arg, fillsLongTexts) {
    const std::string longInsert(300, 'v');
    const ulvo_string result = ulvo_string("ET %1 '%2' %3").arg(3).arg(longInsert.c_str()).arg(500);
    EXPECT_EQ(result, ("ET 3 '" + longInsert + "' 500").c_str());
    // 3 for "ET ", 1 for "3", 2 for blank and quote, 300 inserted, 2 for quote and blank, 3 for
    // "500".
    EXPECT_EQ(result.length(), 311);
}

class Storage : public testing::TestWithParam<std::size_t> {
protected:
    // Runs through the alphabet over and over, so a shifted or half-copied text differs from the
    // expected one; a single repeated letter would hide a shift.
    std::string sample() const {
        std::string text;
        for (std::size_t i = 0; i < GetParam(); ++i) text += static_cast<char>('a' + i % 26);
        return text;
    }
};

TEST_P(Storage, copiesAreIndependent) {
    const std::string expected = sample();
    ulvo_string original(expected.c_str());
    ulvo_string copy(original);
    ulvo_string assigned("x");
    assigned = original;
    // Changing the source after both copies were made shows that neither still shares its
    // characters.
    original += "!";
    EXPECT_EQ(copy, expected.c_str());
    EXPECT_EQ(assigned, expected.c_str());
    EXPECT_EQ(copy.length(), static_cast<int>(expected.size()));
    EXPECT_EQ(original, (expected + "!").c_str());
}

TEST_P(Storage, movesLeaveAnEmptyUsableString) {
    const std::string expected = sample();
    ulvo_string original(expected.c_str());
    ulvo_string moved(std::move(original));
    EXPECT_EQ(moved, expected.c_str());
    EXPECT_EQ(original.length(), 0);  // a moved-from string is empty
    EXPECT_STREQ(original.c_str(), "");
    original = "reused";
    EXPECT_EQ(original, "reused");

    // The target already holds 200 characters, more than the inline room, so the move also has to
    // replace storage in use, with short and long sources alike.
    ulvo_string target(std::string(200, 'h').c_str());
    target = std::move(moved);
    EXPECT_EQ(target, expected.c_str());
    EXPECT_EQ(moved.length(), 0);
}

TEST_P(Storage, selfAssignmentKeepsTheText) {
    const std::string expected = sample();
    ulvo_string text(expected.c_str());
    ulvo_string& alias = text;
    text = alias;
    EXPECT_EQ(text, expected.c_str());
    text = std::move(alias);
    EXPECT_EQ(text, expected.c_str());
    // The source lies in the string's own storage, so it has to be read before that storage is
    // freed or overwritten.
    text = text.c_str();
    EXPECT_EQ(text, expected.c_str());
    // The empty text is left out because one past its start is already beyond the NUL. Otherwise
    // source and target overlap, shifted by one: "abc" would become "bc".
    if (!expected.empty()) {
        text = text.c_str() + 1;
        EXPECT_EQ(text, expected.substr(1).c_str());
    }
}

TEST_P(Storage, appendingToItselfDoublesTheText) {
    const std::string expected = sample();
    ulvo_string text(expected.c_str());
    // Growing may move the storage while the argument still refers to the old one, and the length
    // to append has to be fixed before the text grows. From 47 characters this step gives 94 and
    // leaves the inline room on the way.
    text += text;
    EXPECT_EQ(text, (expected + expected).c_str());
    text += text.c_str();
    EXPECT_EQ(text, (expected + expected + expected + expected).c_str());
    EXPECT_EQ(text.length(), static_cast<int>(4 * expected.size()));
}

TEST_P(Storage, growsOneCharacterAtATime) {
    const std::string expected = sample();
    ulvo_string text;
    // Passes through every length up to the full one, so longer samples cross from inline to
    // larger storage at the 48th character.
    for (char c : expected) text += c;
    EXPECT_EQ(text, expected.c_str());
    EXPECT_EQ(text.c_str()[text.length()], '\0');
}

// Around the inline room (47 characters) and well beyond it.
INSTANTIATE_TEST_SUITE_P(Lengths, Storage, testing::Values(0, 1, 46, 47, 48, 100, 5000));

}  // namespace
