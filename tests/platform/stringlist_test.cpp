// ulvo_stringlist: building from a separated text, appending, joining, iterating.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/ulvo_platform.h"

namespace {

// Checks that ulvo_stringlist cuts a text at a separator, keeps the parts in order and joins them
// again. This helper walks a list from begin to end and copies the entries out, so tests can
// compare whole lists without relying on toString, which has checks of its own.
std::vector<std::string> entries(const ulvo_stringlist& list) {
    std::vector<std::string> seen;
    for (const ulvo_string& entry : list) seen.emplace_back(entry.c_str());
    return seen;
}

struct ListCase {
    const char* text;
    std::vector<std::string> entries;
};

// One row holds nullptr, and streaming a null char pointer is undefined.
void PrintTo(const ListCase& c, std::ostream* os) { *os << '"' << (c.text ? c.text : "(null)") << '"'; }

class ListFromText : public testing::TestWithParam<ListCase> {};

TEST_P(ListFromText, holdsTheTextsBetweenSeparatorsInOrder) {
    const ListCase& c = GetParam();
    const ulvo_stringlist list(c.text, ',');
    EXPECT_EQ(entries(list), c.entries);
    EXPECT_EQ(list.count(), static_cast<int>(c.entries.size()));
}

// One separator more means one entry more, empty ones included, so "," gives two. The empty text
// is the exception: it gives no entry, not one empty entry.
INSTANTIATE_TEST_SUITE_P(Texts, ListFromText,
                         testing::Values(ListCase{"", {}}, ListCase{nullptr, {}}, ListCase{"Take", {"Take"}},
                                         ListCase{"Src_1,Dest_2,Take", {"Src_1", "Dest_2", "Take"}},
                                         ListCase{"a,,b", {"a", "", "b"}}, ListCase{",", {"", ""}},
                                         ListCase{"a,", {"a", ""}}, ListCase{",a", {"", "a"}},
                                         ListCase{" a , b ", {" a ", " b "}}));

TEST(StringList, appendsAndJoins) {
    ulvo_stringlist list;
    EXPECT_EQ(list.toString(','), "");
    // A range-based for loop ends on this same comparison, so an empty list never enters the body.
    EXPECT_FALSE(list.begin() != list.end());
    list << ulvo_string("on") << ulvo_string("off") << ulvo_string("");
    EXPECT_EQ(list.toString(','), "on,off,");
    EXPECT_EQ(list.toString(';'), "on;off;");
    EXPECT_EQ(list[1], "off");
    EXPECT_EQ(entries(list), (std::vector<std::string>{"on", "off", ""}));
}

// Five entries, the last one empty, give the same text back because separators stand between
// entries and not after each.
TEST(StringList, joiningUndoesBuilding) {
    const char* text = "1,,22,333,";
    EXPECT_EQ(ulvo_stringlist(text, ',').toString(','), text);
}

TEST(StringList, copiesAreIndependent) {
    ulvo_stringlist original("a,b", ',');
    ulvo_stringlist copy(original);
    ulvo_stringlist assigned;
    assigned = original;
    original << ulvo_string("c");
    EXPECT_EQ(copy.toString(','), "a,b");
    EXPECT_EQ(assigned.toString(','), "a,b");
    EXPECT_EQ(original.toString(','), "a,b,c");
    ulvo_stringlist& alias = assigned;
    // Assigning a list to itself must not drop the entries before they are copied.
    assigned = alias;
    EXPECT_EQ(assigned.toString(','), "a,b");
}

TEST(StringList, keepsLongEntries) {
    const std::string longEntry(500, 'n');
    ulvo_stringlist list(("x," + longEntry + ",y").c_str(), ',');
    EXPECT_EQ(entries(list), (std::vector<std::string>{"x", longEntry, "y"}));
}

}  // namespace
