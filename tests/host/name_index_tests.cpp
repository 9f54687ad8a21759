// Finding the controls and panels a command addresses by their ids.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/studio/command_executor.h"
#include "host/studio/panel_model.h"
#include "host/studio/text.h"

namespace {

// Declares one control for each name, in the order given and with nothing but the name set. The
// large panel test relies on that order when it compares a control found with its place in
// controls().
PanelDeclaration panelOf(const std::vector<std::string>& names) {
    PanelDeclaration declared;
    declared.path = "test.ulvo_ui";
    for (const auto& name : names) {
        ControlDeclaration control;
        control.name = name;
        declared.controls.push_back(control);
    }
    return declared;
}

// Names that share their size, their first and their last four bytes, or
// are a prefix of one another: every one found as itself.
const std::vector<std::string> nearNames = {
    "",          "a",         "ab",          "abc",          "abcd",         "abcde",    "abcdabcd",
    "abcdXwxyz", "abcdYwxyz", "abcdXXwxyz",  "abcdXYZWwxyz", "abcdXYZVwxyz", "Dest_1",   "Dest_2",
    "DestBtn",   "DestBtn1",  "VidTally_10", "VidTally_11",  "VidTally_1",   "DestName", "DestID",
};

// All names sit on one panel, so a lookup that stops at a near name returns a control, only the
// wrong one. That is why the name found is compared and not just the pointer: "abcdXwxyz" and
// "abcdYwxyz" have nine bytes each and differ in the fifth alone.
TEST(ControlLookUp, FindsEachNameAsItselfAmongNearOnes) {
    const Panel panel("1", panelOf(nearNames));
    for (const auto& name : nearNames) {
        const ControlState* found = panel.find(name);
        ASSERT_NE(found, nullptr) << '"' << name << '"';
        EXPECT_EQ(found->declared->name, name);
    }
}

TEST(ControlLookUp, FindsNoNameThePanelDoesNotCarry) {
    const Panel panel("1", panelOf(nearNames));
    // Each differs from a name of the panel in one byte, or in its size alone.
    const char* const misses[] = {
        "b",         "abd",         "abce",        "bbcd",         "abcdf",        "abcdabce",
        "abcdZwxyz", "abcdXwxyy",   "abcdXYwxyz",  "abcdXYZXwxyz", "Dest_3",       "DestBtn2",
        "DestBt",    "VidTally_12", "VidTally_1 ", "destName",     "abcdabcdabcd",
    };
    // "VidTally_1 " is a carried name with one byte more, "DestBt" is "DestBtn" with one less, and
    // "destName" differs from "DestName" only in case.
    for (const char* name : misses) EXPECT_EQ(panel.find(name), nullptr) << '"' << name << '"';
    // Nor right after finding any name of the panel, which is looked at first.
    for (const auto& found : nearNames) {
        for (const char* name : misses) {
            // The carried name is found anew before each miss, so every miss follows directly on a
            // hit; done once outside this loop, only the first miss would.
            ASSERT_NE(panel.find(found), nullptr) << found;
            EXPECT_EQ(panel.find(name), nullptr) << '"' << name << "\" after \"" << found << '"';
        }
    }
    // A name is read to its size, not to a NUL byte.
    EXPECT_EQ(panel.find(std::string_view("ab\0", 3)), nullptr);
}

TEST(ControlLookUp, ANameWithTheSameEndsButAnotherSizeIsAnotherName) {
    // "abcd", "abcdabcd", "abcdXabcd"... begin and end with the same four
    // bytes; on small panels their lookups cross each other's places.
    const std::vector<std::string> sameEnds = {"abcd", "abcdabcd", "abcdXabcd", "abcdXXabcd", "abcdabcdabcd"};
    for (const auto& carried : sameEnds) {
        for (const auto& other : {std::string("Take"), std::string("Undo"), std::string("x")}) {
            // The carried name is always the second control. None of the three other names is in
            // sameEnds, so exactly one of the five lookups below may succeed.
            const Panel panel("1", panelOf({other, carried}));
            for (const auto& name : sameEnds) {
                const ControlState* found = panel.find(name);
                if (name == carried) {
                    ASSERT_NE(found, nullptr) << name;
                    EXPECT_EQ(found->declared->name, name);
                } else {
                    EXPECT_EQ(found, nullptr) << name << " on a panel of " << carried;
                }
            }
        }
    }
}

TEST(ControlLookUp, ALargePanelFindsEveryControl) {
    std::vector<std::string> names;
    for (int at = 1; at <= 1000; ++at) names.push_back("Btn_" + std::to_string(at));
    const Panel panel("1", panelOf(names));
    for (std::size_t at = 0; at < names.size(); ++at) {
        const ControlState* found = panel.find(names[at]);
        ASSERT_NE(found, nullptr) << names[at];
        // Compares addresses: find() must give the panel's own control, not one that merely has
        // the same name. "Btn_1" is controls()[0], "Btn_1000" is controls()[999].
        EXPECT_EQ(found, &panel.controls()[at]);
    }
    // The names run from 1 to 1000, so these two lie just outside either end.
    EXPECT_EQ(panel.find("Btn_0"), nullptr);
    EXPECT_EQ(panel.find("Btn_1001"), nullptr);
}

TEST(ControlLookUp, APanelWithoutControlsFindsNone) {
    const Panel panel("1", panelOf({}));
    // An empty name is a valid one, found above on a panel that carries it. Here it must miss
    // because there is nothing to find.
    EXPECT_EQ(panel.find(""), nullptr);
    EXPECT_EQ(panel.find("Take"), nullptr);
}

TEST(PanelLookUp, FindsEachLoadedPanelByItsIdAndOnlyThose) {
    HostState state;
    EXPECT_EQ(state.panel("1"), nullptr);
    const char* const ids[] = {"1", "10", "100", "2", "50", "panel 12345", "panel 12346"};
    // All panels are loaded before the first is looked up again, so a later load that loses or
    // hides an earlier panel shows below.
    for (const char* id : ids) state.load(id, std::make_unique<Panel>(id, panelOf({"Take"})));
    for (const char* id : ids) {
        const Panel* found = state.panel(id);
        ASSERT_NE(found, nullptr) << id;
        EXPECT_EQ(found->id(), id);
    }
    // Ids are compared as text, not as numbers: "01" and "1 " are not "1". "1000" goes on from a
    // loaded id, and "panel 1234" is the beginning of one.
    for (const char* id : {"", "3", "01", "1 ", "1000", "panel 12347", "panel 1234"})
        EXPECT_EQ(state.panel(id), nullptr) << '"' << id << '"';
}

TEST(PanelLookUp, APanelLoadedAgainReplacesTheOneOfItsId) {
    HostState state;
    state.load("2", std::make_unique<Panel>("2", panelOf({"Take"})));
    state.load("3", std::make_unique<Panel>("3", panelOf({"Undo"})));
    // load() returns the panel now held under the id, which lets the next line tell the new panel
    // from the replaced one by address.
    Panel& second = state.load("2", std::make_unique<Panel>("2", panelOf({"Cancel"})));
    EXPECT_EQ(state.panel("2"), &second);
    EXPECT_NE(state.panel("2")->find("Cancel"), nullptr);
    EXPECT_EQ(state.panel("2")->find("Take"), nullptr);
    ASSERT_NE(state.panel("3"), nullptr);
    EXPECT_NE(state.panel("3")->find("Undo"), nullptr);
    // Three loads under two ids leave two panels; a third would mean the old "2" was still listed.
    EXPECT_EQ(state.panels().size(), 2u);
}

}  // namespace

namespace {

// The 44 bytes are all different and the sizes stop at 40, so the longest pieces taken below, up
// to byte 41, are never cut short by the end of the string.
TEST(SameText, TellsTextsApartByAnyOneByteAndBySize) {
    const std::string bytes = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH";
    for (std::size_t size = 0; size <= 40; ++size) {
        const std::string one = bytes.substr(0, size);
        const std::string copy = one;  // the same bytes elsewhere
        EXPECT_TRUE(sameText(one, copy)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string other = one;
            // An underscore does not occur in bytes, so this always makes a real difference, at
            // each position in turn.
            other[at] = '_';
            EXPECT_FALSE(sameText(one, other)) << size << " at " << at;
            EXPECT_FALSE(sameText(other, one)) << size << " at " << at;
        }
        // The longer text begins with the whole of the shorter, so size alone tells them apart; at
        // size 0 it is "" against "a".
        EXPECT_FALSE(sameText(one, bytes.substr(0, size + 1))) << size;
        // Shifted by one, a text of the same size differs in every byte. At size 0 both would be
        // empty and therefore equal, so that size is left out.
        if (size > 0) {
            EXPECT_FALSE(sameText(one, bytes.substr(1, size))) << size;
        }
    }
}

}  // namespace
