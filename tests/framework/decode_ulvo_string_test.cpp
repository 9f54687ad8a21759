// The splitter of host replies.
#include <string>
#include <vector>

#include "probe_script.h"

// Runs decodeULVOString over a table of replies and compares its fields with those expected. Each
// row carries a reply, the quote character to split with and the expected list, whose size is also
// the expected count. The slots past the count are checked too, so code that reads a missing field
// finds an empty text and not null. A separate test shows that the decoded fields do not depend on
// the caller's text.
struct DecodeCase {
    const char* reply;
    char quote;
    std::vector<std::string> fields;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << (c.reply ? c.reply : "(null)"); }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, SplitsIntoFields) {
    const DecodeCase& c = GetParam();
    const decodeULVOString decoded(c.reply, c.quote);
    ASSERT_EQ(decoded.count, static_cast<int32_t>(c.fields.size()));
    for (int i = 0; i < decodeULVOString::maxFields; ++i) {
        ASSERT_NE(decoded.fields[i], nullptr);
        EXPECT_EQ(decoded.fields[i], i < decoded.count ? c.fields[static_cast<std::size_t>(i)] : "")
            << "field " << i;
    }
}

std::string words(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
        text += numbered("w", i);
        text += ' ';
    }
    return text;
}
std::vector<std::string> wordList(int n) {
    std::vector<std::string> list;
    for (int i = 1; i <= n; ++i) list.push_back(numbered("w", i));
    return list;
}
// The table below keeps only the c_str() of these two strings, so they must live at namespace
// scope until the last test has run.
const std::string fortyWords = words(40);
const std::string thirtyTwoWords = words(32);

// A run of spaces parts two fields once and a trailing space adds none, but a leading space or
// quote leaves an empty first field: " 12" gives "" and "12". Of forty words the last eight are
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Replies, DecodeTest,
    ::testing::Values(DecodeCase{"a 'b c' '' d", '\'', {"a", "b c", "", "d"}},
                      DecodeCase{"12 3", '\'', {"12", "3"}}, DecodeCase{"12", '\'', {"12"}},
                      DecodeCase{" 12", '\'', {"", "12"}}, DecodeCase{"'12'", '\'', {"", "12"}},
                      DecodeCase{"a   b", '\'', {"a", "b"}}, DecodeCase{"a ", '\'', {"a"}},
                      DecodeCase{"''", '\'', {"", ""}}, DecodeCase{"a'b'c", '\'', {"a", "b", "c"}},
                      DecodeCase{"a 'b c", '\'', {"a", "b c"}},
                      DecodeCase{"x \"y z\" 'w'", '"', {"x", "y z", "'w'"}}, DecodeCase{"", '\'', {}},
                      DecodeCase{nullptr, '\'', {}}, DecodeCase{fortyWords.c_str(), '\'', wordList(32)},
                      DecodeCase{thirtyTwoWords.c_str(), '\'', wordList(32)}));

TEST(DecodeBufferTest, KeepsItsOwnCopy) {
    EXPECT_EQ(decodeULVOString(nullptr, '\'').buffer, nullptr);
    EXPECT_EQ(decodeULVOString("", '\'').buffer, nullptr);
    char reply[] = "12 3";
    const decodeULVOString decoded(reply, '\'');
    reply[0] = '9';
    EXPECT_STREQ(decoded.fields[0], "12");
    EXPECT_EQ(decoded.quote, '\'');
}
