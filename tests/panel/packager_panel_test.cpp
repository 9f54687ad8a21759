// The package X-Y panel (panel 2) on the packager (device 11), driven through
// the recording host.
#include <ostream>
#include <string>
#include <vector>

#include "panel/kavrin_fixture.h"

namespace {

using Commands = std::vector<std::string>;

// What arming sends, in order: the Take's mark, its enabling, then the start of timer 2, which
// drives the flash.
const Commands arming{"TP 'statesheet=ZK_TakeLow' '2' 'Take'", "CE '2' 'Take'", "ET 2 500"};
// Disarming while the flash runs ends timer 2 first; disarmingAtRest is the same list without that
// command, for a Take whose timer is not running.
const Commands disarmingFlash{"ET 2", "TP 'statesheet=ZK_TakeLow' '2' 'Take'", "CD '2' 'Take'"};
const Commands disarmingAtRest{"TP 'statesheet=ZK_TakeLow' '2' 'Take'", "CD '2' 'Take'"};

// The left list is taken by value, so appending to it leaves the shared constants above unchanged.
Commands operator+(Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PackagerPanelTest : public KavrinTest {
protected:
    void press(const char* control, const std::string& event = "button.001=pressed") {
        script->button("2", control, event);
    }
    // The destination comes first, as in the revertive itself: report(7, 3) says that destination
    // 7 now carries source 3. The route commands put the source first.
    void report(int32_t destination, int32_t source) {
        script->revertive(studio::packager, destination, source);
    }

    // Source 5 and destination 7 chosen, the Take armed.
    void chooseRouteOf5To7() {
        press("Pkg_XY_Src", "index=5");
        press("Pkg_XY_Dest", "index=7");
        take();
    }
    // The route command of a Take pressed now.
    std::string routeOfNextTake() {
        // Clears what is pending, so the route found below belongs to this Take. The second take()
        // also uses up the other commands of the press, and a test that goes on to press Undo sees
        // the output of Undo alone.
        take();
        press("Take");
        for (const std::string& command : take())
            if (command.rfind("RC ", 0) == 0) return command;
        return "(no route)";
    }

    // A reference to the live record, so each check reads the state after the latest press; a test
    // that needs an earlier state must copy it.
    RouteSelection& selection() { return kavrin().packager.selection; }
};

TEST_F(PackagerPanelTest, SourceThenDestinationArmsAndTakeRoutesOnAllLevels) {
    // One side alone arms nothing; the arming commands come with the second choice.
    press("Pkg_XY_Src", "index=5");
    EXPECT_EQ(take(), Commands{});
    press("Pkg_XY_Dest", "index=7");
    EXPECT_EQ(take(), arming);

    press("Take");
    // A Take disarms first, then routes source 5 to destination 7, resets both lists to index 0
    // and enables Undo.
    EXPECT_EQ(take(), disarmingFlash + Commands({
                                           "RC 11 5 7 ',1,2,3,4' 0",
                                           "TP 'index=0' '2' 'Pkg_XY_Src'",
                                           "TP 'index=0' '2' 'Pkg_XY_Dest'",
                                           "CE '2' 'Undo'",
                                       }));
    EXPECT_FALSE(selection().sourceChosen);
    EXPECT_FALSE(selection().destinationChosen);
    EXPECT_TRUE(selection().undoAvailable);
    EXPECT_TRUE(host.violations().empty());
}

TEST_F(PackagerPanelTest, UndoPutsBackTheSourceFromBeforeTheTakeOnce) {
    // The report comes before the choice, so choosing destination 7 picks up source 3 from the
    // crosspoint table, and that is the source Undo routes back.
    report(7, 3);
    chooseRouteOf5To7();
    press("Take");
    take();
    press("Undo");
    EXPECT_EQ(take(), (Commands{"RC 11 3 7 ',1,2,3,4' 0", "CD '2' 'Undo'"}));
    // The second Undo has nothing left to put back: it disables the button again and sends no
    // route.
    press("Undo");
    EXPECT_EQ(take(), Commands{"CD '2' 'Undo'"});
    EXPECT_FALSE(selection().undoAvailable);
}

TEST_F(PackagerPanelTest, UndoOfADestinationWithoutReportRoutesNothing) {
    // With no report the table still holds 0 for destination 7. Undo then has no earlier source to
    // route and just disables its button.
    chooseRouteOf5To7();
    press("Take");
    take();
    press("Undo");
    EXPECT_EQ(take(), Commands{"CD '2' 'Undo'"});
}

TEST_F(PackagerPanelTest, RevertivesFollowTheChosenDestinationOnlyUntilTheTake) {
    report(7, 3);
    press("Pkg_XY_Dest", "index=7");
    // The choice picked up source 3 from the table; this report for the same destination replaces
    // it with 9. The one for destination 8 reaches the table but not the selection.
    report(7, 9);
    report(8, 4);
    EXPECT_EQ(take(), Commands{});
    EXPECT_EQ(selection().currentSource, 9);

    press("Pkg_XY_Src", "index=5");
    press("Take");
    // This is the router's answer to the Take itself. If it changed currentSource, Undo would
    // route the new source 5 instead of 9; the table does follow it, as the checks below show.
    report(7, 5);
    EXPECT_EQ(selection().currentSource, 9);
    EXPECT_EQ(kavrin().packager.crosspoints.at(7), 5);
    EXPECT_EQ(kavrin().packager.crosspoints.at(8), 4);
    take();
    press("Undo");
    EXPECT_EQ(take(), (Commands{"RC 11 9 7 ',1,2,3,4' 0", "CD '2' 'Undo'"}));
}

// The toggles are pressed in the order given, starting from all four levels on.
struct LevelCase {
    const char* name;
    std::vector<const char*> toggles;
    const char* levelList;
};

// Googletest finds this by argument type and prints the case name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const LevelCase& levels, std::ostream* out) { *out << levels.name; }

class LevelListTest : public PackagerPanelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelListTest, TogglesShapeTheRouteOfTheNextTake) {
    for (const char* toggle : GetParam().toggles) press(toggle);
    EXPECT_EQ(kavrin().packager.levelList, GetParam().levelList);
    chooseRouteOf5To7();
    // The comma stands before the list whatever it holds: "1,4" gives ',1,4' and an empty list
    // gives ',' alone.
    EXPECT_EQ(routeOfNextTake(), std::string("RC 11 5 7 ',") + GetParam().levelList + "' 0");
}

// The list stays in number order however it was toggled. In videoBackOn, 1,2,3,4 becomes 2,3,4,
// then 3,4, and video comes back in front as 1,3,4. The last argument turns the case name into
// part of the test name, so names must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelListTest,
    ::testing::Values(LevelCase{"all", {}, "1,2,3,4"},
                      LevelCase{"keyOnly", {"Lvl_Vid", "Lvl_Aud", "Lvl_Time"}, "3"},
                      LevelCase{"none", {"Lvl_Vid", "Lvl_Aud", "Lvl_Key", "Lvl_Time"}, ""},
                      LevelCase{"videoAndTime", {"Lvl_Aud", "Lvl_Key"}, "1,4"},
                      LevelCase{"audioAndKey", {"Lvl_Vid", "Lvl_Time"}, "2,3"},
                      LevelCase{"allButVideo", {"Lvl_Vid"}, "2,3,4"},
                      LevelCase{"allButTime", {"Lvl_Time"}, "1,2,3"},
                      LevelCase{"videoOnly", {"Lvl_Time", "Lvl_Key", "Lvl_Aud"}, "1"},
                      LevelCase{"videoBackOn", {"Lvl_Vid", "Lvl_Aud", "Lvl_Vid"}, "1,3,4"},
                      LevelCase{"videoTwice", {"Lvl_Vid", "Lvl_Vid"}, "1,2,3,4"}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST_F(PackagerPanelTest, LevelToggleMarksItsButtonOnly) {
    struct Toggle {
        const char* control;
        const char* statesheet;
    };
    // The order of the rows matters: the first four switch each level off, and the last two press
    // video and time again, which switches them back on with the other mark.
    const Toggle toggles[] = {
        {"Lvl_Vid", "ZKSourceDeselected"}, {"Lvl_Aud", "ZKSourceDeselected"},
        {"Lvl_Key", "ZKSourceDeselected"}, {"Lvl_Time", "ZKSourceDeselected"},
        {"Lvl_Vid", "ZK_TakeHigh"},        {"Lvl_Time", "ZK_TakeHigh"},
    };
    for (const Toggle& toggle : toggles) {
        press(toggle.control);
        EXPECT_EQ(take(), Commands{std::string("TP 'statesheet=") + toggle.statesheet + "' '2' '" +
                                   toggle.control + "'"});
    }
}

TEST_F(PackagerPanelTest, LevelToggleLeavesSelectionTakeAndUndoAlone) {
    chooseRouteOf5To7();
    press("Lvl_Key");
    EXPECT_EQ(take(), Commands{"TP 'statesheet=ZKSourceDeselected' '2' 'Lvl_Key'"});
    // A level change neither stops the flash nor disarms the Take; only the button's own mark was
    // sent.
    EXPECT_TRUE(kavrin().packager.take.takeArmed);

    report(7, 3);
    press("Take");
    take();
    press("Lvl_Aud");
    EXPECT_EQ(take(), Commands{"TP 'statesheet=ZKSourceDeselected' '2' 'Lvl_Aud'"});
    EXPECT_TRUE(selection().undoAvailable);
    press("Undo");
    // Undo uses the levels as they stand when it is pressed. The Take ran with key off, on 1,2,4;
    // audio went off after it, so Undo routes on 1,4.
    EXPECT_EQ(take(), (Commands{"RC 11 3 7 ',1,4' 0", "CD '2' 'Undo'"}));
}

TEST_F(PackagerPanelTest, PageChangesForgetTheirSideAndDisarm) {
    // Nothing is armed yet, so the page change sends its own two commands and no disarming.
    press("Pkg_XY_Src_Grp", "button.002=2");
    EXPECT_EQ(take(), (Commands{"TP 'page=2' '2' 'Pkg_XY_Src'", "TP 'index=0' '2' 'Pkg_XY_Src'"}));

    chooseRouteOf5To7();
    press("Pkg_XY_Src_Grp", "button.003=3");
    EXPECT_EQ(take(),
              Commands({"TP 'page=3' '2' 'Pkg_XY_Src'", "TP 'index=0' '2' 'Pkg_XY_Src'"}) + disarmingFlash);
    // Only the source side was forgotten, which is why one new source is enough to arm again.
    EXPECT_TRUE(selection().destinationChosen);
    press("Pkg_XY_Src", "index=6");
    EXPECT_EQ(take(), arming);

    press("Pkg_XY_Dest_Grp", "button.004=4");
    EXPECT_EQ(take(),
              Commands({"TP 'page=4' '2' 'Pkg_XY_Dest'", "TP 'index=0' '2' 'Pkg_XY_Dest'"}) + disarmingFlash);
    EXPECT_TRUE(selection().sourceChosen);
    // The number 7 stays in the record although the page change disarmed the Take; a fresh
    // destination is needed to arm again.
    EXPECT_EQ(selection().selectedDestination, 7);
    press("Pkg_XY_Dest", "index=8");
    EXPECT_EQ(take(), arming);
    EXPECT_EQ(routeOfNextTake(), "RC 11 6 8 ',1,2,3,4' 0");
}

TEST_F(PackagerPanelTest, FurtherChoiceReArmsAndAfterTheFlashBothStayChosen) {
    chooseRouteOf5To7();
    // Both sides are already chosen, so another choice sends the whole arming list again, with no
    // disarming before it.
    press("Pkg_XY_Dest", "index=9");
    EXPECT_EQ(take(), arming);
    // Twenty ticks use up the flash, which disarms the Take but does not forget the choices. The
    // single source choice below therefore arms at once.
    for (int n = 0; n < 20; ++n) script->timer(2);
    EXPECT_FALSE(kavrin().packager.take.takeArmed);
    take();
    press("Pkg_XY_Src", "index=4");
    EXPECT_EQ(take(), arming);
}

TEST_F(PackagerPanelTest, ChoiceOrPageChangeAfterTakeEndsUndoOnce) {
    struct Step {
        const char* control;
        const char* event;
        Commands first;
        Commands again;
    };
    // "first" is expected right after a Take, "again" for the same event repeated. The two differ
    // by the one command that disables Undo.
    const Step steps[] = {
        {"Pkg_XY_Src", "index=4", {"CD '2' 'Undo'"}, {}},
        {"Pkg_XY_Dest", "index=4", {"CD '2' 'Undo'"}, {}},
        {"Pkg_XY_Src_Grp",
         "button.002=2",
         {"TP 'page=2' '2' 'Pkg_XY_Src'", "TP 'index=0' '2' 'Pkg_XY_Src'", "CD '2' 'Undo'"},
         {"TP 'page=2' '2' 'Pkg_XY_Src'", "TP 'index=0' '2' 'Pkg_XY_Src'"}},
        {"Pkg_XY_Dest_Grp",
         "button.002=2",
         {"TP 'page=2' '2' 'Pkg_XY_Dest'", "TP 'index=0' '2' 'Pkg_XY_Dest'", "CD '2' 'Undo'"},
         {"TP 'page=2' '2' 'Pkg_XY_Dest'", "TP 'index=0' '2' 'Pkg_XY_Dest'"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.control);
        // A Take works with nothing chosen and enables Undo, so every step starts from the same
        // state. It also clears both chosen flags; otherwise the source and destination steps
        // would add up and arm the Take.
        press("Take");
        take();
        press(step.control, step.event);
        EXPECT_EQ(take(), step.first);
        press(step.control, step.event);
        EXPECT_EQ(take(), step.again);
    }
}

TEST_F(PackagerPanelTest, TakeWithNothingChosenRoutesTheNumbersLastHeld) {
    press("Take");
    EXPECT_EQ(take(), disarmingAtRest + Commands({
                                            "RC 11 0 0 ',1,2,3,4' 0",
                                            "TP 'index=0' '2' 'Pkg_XY_Src'",
                                            "TP 'index=0' '2' 'Pkg_XY_Dest'",
                                            "CE '2' 'Undo'",
                                        }));
    // A Take clears the chosen flags but not the numbers. The second Take, inside routeOfNextTake,
    // therefore routes 5 to 7 once more.
    chooseRouteOf5To7();
    press("Take");
    EXPECT_EQ(routeOfNextTake(), "RC 11 5 7 ',1,2,3,4' 0");
}

TEST_F(PackagerPanelTest, ValuesConvertAsNumbers) {
    press("Pkg_XY_Src", "index=007");
    // Text that is not a number converts to 0 and still counts as a choice, so the route goes to
    // destination 0.
    press("Pkg_XY_Dest", "index=x");
    EXPECT_TRUE(selection().destinationChosen);
    EXPECT_EQ(routeOfNextTake(), "RC 11 7 0 ',1,2,3,4' 0");
    // The earlier Take left the destination number at 0, so a new source alone is enough for this
    // route.
    press("Pkg_XY_Src", "index=-1");
    EXPECT_TRUE(selection().sourceChosen);
    EXPECT_EQ(routeOfNextTake(), "RC 11 -1 0 ',1,2,3,4' 0");
}

// Destinations the 500-entry table has no room for: nothing stored or read
// there, yet a report for the chosen one is what Undo puts back.
TEST_F(PackagerPanelTest, DestinationsOutsideTheTableKeepTheRestOfTheHandling) {
    // 500 is the first number past the end, 1000 lies well beyond it, and -2 lies before the
    // start.
    for (const int32_t destination : {500, 1000, -2}) {
        SCOPED_TRACE(destination);
        const std::string number = std::to_string(destination);
        report(destination, 9);
        press("Pkg_XY_Src", "index=5");
        press("Pkg_XY_Dest", "index=" + number);
        // The report above was not stored, so the choice finds no source and sets 0, even when the
        // round before left 9 here.
        EXPECT_EQ(selection().currentSource, 0);
        // The same report now matches the chosen destination, so it reaches the selection without
        // going through the table.
        report(destination, 9);
        EXPECT_EQ(selection().currentSource, 9);
        EXPECT_EQ(routeOfNextTake(), "RC 11 5 " + number + " ',1,2,3,4' 0");
        press("Undo");
        EXPECT_EQ(take(), (Commands{"RC 11 9 " + number + " ',1,2,3,4' 0", "CD '2' 'Undo'"}));
    }
    for (std::size_t entry = 0; entry < 500; ++entry)
        EXPECT_EQ(kavrin().packager.crosspoints.entries[entry], 0);

    // 499 is the last entry the table has, so this report is stored and read back by the choice.
    report(499, 4);
    press("Pkg_XY_Dest", "index=499");
    EXPECT_EQ(selection().currentSource, 4);
}

TEST_F(PackagerPanelTest, OtherControlsAndDatabaseChangesDoNothing) {
    chooseRouteOf5To7();
    // A copy, not a reference, so the checks below compare with the state before the presses.
    const RouteSelection before = selection();
    // Control names must match exactly: a different case, a trailing blank or an added digit makes
    // another control.
    for (const char* control : {"Cancel", "SourceBtn", "lvl_vid", "Pkg_XY_Src ", "Undo2", ""}) press(control);
    script->database(studio::packager, 0, 5, "Pkg 5");
    EXPECT_EQ(take(), Commands{});
    EXPECT_EQ(selection().selectedSource, before.selectedSource);
    EXPECT_EQ(selection().selectedDestination, before.selectedDestination);
    EXPECT_TRUE(selection().sourceChosen);
    EXPECT_TRUE(selection().destinationChosen);
    EXPECT_EQ(kavrin().packager.levelList, "1,2,3,4");
}

}  // namespace
