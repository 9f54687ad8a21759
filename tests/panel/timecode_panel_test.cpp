// The timecode panel (panel 5) on the CTA timecode router (device 14), driven
// through the recording host.
#include <string>
#include <vector>

#include "panel/kavrin_fixture.h"

namespace {

using Commands = std::vector<std::string>;

const Commands arming{"TP 'statesheet=ZK_TakeLow' '5' 'Take'", "CE '5' 'Take'", "ET 5 500"};
const Commands disarmingFlash{"ET 5", "TP 'statesheet=ZK_TakeLow' '5' 'Take'", "CD '5' 'Take'"};

// Takes the left list by value and appends to that copy, so the shared constants stay unchanged.
// Commands is a std type, so argument-dependent lookup searches only std; the operator is found
// because it stands in the same namespace as the tests.
Commands operator+(Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class TimecodePanelTest : public KavrinTest {
protected:
    // The default event is a plain button press, for Take, Undo and Cancel. The two selectors
    // report their choice as "index=n" instead.
    void press(const char* control, const std::string& event = "button.001=pressed") {
        script->button("5", control, event);
    }
    // Plays the router's part: a revertive tells the panel which source is now on a destination.
    void report(int32_t destination, int32_t source) {
        script->revertive(studio::ctaTimecode, destination, source);
    }

    // Source 3 and destination 7 picked, the Take armed.
    void pick3To7() {
        press("SourceBtn", "index=3");
        press("DestBtn", "index=7");
        take();
    }
    // Empties the record after the press, so that the next comparison starts with what follows the
    // Take.
    void takeAndForget() {
        press("Take");
        take();
    }

    RouteSelection& selection() { return kavrin().timecode.selection; }
    bool armed() { return kavrin().timecode.take.takeArmed; }
};

// One side alone sends nothing; the second pick arms. Pressing Take ends the flash before anything
// else, hands source 3 to the destination selector, resets both selectors and enables Undo last.
// No RC command is sent by this press; only Undo sends one.
TEST_F(TimecodePanelTest, TakeHandsTheSourceToTheDestinationSelector) {
    press("SourceBtn", "index=3");
    EXPECT_EQ(take(), Commands{});
    press("DestBtn", "index=7");
    EXPECT_EQ(take(), arming);

    press("Take");
    EXPECT_EQ(take(), disarmingFlash + Commands({
                                           "TP 'take=3' '5' 'DestBtn'",
                                           "TP 'index=0' '5' 'SourceBtn'",
                                           "TP 'selected=0' '5' 'DestBtn'",
                                           "CE '5' 'Undo'",
                                       }));
    EXPECT_FALSE(selection().sourceChosen);
    EXPECT_FALSE(selection().destinationChosen);
    EXPECT_TRUE(selection().undoAvailable);
    EXPECT_TRUE(host.violations().empty());
}

// The report of source 3 comes after the Take, so it updates the table but not the source that
// Undo keeps: 12 goes back to destination 7. The second press finds Undo used up and only sends
// the disabling again.
TEST_F(TimecodePanelTest, UndoRoutesBackTheSourceFromBeforeTheTakeOnce) {
    report(7, 12);
    pick3To7();
    takeAndForget();
    report(7, 3);
    EXPECT_EQ(take(), Commands{});
    press("Undo");
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma between the braces. Lists with a single command do without them.
    EXPECT_EQ(take(), (Commands{"RC 14 12 7 ',' 0", "CD '5' 'Undo'"}));
    press("Undo");
    EXPECT_EQ(take(), Commands{"CD '5' 'Undo'"});
    EXPECT_FALSE(selection().undoAvailable);
    // Undo leaves the table alone. It still says 3 until the router reports the change.
    EXPECT_EQ(kavrin().timecode.crosspoints.at(7), 3);
}

// Until the Take is pressed, a report for the chosen destination replaces the source to go back
// to, here 12 by 5. The report for destination 8 goes into the table only.
TEST_F(TimecodePanelTest, RevertiveBeforeTheTakeChangesWhatUndoPutsBack) {
    report(7, 12);
    pick3To7();
    report(7, 5);
    report(8, 6);
    EXPECT_EQ(take(), Commands{});
    takeAndForget();
    press("Undo");
    EXPECT_EQ(take(), (Commands{"RC 14 5 7 ',' 0", "CD '5' 'Undo'"}));
    EXPECT_EQ(kavrin().timecode.crosspoints.at(8), 6);
}

TEST_F(TimecodePanelTest, UndoWithoutAKnownSourceRoutesNothing) {
    pick3To7();
    takeAndForget();
    press("Undo");
    EXPECT_EQ(take(), Commands{"CD '5' 'Undo'"});

    // A negative report counts as no source either.
    report(7, -4);
    // Picks in the opposite order. The destination reads its source from the table as it is
    // chosen, so it finds the -4 reported just before.
    press("DestBtn", "index=7");
    press("SourceBtn", "index=3");
    takeAndForget();
    press("Undo");
    EXPECT_EQ(take(), Commands{"CD '5' 'Undo'"});
}

// The source on a destination is taken even from a report of 0, which picks
// no destination; Undo then acts on destination 0.
TEST_F(TimecodePanelTest, DestinationZeroStillTakesItsEntry) {
    report(0, 8);
    press("SourceBtn", "index=3");
    press("DestBtn", "index=0");
    EXPECT_EQ(selection().currentSource, 8);
    EXPECT_FALSE(selection().destinationChosen);
    // The Take button works without a chosen destination, and the destination number is still
    // stored as 0, which is what the RC command then carries.
    takeAndForget();
    press("Undo");
    EXPECT_EQ(take(), (Commands{"RC 14 8 0 ',' 0", "CD '5' 'Undo'"}));
}

// A report of 0 or less clears its side and disarms a flashing Take; the
// other side stays picked, so a new report re-arms at once.
TEST_F(TimecodePanelTest, NoPickDisarmsAndKeepsTheOtherSide) {
    struct Case {
        const char* control;
        const char* value;
        const char* other;  // the side that stays picked
    };
    const Case cases[] = {
        {"DestBtn", "index=0", "SourceBtn"},  {"DestBtn", "index=-1", "SourceBtn"},
        {"DestBtn", "index=x", "SourceBtn"},  {"SourceBtn", "index=0", "DestBtn"},
        {"SourceBtn", "index=-5", "DestBtn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + c.value);
        pick3To7();
        press(c.control, c.value);
        EXPECT_EQ(take(), disarmingFlash);
        EXPECT_FALSE(armed());
        EXPECT_TRUE(std::string(c.other) == "SourceBtn" ? selection().sourceChosen
                                                        : selection().destinationChosen);
        // Without a flash running, no disarm.
        press(c.control, c.value);
        EXPECT_EQ(take(), Commands{});
        press(c.control, "index=9");
        EXPECT_EQ(take(), arming);
        // Clears both sides, so that the next case does not start with a pick left over from this
        // one.
        press("Cancel");
        take();
    }
}

// A new report during the flash sends the arming commands again without stopping the timer first.
// Twenty ticks then run the flash out; that ends the arming but not the picks, so a single report
// is enough to arm again.
TEST_F(TimecodePanelTest, FurtherReportReArmsAndAfterTheFlashBothStayPicked) {
    pick3To7();
    press("SourceBtn", "index=4");
    EXPECT_EQ(take(), arming);
    for (int n = 0; n < 20; ++n) script->timer(5);
    EXPECT_FALSE(armed());
    take();
    press("DestBtn", "index=8");
    EXPECT_EQ(take(), arming);
}

// The Take has cleared both picks, so one new report cannot arm. It only ends Undo, and the second
// finds nothing left to end.
TEST_F(TimecodePanelTest, ReportAfterTakeEndsUndoOnce) {
    for (const char* control : {"SourceBtn", "DestBtn"}) {
        SCOPED_TRACE(control);
        pick3To7();
        takeAndForget();
        press(control, "index=2");
        EXPECT_EQ(take(), Commands{"CD '5' 'Undo'"});
        press(control, "index=2");
        EXPECT_EQ(take(), Commands{});
    }
}

// Cancel always resets the two selectors. What follows depends on the state: a running flash is
// disarmed, an available Undo is disabled, and with neither nothing more is sent.
TEST_F(TimecodePanelTest, CancelDropsThePickAndEndsTheFlashOrUndo) {
    pick3To7();
    press("Cancel");
    EXPECT_EQ(take(),
              Commands({"TP 'index=0' '5' 'SourceBtn'", "TP 'selected=0' '5' 'DestBtn'"}) + disarmingFlash);
    EXPECT_FALSE(selection().sourceChosen);
    EXPECT_FALSE(selection().destinationChosen);

    pick3To7();
    takeAndForget();
    press("Cancel");
    EXPECT_EQ(take(),
              (Commands{"TP 'index=0' '5' 'SourceBtn'", "TP 'selected=0' '5' 'DestBtn'", "CD '5' 'Undo'"}));
    EXPECT_FALSE(selection().undoAvailable);

    press("Cancel");
    EXPECT_EQ(take(), (Commands{"TP 'index=0' '5' 'SourceBtn'", "TP 'selected=0' '5' 'DestBtn'"}));

    // The numbers stay: a Take after Cancel still hands over source 3.
    press("Take");
    const Commands taken = take();
    // Stops the test before taken[2] could read past the end. With no flash running, disarming
    // sends two commands and no "ET", so the handover stands at index 2 and not at 3.
    ASSERT_GE(taken.size(), 3u);
    EXPECT_EQ(taken[2], "TP 'take=3' '5' 'DestBtn'");
}

// Destinations the 33-entry table has no room for: nothing stored or read
// there, yet a report for the chosen one is what Undo puts back.
TEST_F(TimecodePanelTest, DestinationsOutsideTheTableKeepTheRestOfTheHandling) {
    for (const int32_t destination : {33, 40, 2147483647}) {
        SCOPED_TRACE(destination);
        const std::string number = std::to_string(destination);
        report(destination, 9);
        press("SourceBtn", "index=3");
        press("DestBtn", "index=" + number);
        EXPECT_EQ(take(), arming);
        EXPECT_EQ(selection().currentSource, 0);
        report(destination, 6);
        takeAndForget();
        press("Undo");
        EXPECT_EQ(take(), (Commands{"RC 14 6 " + number + " ',' 0", "CD '5' 'Undo'"}));
    }
    report(-3, 9);
    for (std::size_t entry = 0; entry < 33; ++entry)
        EXPECT_EQ(kavrin().timecode.crosspoints.entries[entry], 0);

    // The last entry of the table, which is stored and read back as usual.
    report(32, 4);
    press("DestBtn", "index=32");
    EXPECT_EQ(selection().currentSource, 4);
}

// Control names must match in full, including case and spaces: "cancel" and "Take " do nothing.
// The picks and the running flash survive all of it.
TEST_F(TimecodePanelTest, OtherControlsAndDatabaseChangesDoNothing) {
    pick3To7();
    for (const char* control : {"SrcGrp", "cancel", "Take ", "Lvl_Vid", ""}) press(control);
    script->database(studio::ctaTimecode, 0, 3, "TC 3");
    EXPECT_EQ(take(), Commands{});
    EXPECT_TRUE(selection().sourceChosen);
    EXPECT_TRUE(selection().destinationChosen);
    EXPECT_TRUE(armed());
}

}  // namespace
