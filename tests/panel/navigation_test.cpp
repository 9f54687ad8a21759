// The switcher strip: each press removes the panel shown, moves the marks and
// shows the panel asked for.
#include <string>
#include <vector>

#include "kavrin_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Each test plays the operator on panel 50 and compares the exact commands sent, in order, with
// the panel number the program keeps afterwards.
class NavigationTest : public KavrinTest {
protected:
    // Set in the constructor because googletest runs it before SetUp, so the flag is in place when
    // the start-up code reads the fixture.
    NavigationTest() { throughLibrary = true; }

    void press(const std::string& control) { script->button("50", control, "button.001=released"); }
};

TEST_F(NavigationTest, BringsUpTheVideoPanelInPlaceOfHome) {
    press("Pnl_3");
    // ElementsAre checks both count and order: the old panel goes first, then its mark is cleared,
    // the new mark is set, and the new panel comes last.
    EXPECT_THAT(take(),
                ElementsAre("PR '1'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_1'",
                            "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_3'", "PS '3' 'VideoXY.ulvo_ui'"));
    EXPECT_EQ(kavrin().currentPanel, 3);
    EXPECT_EQ(kavrin().requestedPanel, 3);
}

TEST_F(NavigationTest, ThePanelShownAgainSendsNothing) {
    // Start-up leaves panel 1 shown, so asking for it is already a repeat.
    press("Pnl_1");
    EXPECT_THAT(take(), IsEmpty());
    press("Pnl_6");
    // Drops the commands of the real change to panel 6, so that the empty check below covers the
    // repeats alone.
    take();
    press("Pnl_6");
    script->button("50", "Pnl_6", "button.001=pressed");
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_EQ(kavrin().currentPanel, 6);
}

// The id is kept as text because it is pasted into both the button name and the expected commands.
struct PanelCase {
    std::string id;
    std::string file;
};

class PanelFileTest : public NavigationTest, public ::testing::WithParamInterface<PanelCase> {};

TEST_P(PanelFileTest, ShowsThePanelWithItsFileAndComesBackHome) {
    // For id "2" the button is "Pnl_2", and the last command expected is PS '2'
    // 'PkgXYrouter.ulvo_ui'.
    const std::string button = "Pnl_" + GetParam().id;
    press(button);
    EXPECT_THAT(take(), ElementsAre("PR '1'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_1'",
                                    "TP 'statesheet=ZKSourceSelected' '50' '" + button + "'",
                                    "PS '" + GetParam().id + "' '" + GetParam().file + "'"));
    // The way back shows that the removal uses the number of the panel just shown, and it covers
    // the file of panel 1, which has no case of its own.
    press("Pnl_1");
    EXPECT_THAT(
        take(),
        ElementsAre("PR '" + GetParam().id + "'", "TP 'statesheet=ZKSourceDeselected' '50' '" + button + "'",
                    "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_1'", "PS '1' 'HomePanel.ulvo_ui'"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PanelFileTest,
    ::testing::Values(PanelCase{"2", "PkgXYrouter.ulvo_ui"}, PanelCase{"3", "VideoXY.ulvo_ui"},
                      PanelCase{"4", "AudioXY.ulvo_ui"}, PanelCase{"5", "Timecode.ulvo_ui"},
                      PanelCase{"6", "CameraStatus.ulvo_ui"}, PanelCase{"7", "PALrouter.ulvo_ui"},
                      PanelCase{"8", "CARtoCTA.ulvo_ui"}));

// A button is marked under its own name but cleared under "Pnl_" and the id.
TEST_F(NavigationTest, LeadingZerosAreMarkedAsNamedButClearedWithout) {
    press("Pnl_03");
    EXPECT_THAT(take(),
                ElementsAre("PR '1'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_1'",
                            "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_03'", "PS '3' 'VideoXY.ulvo_ui'"));
    // The panel is remembered as the number 3, and both the removal and the cleared name are built
    // from that number.
    press("Pnl_5");
    EXPECT_THAT(take(),
                ElementsAre("PR '3'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_3'",
                            "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_5'", "PS '5' 'Timecode.ulvo_ui'"));
}

// An id without a panel still becomes the panel shown: nothing comes up, and
// the next press removes that id.
TEST_F(NavigationTest, AnIdWithoutAPanelShowsNothingAndIsLeftLikeAnyOther) {
    press("Pnl_9");
    // Three commands instead of four: there is no PS, because id 9 has no file to show.
    EXPECT_THAT(take(), ElementsAre("PR '1'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_1'",
                                    "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_9'"));
    EXPECT_EQ(kavrin().currentPanel, 9);
    press("Pnl_2");
    EXPECT_THAT(take(),
                ElementsAre("PR '9'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_9'",
                            "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_2'", "PS '2' 'PkgXYrouter.ulvo_ui'"));
}

TEST_F(NavigationTest, AControlWithoutANumberAsksForPanelZero) {
    press("Home");
    EXPECT_THAT(take(), ElementsAre("PR '1'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_1'",
                                    "TP 'statesheet=ZKSourceSelected' '50' 'Home'"));
    EXPECT_EQ(kavrin().currentPanel, 0);
    // "Home" and "Pnl_0" both give 0. The repeat is recognised by number, not by control name, so
    // nothing is sent.
    press("Pnl_0");
    EXPECT_THAT(take(), IsEmpty());
}

// Leaving a panel keeps its flash running: the removed panel's Take goes on
// changing until the flash ends.
TEST_F(NavigationTest, LeavingAFlashingPanelKeepsTheFlash) {
    press("Pnl_3");
    // Arms the Take directly, without choosing a route first; this starts the flash on timer 3,
    // which has the panel's own number.
    kavrin().armTake(3);
    take();
    press("Pnl_2");
    take();
    script->timer(3);
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZK_TakeHigh' '3' 'Take'"));
    EXPECT_TRUE(kavrin().videoXY.take.takeArmed);
    EXPECT_TRUE(kavrin().videoXY.take.flashTimerRunning);
}

}  // namespace
