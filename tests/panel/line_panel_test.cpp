// The CAR-to-CTA line panel (8). The studio's line is entry 40 of database 1
// of "CAR Package XPTS" (device 16): "121,57", so the line feeds CAR SDI
// destinations 121 to 128 (device 17) and CAR audio destinations 57 to 64
// (device 18). Line destination 3 is entry 42.
#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "kavrin_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Commands = std::vector<std::string>;

// What arming and disarming the line's Take send.
const Commands armed{"TP 'statesheet=ZK_TakeLow' '8' 'Take'", "CE '8' 'Take'", "ET 8 500"};
// Disarming repeats the ZK_TakeLow sheet that arming sent and disables the button. Its ET 8
// carries no interval, unlike the ET 8 500 of armed. Tests compare commands in order, so the timer
// command must stay first.
const Commands disarmedWhileFlashing{"ET 8", "TP 'statesheet=ZK_TakeLow' '8' 'Take'", "CD '8' 'Take'"};

// Joins expected commands in sending order. The left side is taken by value, so chaining onto a
// shared constant such as armed leaves that constant unchanged. At least one operand must already
// be a Commands, which is why the lists in the tests spell out the type.
Commands operator+(Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Drives panel 8 through the same button messages a host sends and reads the outcome from the
// recorded commands. KavrinTest has already started the script and dropped its start-up commands.
// Of the helpers here, only prepareTake clears the record again, so after the others a test still
// sees what they caused.
class LinePanelTest : public KavrinTest {
protected:
    // The default event is a plain release, which suits Take, Undo, Cancel, the levels and the
    // destinations. Controls that carry a value pass their own event, such as index=5 for a
    // package or page=3 for a page change.
    void press(const std::string& control, const std::string& event = "button=released") {
        script->button("8", control, event);
    }
    void choosePackage(int32_t package) { press("SourceBtn", "index=" + std::to_string(package)); }
    void chooseDestination(int32_t n) { press("Dest_" + std::to_string(n)); }

    // Package 5 is 17,9; line destination 3 (entry 42) is 123,59.
    void answerTheEdgeCaseEntries(const std::string& package = "17,9",
                                  const std::string& destination = "123,59") {
        // Entry 42 comes from the line's first entry 40 plus destination 3 minus 1. The panel
        // reads both entries when Take is pressed, not when the choices are made, so the answers
        // need only be in place before that press.
        host.answerName(studio::carXpts, 0, 5, package);
        host.answerName(studio::carXpts, 1, 42, destination);
    }
    // Package 5 onto line destination 3, armed and ready to take.
    void prepareTake() {
        // The closing take() drops everything recorded so far, including tally writes a test
        // caused earlier. What follows therefore starts with package 5 and destination 3 chosen,
        // the Take armed and an empty record.
        answerTheEdgeCaseEntries();
        choosePackage(5);
        chooseDestination(3);
        take();
    }
    // Refers to the live selection inside the script, so a check after a press sees the new state
    // without copying anything.
    LineSelection& selection() { return kavrin().line.selection; }
};

TEST_F(LinePanelTest, TakeRoutesBothLevelsFromTheLookedUpEntriesAndEnablesUndo) {
    answerTheEdgeCaseEntries();
    choosePackage(5);
    // A package without a destination is remembered silently: nothing is marked and the Take is
    // not armed until the pair is complete.
    EXPECT_THAT(take(), IsEmpty());
    chooseDestination(3);
    EXPECT_THAT(take(), ElementsAreArray(Commands{"TP 'statesheet=ZKSourceSelected' '8' 'Dest_3'"} + armed));

    press("Take");
    // The order matters: the Take is disarmed first, then the package and destination entries are
    // read, then video and audio are routed, then both choices are dropped, and Undo is enabled
    // last. "17,9" and "123,59" pair up by position, giving source 17 to destination 123 on device
    // 17 and source 9 to destination 59 on device 18.
    EXPECT_THAT(take(), ElementsAreArray(disarmedWhileFlashing +
                                         Commands{
                                             "RN 16 0 5",
                                             "RN 16 1 42",
                                             "RC 17 17 123 ',' 0",
                                             "RC 18 9 59 ',' 0",
                                             "TP 'index=0' '8' 'SourceBtn'",
                                             "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'",
                                             "CE '8' 'Undo'",
                                         }));
    EXPECT_THAT(host.violations(), IsEmpty());
    EXPECT_FALSE(selection().sourceChosen);
    EXPECT_FALSE(selection().destinationChosen);
    EXPECT_TRUE(selection().undoAvailable);
    // The number outlives the chosen flag. The next destination choice uses it to unmark the old
    // button, so it must not be reset together with the flag.
    EXPECT_EQ(selection().selectedDestination, 3);
}

TEST_F(LinePanelTest, UndoRoutesBackWhatTheTalliesHeldBeforeTheTake) {
    // The reports come before the Take because Undo gets its sources from the tallies as they
    // stood at that moment. Destination 123 is offset 2 from base 121 and 59 is offset 2 from base
    // 57, so both land in tally 3.
    script->revertive(studio::carSdi, 123, 4, "Cam 4");
    script->revertive(studio::carAudio, 59, 6, "Mic 6");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Cam 4' '8' 'VidTally_3'", "TP 'text=Mic 6' '8' 'AudTally_3'"));
    prepareTake();
    press("Take");
    take();

    press("Undo");
    // The sources are 4 and 6 from the reports, not the 17 and 9 just taken, while the
    // destinations are those the Take looked up. The button is disabled before the routes go out.
    EXPECT_THAT(take(), ElementsAre("CD '8' 'Undo'", "RC 17 4 123 ',' 0", "RC 18 6 59 ',' 0"));
    EXPECT_FALSE(selection().undoAvailable);

    // The record stays: a second Undo routes the same again.
    press("Undo");
    EXPECT_THAT(take(), ElementsAre("CD '8' 'Undo'", "RC 17 4 123 ',' 0", "RC 18 6 59 ',' 0"));
}

TEST_F(LinePanelTest, UndoRoutesNothingOnALevelWhoseTallyWasEmpty) {
    // Only audio gets a report, so the video tally still holds 0. Source 0 counts as nothing to
    // restore, and the undo sends no command to device 17.
    script->revertive(studio::carAudio, 59, 6, "Mic 6");
    prepareTake();
    press("Take");
    take();
    press("Undo");
    EXPECT_THAT(take(), ElementsAre("CD '8' 'Undo'", "RC 18 6 59 ',' 0"));
}

// A level whose stored destination is 0 routes nothing back, whatever its
// tally held.
TEST_F(LinePanelTest, UndoRoutesNothingOnALevelWithoutADestination) {
    script->revertive(studio::carSdi, 123, 4, "Cam 4");
    script->revertive(studio::carAudio, 59, 6, "Mic 6");
    answerTheEdgeCaseEntries("17,9", "123,0");
    choosePackage(5);
    chooseDestination(3);
    press("Take");
    take();
    // The tally's source is recorded even though the entry "123,0" gives audio no destination. The
    // zero destination alone is what holds back the audio route in the undo.
    EXPECT_EQ(kavrin().line.audio.undoSource, 6);
    EXPECT_EQ(kavrin().line.audio.undoDestination, 0);
    press("Undo");
    EXPECT_THAT(take(), ElementsAre("CD '8' 'Undo'", "RC 17 4 123 ',' 0"));
}

// Undo does not ask whether it is available: a Take that routed nothing still
// stored the record, and pressing Undo routes it back.
TEST_F(LinePanelTest, UndoRoutesTheStoredRecordEvenWhenTheTakeRoutedNothing) {
    script->revertive(studio::carSdi, 123, 4, "Cam 4");
    script->revertive(studio::carAudio, 59, 6, "Mic 6");
    // Source 0 on both levels means the Take sends no route and therefore no command enabling
    // Undo. The destinations still come from "123,59", so the record ends up complete.
    answerTheEdgeCaseEntries("0,0");
    choosePackage(5);
    chooseDestination(3);
    take();
    press("Take");
    EXPECT_THAT(take(), ElementsAreArray(disarmedWhileFlashing +
                                         Commands{"RN 16 0 5", "RN 16 1 42", "TP 'index=0' '8' 'SourceBtn'",
                                                  "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'"}));
    EXPECT_FALSE(selection().undoAvailable);
    EXPECT_EQ(kavrin().line.video.undoSource, 4);
    EXPECT_EQ(kavrin().line.audio.undoSource, 6);
    EXPECT_EQ(kavrin().line.video.undoDestination, 123);
    EXPECT_EQ(kavrin().line.audio.undoDestination, 59);

    press("Undo");
    EXPECT_THAT(take(), ElementsAre("CD '8' 'Undo'", "RC 17 4 123 ',' 0", "RC 18 6 59 ',' 0"));
}

// One run of toggles, Take and Undo. The routes list does double duty: when it is empty the test
// also expects Undo to stay disabled after the Take.
struct LevelCase {
    const char* name;
    std::vector<const char*> toggles;  // level buttons pressed once before the Take
    Commands toggled;                  // what the presses send
    Commands routes;                   // what the Take routes
    Commands undone;                   // what Undo routes back
    // GoogleTest finds this friend through the argument's type and prints the case name in a
    // failure message instead of the raw bytes of the struct.
    friend void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }
};

class LineLevelTest : public LinePanelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LineLevelTest, ALevelSwitchedOffRoutesNothingAtTakeOrUndo) {
    const LevelCase& c = GetParam();
    // Both tallies are filled first, so a route missing from the undo is due to the level being
    // off and not to an empty tally.
    script->revertive(studio::carSdi, 123, 4, "Cam 4");
    script->revertive(studio::carAudio, 59, 6, "Mic 6");
    take();
    for (const char* toggle : c.toggles) press(toggle);
    EXPECT_THAT(take(), ElementsAreArray(c.toggled));
    prepareTake();

    press("Take");
    // Disarming, both entry reads and the clearing of the choices are the same whatever the levels
    // are. Only the routes in the middle and the enabling of Undo at the end vary with the case.
    const Commands expected =
        disarmedWhileFlashing + Commands{"RN 16 0 5", "RN 16 1 42"} + c.routes +
        Commands{"TP 'index=0' '8' 'SourceBtn'", "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'"} +
        (c.routes.empty() ? Commands{} : Commands{"CE '8' 'Undo'"});
    EXPECT_THAT(take(), ElementsAreArray(expected));
    EXPECT_EQ(selection().undoAvailable, !c.routes.empty());

    press("Undo");
    // With both levels off the undo list is empty, yet the press still sends the command that
    // disables the button.
    EXPECT_THAT(take(), ElementsAreArray(Commands{"CD '8' 'Undo'"} + c.undone));
}

// Switching a level off shows ZKSourceDeselected and switching it on shows ZK_TakeHigh; the last
// case toggles video twice and expects both levels to route as if untouched. The case name becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Levels, LineLevelTest,
                         ::testing::Values(LevelCase{"AudioOff",
                                                     {"Lvl_Aud"},
                                                     {"TP 'statesheet=ZKSourceDeselected' '8' 'Lvl_Aud'"},
                                                     {"RC 17 17 123 ',' 0"},
                                                     {"RC 17 4 123 ',' 0"}},
                                           LevelCase{"VideoOff",
                                                     {"Lvl_Vid"},
                                                     {"TP 'statesheet=ZKSourceDeselected' '8' 'Lvl_Vid'"},
                                                     {"RC 18 9 59 ',' 0"},
                                                     {"RC 18 6 59 ',' 0"}},
                                           LevelCase{"BothOff",
                                                     {"Lvl_Vid", "Lvl_Aud"},
                                                     {"TP 'statesheet=ZKSourceDeselected' '8' 'Lvl_Vid'",
                                                      "TP 'statesheet=ZKSourceDeselected' '8' 'Lvl_Aud'"},
                                                     {},
                                                     {}},
                                           LevelCase{"VideoOffAndOnAgain",
                                                     {"Lvl_Vid", "Lvl_Vid"},
                                                     {"TP 'statesheet=ZKSourceDeselected' '8' 'Lvl_Vid'",
                                                      "TP 'statesheet=ZK_TakeHigh' '8' 'Lvl_Vid'"},
                                                     {"RC 17 17 123 ',' 0", "RC 18 9 59 ',' 0"},
                                                     {"RC 17 4 123 ',' 0", "RC 18 6 59 ',' 0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty string differs from null here: the read is answered, but with text that holds no
// number. Neither kind of case routes anything.
struct EntryCase {
    const char* name;
    const char* package;      // entry 5 of database 0; null: no reply
    const char* destination;  // entry 42 of database 1; null: no reply
    Commands routes;
    friend void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }
};

class TakeEntryTest : public LinePanelTest, public ::testing::WithParamInterface<EntryCase> {};

// A part that converts to 0 routes nothing on its level; a read that gets no
// reply routes nothing on either level, even when the other read succeeded.
TEST_P(TakeEntryTest, RoutesOnlyTheLevelsWithBothNumbers) {
    const EntryCase& c = GetParam();
    if (c.package) host.answerName(studio::carXpts, 0, 5, c.package);
    if (c.destination) host.answerName(studio::carXpts, 1, 42, c.destination);
    choosePackage(5);
    chooseDestination(3);
    take();
    press("Take");
    // Both reads are expected in every case, so a package read that brings no reply does not stop
    // the destination read from being sent.
    const Commands expected =
        disarmedWhileFlashing + Commands{"RN 16 0 5", "RN 16 1 42"} + c.routes +
        Commands{"TP 'index=0' '8' 'SourceBtn'", "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'"} +
        (c.routes.empty() ? Commands{} : Commands{"CE '8' 'Undo'"});
    EXPECT_THAT(take(), ElementsAreArray(expected));
    EXPECT_THAT(host.violations(), IsEmpty());
}

// The two texts are split at the comma and matched by level. "17" has no second part, so audio
// counts as 0 and only video routes 17 to 123. "abc,9" gives video 0 and leaves audio 9 to 59.
// With "123,0" audio has source 9 but no destination, which blocks the level just as a zero source
// does.
INSTANTIATE_TEST_SUITE_P(
    Entries, TakeEntryTest,
    ::testing::Values(EntryCase{"ZeroAudio", "17,0", "123,59", {"RC 17 17 123 ',' 0"}},
                      EntryCase{"ZeroVideo", "0,9", "123,59", {"RC 18 9 59 ',' 0"}},
                      EntryCase{"NothingOnEitherLevel", "0,0", "123,59", {}},
                      EntryCase{"NoComma", "17", "123,59", {"RC 17 17 123 ',' 0"}},
                      EntryCase{"NotANumber", "abc,9", "123,59", {"RC 18 9 59 ',' 0"}},
                      EntryCase{"EmptyEntry", "", "123,59", {}},
                      EntryCase{"DestinationWithoutAudio", "17,9", "123,0", {"RC 17 17 123 ',' 0"}},
                      EntryCase{"NoPackageReply", nullptr, "123,59", {}},
                      EntryCase{"NoDestinationReply", "17,9", nullptr, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinePanelTest, APackageOfZeroReArmsAFullPairAndTheTakeReadsEntryZero) {
    // Package 5 has to be chosen first. It sets the chosen flag, and the later 0 replaces the
    // number without clearing that flag, so the pair still counts as complete.
    prepareTake();
    choosePackage(0);
    // The arming commands are sent again with no disarming before them, although the Take was
    // armed already.
    EXPECT_THAT(take(), ElementsAreArray(armed));
    EXPECT_EQ(selection().selectedSource, 0);
    EXPECT_TRUE(selection().sourceChosen);
    press("Take");
    // Entry 0 was given no answer, so the Take reads it, routes nothing and leaves Undo disabled.
    EXPECT_THAT(take(), ElementsAreArray(disarmedWhileFlashing +
                                         Commands{"RN 16 0 0", "RN 16 1 42", "TP 'index=0' '8' 'SourceBtn'",
                                                  "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'"}));
}

// With no earlier package, 0 does not set the chosen flag, so the destination is marked but the
// Take stays unarmed. Compare the previous test, where the flag was already set.
TEST_F(LinePanelTest, APackageOfZeroAloneChoosesNothing) {
    choosePackage(0);
    chooseDestination(2);
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZKSourceSelected' '8' 'Dest_2'"));
    EXPECT_FALSE(selection().sourceChosen);
}

TEST_F(LinePanelTest, APackageChoiceEndsAnAvailableUndo) {
    prepareTake();
    press("Take");
    take();
    choosePackage(7);
    // The Take dropped the destination choice, so the new package arms nothing and the only effect
    // is ending Undo. The second package finds Undo already ended and sends nothing.
    EXPECT_THAT(take(), ElementsAre("CD '8' 'Undo'"));
    EXPECT_FALSE(selection().undoAvailable);
    choosePackage(8);
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(LinePanelTest, MovingToAnotherDestinationUnmarksTheFirstAndArmsOnlyWithAPackage) {
    chooseDestination(2);
    chooseDestination(5);
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZKSourceSelected' '8' 'Dest_2'",
                                    "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_2'",
                                    "TP 'statesheet=ZKSourceSelected' '8' 'Dest_5'"));

    choosePackage(4);
    EXPECT_THAT(take(), ElementsAreArray(armed));
    chooseDestination(2);
    // A change of destination while armed disarms first, then moves the mark from 5 to 2, then
    // arms afresh because the package is still chosen.
    EXPECT_THAT(take(), ElementsAreArray(disarmedWhileFlashing +
                                         Commands{"TP 'statesheet=ZKSourceDeselected' '8' 'Dest_5'",
                                                  "TP 'statesheet=ZKSourceSelected' '8' 'Dest_2'"} +
                                         armed));
}

// There is no shortcut for an unchanged number: the old button is unmarked and the new one marked
// even when they are the same, so the mark must come second or the button would end up unmarked.
TEST_F(LinePanelTest, PressingTheSameDestinationTwiceUnmarksAndMarksIt) {
    chooseDestination(5);
    take();
    chooseDestination(5);
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZKSourceDeselected' '8' 'Dest_5'",
                                    "TP 'statesheet=ZKSourceSelected' '8' 'Dest_5'"));
}

TEST_F(LinePanelTest, ADestinationChoiceEndsAnAvailableUndoBeforeMarking) {
    prepareTake();
    press("Take");
    take();
    chooseDestination(4);
    // The Take already unmarked Dest_3, but its number was kept, so it is unmarked once more
    // before Dest_4 is marked.
    EXPECT_THAT(take(), ElementsAre("CD '8' 'Undo'", "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'",
                                    "TP 'statesheet=ZKSourceSelected' '8' 'Dest_4'"));
}

class LineNotADestinationTest : public LinePanelTest, public ::testing::WithParamInterface<const char*> {};

// Only Dest_1 to Dest_8 are line destinations; any other name does nothing,
// even with a Take armed and a destination marked.
TEST_P(LineNotADestinationTest, DoesNothing) {
    prepareTake();
    press(GetParam());
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_TRUE(kavrin().line.take.takeArmed);
    EXPECT_EQ(selection().selectedDestination, 3);
    chooseDestination(4);
    // The follow-up choice confirms that the ignored press left everything in place: it still
    // finds an armed Take to disarm and Dest_3 to unmark.
    EXPECT_THAT(take(), ElementsAreArray(disarmedWhileFlashing +
                                         Commands{"TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'",
                                                  "TP 'statesheet=ZKSourceSelected' '8' 'Dest_4'"} +
                                         armed));
}

// Beyond numbers just outside the range, the names cover a two-digit number that starts like
// Dest_1, a leading zero that would convert to 1, a missing digit, and a prefix in the wrong case
// or spelling.
INSTANTIATE_TEST_SUITE_P(Names, LineNotADestinationTest,
                         ::testing::Values("Dest_0", "Dest_9", "Dest_x", "Dest_", "Dest_10", "Dest_01",
                                           "dest_3", "Dst_3"));

TEST_F(LinePanelTest, CancelDisarmsAndDropsBothChoices) {
    prepareTake();
    press("Cancel");
    // Cancel disarms before it resets the package and unmarks the destination.
    EXPECT_THAT(take(), ElementsAreArray(disarmedWhileFlashing +
                                         Commands{"TP 'index=0' '8' 'SourceBtn'",
                                                  "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'"}));
    EXPECT_FALSE(selection().sourceChosen);
    EXPECT_FALSE(selection().destinationChosen);
    EXPECT_FALSE(kavrin().line.take.takeArmed);

    // The destination number stays, so the next choice unmarks it again.
    chooseDestination(6);
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'",
                                    "TP 'statesheet=ZKSourceSelected' '8' 'Dest_6'"));
}

TEST_F(LinePanelTest, CancelDropsOnlyWhatIsChosen) {
    chooseDestination(2);
    take();
    press("Cancel");
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZKSourceDeselected' '8' 'Dest_2'"));
    // Destination 2 was dropped by the first Cancel, so this package does not arm although the
    // number 2 is still stored. The single command expected below covers both the choice, which
    // sends nothing, and the Cancel.
    choosePackage(3);
    press("Cancel");
    EXPECT_THAT(take(), ElementsAre("TP 'index=0' '8' 'SourceBtn'"));
}

TEST_F(LinePanelTest, CancelEndsAnAvailableUndo) {
    prepareTake();
    press("Take");
    take();
    press("Cancel");
    EXPECT_THAT(take(), ElementsAre("CD '8' 'Undo'"));
    press("Cancel");
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(LinePanelTest, CancelWithNothingToCancelSendsNothing) {
    press("Cancel");
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(LinePanelTest, APageChangeDropsThePackageAndDisarms) {
    prepareTake();
    press("SrcGrp", "page=3");
    // Unlike Cancel, a page change resets the package button before disarming. The destination
    // stays chosen, but without a package the next destination choice only moves the mark.
    EXPECT_THAT(take(),
                ElementsAreArray(Commands{"TP 'page=3' '8' 'SourceBtn'", "TP 'index=0' '8' 'SourceBtn'"} +
                                 disarmedWhileFlashing));
    EXPECT_FALSE(selection().sourceChosen);
    EXPECT_TRUE(selection().destinationChosen);
    chooseDestination(4);
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'",
                                    "TP 'statesheet=ZKSourceSelected' '8' 'Dest_4'"));
}

TEST_F(LinePanelTest, APageChangeEndsAnAvailableUndo) {
    prepareTake();
    press("Take");
    take();
    press("SrcGrp", "page=1");
    // The package reset is sent even though the Take had already dropped the package; Cancel sends
    // it only for a chosen one.
    EXPECT_THAT(take(),
                ElementsAre("TP 'page=1' '8' 'SourceBtn'", "TP 'index=0' '8' 'SourceBtn'", "CD '8' 'Undo'"));
}

TEST_F(LinePanelTest, ALevelToggleNeverChangesTheArming) {
    prepareTake();
    press("Lvl_Aud");
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZKSourceDeselected' '8' 'Lvl_Aud'"));
    EXPECT_TRUE(kavrin().line.take.takeArmed);
    press("Lvl_Aud");
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZK_TakeHigh' '8' 'Lvl_Aud'"));
    EXPECT_TRUE(kavrin().line.take.takeArmed);
}

// Unlike the package panel's, a toggle here ends an available Undo, once.
TEST_F(LinePanelTest, ALevelToggleEndsAnAvailableUndo) {
    prepareTake();
    press("Take");
    take();
    press("Lvl_Vid");
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZKSourceDeselected' '8' 'Lvl_Vid'", "CD '8' 'Undo'"));
    EXPECT_FALSE(selection().undoAvailable);
    press("Lvl_Vid");
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZK_TakeHigh' '8' 'Lvl_Vid'"));
}

TEST_F(LinePanelTest, OtherControlsDoNothing) {
    prepareTake();
    // These are near misses: a display the panel only writes to, known names in another case or
    // with an extra character, and DestBtn, which belongs to other panels. Names have to match
    // exactly.
    for (const char* control : {"VidTally_1", "take", "Lvl_vid", "DestBtn", "SourceBtn2"}) press(control);
    EXPECT_THAT(take(), IsEmpty());
}

// Tallies: entry k of each table follows the line's destination base + k.
TEST_F(LinePanelTest, RevertivesFillTheTalliesAndTheirDisplays) {
    // Displays count from 1 and table entries from 0. Destination 125 minus base 121 is entry 4,
    // shown in VidTally_5; audio 57 and 64 minus base 57 are entries 0 and 7, shown in AudTally_1
    // and AudTally_8.
    script->revertive(studio::carSdi, 125, 33, "Cam 33");
    script->revertive(studio::carAudio, 57, 2, "Mic 2");
    script->revertive(studio::carAudio, 64, 3, "Mic 3");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Cam 33' '8' 'VidTally_5'", "TP 'text=Mic 2' '8' 'AudTally_1'",
                                    "TP 'text=Mic 3' '8' 'AudTally_8'"));
    EXPECT_EQ(kavrin().line.video.tallies.at(4), 33);
    EXPECT_EQ(kavrin().line.audio.tallies.at(0), 2);
    EXPECT_EQ(kavrin().line.audio.tallies.at(7), 3);
    EXPECT_EQ(kavrin().line.video.tallies.at(0), 0);
}

// Every report writes the display of its offset, k + 1; only the table keeps
// no entry outside 0 to 32.
TEST_F(LinePanelTest, ReportsForDestinationsBeyondTheLineStillWriteTheirDisplays) {
    script->revertive(studio::carSdi, 120, 5, "Before");  // offset -1
    script->revertive(studio::carSdi, 129, 6, "Ninth");   // offset 8: kept
    script->revertive(studio::carSdi, 153, 7, "Last");    // offset 32: kept
    script->revertive(studio::carSdi, 154, 8, "Beyond");  // offset 33
    // The offset is -2147483648 minus 57, or -2147483705, and the display number is one more,
    // -2147483704. Neither fits in 32 bits, so the subtraction needs a wider type.
    script->revertive(studio::carAudio, INT32_MIN, 9, "Far");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Before' '8' 'VidTally_0'", "TP 'text=Ninth' '8' 'VidTally_9'",
                                    "TP 'text=Last' '8' 'VidTally_33'", "TP 'text=Beyond' '8' 'VidTally_34'",
                                    "TP 'text=Far' '8' 'AudTally_-2147483704'"));
    EXPECT_EQ(kavrin().line.video.tallies.at(8), 6);
    EXPECT_EQ(kavrin().line.video.tallies.at(32), 7);
    // The line's own eight entries must stay 0, which shows that no outside report spilled into
    // them.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(kavrin().line.video.tallies.at(k), 0) << k;
    for (int k = 0; k < 33; ++k) EXPECT_EQ(kavrin().line.audio.tallies.at(k), 0) << k;
}

TEST_F(LinePanelTest, ASourceNameChangeRewritesEveryTallyShowingIt) {
    script->revertive(studio::carAudio, 58, 6, "Mic 6");
    script->revertive(studio::carAudio, 60, 7, "Mic 7");
    script->revertive(studio::carAudio, 62, 6, "Mic 6");
    script->revertive(studio::carSdi, 121, 6, "Cam 6");
    take();

    // Source 6 was reported on audio destinations 58 and 62, offsets 1 and 5, so displays 2 and 6
    // are rewritten. The video tally that also shows 6 is left alone, because source numbers
    // belong to their own router.
    script->database(studio::carAudio, 0, 6, "Studio mic");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Studio mic' '8' 'AudTally_2'",
                                    "TP 'text=Studio mic' '8' 'AudTally_6'"));
    script->database(studio::carSdi, 0, 6, "Studio cam");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Studio cam' '8' 'VidTally_1'"));
    script->database(studio::carAudio, 0, 9, "Nobody");
    EXPECT_THAT(take(), IsEmpty());
    // Entry 6 matches a shown source number, but the change is in database 1. Only database 0
    // holds the source names the tallies show.
    script->database(studio::carAudio, 1, 6, "Destination names");
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(LinePanelTest, AQuoteInANameCannotEndItsField) {
    script->revertive(studio::carSdi, 122, 3, "Cam' '1' 'Take");
    // Quotes delimit the fields of a command, so each one inside a name becomes a backtick. Left
    // as it was, the name would close its text field early and supply the panel and control
    // itself.
    EXPECT_THAT(take(), ElementsAre("TP 'text=Cam` `1` `Take' '8' 'VidTally_2'"));
}

// Numbers near the ends of the 32-bit range: the offsets and entry numbers are
// computed without wrapping.
class LineAtTheEndsOfTheRangeTest : public LinePanelTest {
protected:
    // These must be set in the constructor, because SetUp writes the configuration and starts the
    // script from them. The bases become the largest and the smallest 32-bit number.
    LineAtTheEndsOfTheRangeTest() {
        lineIndex = INT32_MAX;
        lineEntry = "2147483647,-2147483648";
    }
};

TEST_F(LineAtTheEndsOfTheRangeTest, TalliesFollowOnlyTheLinesOwnDestinations) {
    EXPECT_EQ(kavrin().lineSdiBase, INT32_MAX);
    EXPECT_EQ(kavrin().lineAudioBase, INT32_MIN);
    script->revertive(studio::carSdi, INT32_MIN, 5, "Wrapped");  // would wrap to offset 1
    script->revertive(studio::carAudio, INT32_MAX, 5, "Far");    // offset 4294967295
    // The video offset is -2147483648 minus 2147483647, or -4294967295, giving display
    // -4294967294. Cut to 32 bits it would be 1 and would fill a real entry, which the last check
    // of this test rules out.
    EXPECT_THAT(take(), ElementsAre("TP 'text=Wrapped' '8' 'VidTally_-4294967294'",
                                    "TP 'text=Far' '8' 'AudTally_4294967296'"));
    script->revertive(studio::carSdi, INT32_MAX, 6, "Cam 6");
    script->revertive(studio::carAudio, INT32_MIN + 7, 7, "Mic 7");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Cam 6' '8' 'VidTally_1'", "TP 'text=Mic 7' '8' 'AudTally_8'"));
    EXPECT_EQ(kavrin().line.video.tallies.at(1), 0);
}

TEST_F(LineAtTheEndsOfTheRangeTest, TheDestinationEntryIsReadAsTheNumberItIs) {
    host.answerName(studio::carXpts, 0, 5, "17,9");
    // The entry is 2147483647 plus 3 minus 1, or 2147483649, which exceeds the 32-bit range, so
    // the answer is keyed by the full command text. A wrapped number would send a different
    // command, get no such reply and route nothing.
    host.answerCommand("RN 16 1 2147483649", "123,59");
    choosePackage(5);
    chooseDestination(3);
    take();
    press("Take");
    EXPECT_THAT(take(), ElementsAreArray(disarmedWhileFlashing +
                                         Commands{
                                             "RN 16 0 5",
                                             "RN 16 1 2147483649",
                                             "RC 17 17 123 ',' 0",
                                             "RC 18 9 59 ',' 0",
                                             "TP 'index=0' '8' 'SourceBtn'",
                                             "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'",
                                             "CE '8' 'Undo'",
                                         }));
}

}  // namespace
