// ulvo_config: entries "file.id" under <QV_ROOT>\<QV_SYSTEM>\config.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/temp_tree.h"
#include "platform/ulvo_platform.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may not survive that. A null value removes the variable for the test.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // A variable that was not set before is removed again, which is different from setting it to
    // the empty text. Nested objects undo their changes in reverse order.
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // A copy would put the old value back a second time, possibly in the middle of another test.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The order of the members matters: tree has to exist before root, which takes its path. Both
// variables are set while the fixture is constructed, before SetUp writes the file.
class ConfigEntry : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.ready());
        // [Other] has a key "value" too and comes first, so a lookup that ignored the section
        // would return "9,9".
        tree.write("Studio4/config/torvale.ini",
                   "[Other]\nvalue=9,9\n"
                   "[CAR_to_CTA_Line1]\nvalue = 101,201\nname=\"Line 1\"\n"
                   "[with.dot]\nvalue=dotted\n");
    }
    TempTree tree;
    ScopedEnvironment root{"QV_ROOT", tree.root().c_str()};
    ScopedEnvironment system{"QV_SYSTEM", "Studio4"};
};

TEST_F(ConfigEntry, readsTheAttributeOfItsSection) {
    const ulvo_config line("torvale.CAR_to_CTA_Line1");
    EXPECT_EQ(line.attr("value"), "101,201");
    // Key names match without regard to case, and the quotes around the value are not part of it.
    EXPECT_EQ(line.attr("NAME"), "Line 1");
    EXPECT_EQ(line.name(), "torvale.CAR_to_CTA_Line1");
}

// The name is split at its first dot only: file "torvale", section "with.dot".
TEST_F(ConfigEntry, idMayHoldDots) { EXPECT_EQ(ulvo_config("torvale.with.dot").attr("value"), "dotted"); }

TEST_F(ConfigEntry, missingPiecesGiveTheEmptyText) {
    // In turn: no such key, section or file, no dot at all, an empty file name, an empty section,
    // and null or absent names.
    EXPECT_EQ(ulvo_config("torvale.CAR_to_CTA_Line1").attr("missing"), "");
    EXPECT_EQ(ulvo_config("torvale.NoSuchSection").attr("value"), "");
    EXPECT_EQ(ulvo_config("nofile.CAR_to_CTA_Line1").attr("value"), "");
    EXPECT_EQ(ulvo_config("torvale").attr("value"), "");
    EXPECT_EQ(ulvo_config(".CAR_to_CTA_Line1").attr("value"), "");
    EXPECT_EQ(ulvo_config("torvale.").attr("value"), "");
    EXPECT_EQ(ulvo_config("torvale.CAR_to_CTA_Line1").attr(nullptr), "");
    EXPECT_EQ(ulvo_config().attr("value"), "");
    EXPECT_EQ(ulvo_config(nullptr).attr("value"), "");
    EXPECT_EQ(ulvo_config("torvale.NoSuchSection").attr("value").toInt(), 0);
}

TEST_F(ConfigEntry, missingEnvironmentGivesTheEmptyText) {
    {
        // Hides the fixture's value until the end of the block, where the destructor brings it
        // back.
        ScopedEnvironment noRoot("QV_ROOT", nullptr);
        EXPECT_EQ(ulvo_config("torvale.CAR_to_CTA_Line1").attr("value"), "");
    }
    {
        ScopedEnvironment noSystem("QV_SYSTEM", nullptr);
        EXPECT_EQ(ulvo_config("torvale.CAR_to_CTA_Line1").attr("value"), "");
    }
    {
        ScopedEnvironment otherSystem("QV_SYSTEM", "Studio5");
        EXPECT_EQ(ulvo_config("torvale.CAR_to_CTA_Line1").attr("value"), "");
    }
    // Reads again, which shows that the blocks above restored both variables.
    EXPECT_EQ(ulvo_config("torvale.CAR_to_CTA_Line1").attr("value"), "101,201");
}

TEST_F(ConfigEntry, copiesNameTheSameEntry) {
    const ulvo_config line("torvale.CAR_to_CTA_Line1");
    const ulvo_config copy(line);
    ulvo_config assigned;
    assigned = line;
    EXPECT_EQ(copy.attr("value"), "101,201");
    EXPECT_EQ(assigned.attr("value"), "101,201");
}

TEST_F(ConfigEntry, longValuesAreCutTo255Characters) {
    // 400 characters in the file, of which the first 255 are returned.
    tree.write("Studio4/config/long.ini", "[Entry]\nvalue=" + std::string(400, 'L') + "\n");
    EXPECT_EQ(ulvo_config("long.Entry").attr("value"), std::string(255, 'L').c_str());
}

TEST_F(ConfigEntry, pathsBeyond259CharactersReadAsMissing) {
    // <root>\<system>\config\<file>.ini: the file name takes what is left of 259.
    const std::size_t fixed = tree.root().size() + std::string("\\Studio4\\config\\.ini").size();
    // Leaves at least ten characters for the name, so the subtraction below cannot wrap around.
    ASSERT_LT(fixed, 250u);
    const std::string longest(259 - fixed, 'f');
    tree.write("Studio4/config/" + longest + ".ini", "[Entry]\nvalue=found\n");
    // One letter longer, a path of 260 characters. The file does exist, so only its length can
    // make it read as missing.
    tree.write("Studio4/config/" + longest + "g.ini", "[Entry]\nvalue=found\n");
    EXPECT_EQ(ulvo_config((longest + ".Entry").c_str()).attr("value"), "found");
    EXPECT_EQ(ulvo_config((longest + "g.Entry").c_str()).attr("value"), "");
}

}  // namespace
