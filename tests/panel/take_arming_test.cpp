// The Take flash of the routing panels: armed for twenty ticks of 500 ms,
// high on the odd counts, then back to rest.
#include <string>
#include <vector>

#include "kavrin_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Commands = std::vector<std::string>;

// The parameter is a panel number, which doubles as the number of that panel's flash timer. The
// commands therefore carry the same id for the statesheet, the enabling and the timer.
class TakeArmingTest : public KavrinTest, public ::testing::WithParamInterface<int32_t> {
protected:
    TakeArmingTest() { throughLibrary = true; }

    std::string id() const { return std::to_string(GetParam()); }
    std::string look(const char* statesheet) const {
        return "TP 'statesheet=" + std::string(statesheet) + "' '" + id() + "' 'Take'";
    }
    // Dereferences without a check, so the panels in the instantiation below must be ones that
    // have a Take; for others takeArmingOf() returns null.
    const TakeArming& record() { return *kavrin().takeArmingOf(GetParam()); }
    // Calls the timer callback directly, so no time passes and a tick arrives even when the timer
    // was never started.
    void ticks(int count) {
        for (int i = 0; i < count; ++i) script->timer(GetParam());
    }
};

// "ET" with an interval starts the timer, and without one stops it. The low look goes out first,
// so the flash begins from a known state.
TEST_P(TakeArmingTest, ArmingEnablesTheTakeAndStartsItsTimer) {
    kavrin().armTake(GetParam());
    EXPECT_THAT(take(), ElementsAre(look("ZK_TakeLow"), "CE '" + id() + "' 'Take'", "ET " + id() + " 500"));
    EXPECT_EQ(record().flashCount, 20);
    EXPECT_TRUE(record().flashTimerRunning);
    EXPECT_TRUE(record().takeArmed);
}

// The count drops before the look is chosen: the first tick gives 19, odd and high, the second 18,
// even and low. The twentieth reaches 0, sends its own low look and then disarms, which stops the
// timer and sends low once more. That is why low appears on both sides of the "ET".
TEST_P(TakeArmingTest, FlashesTwentyTicksThenRests) {
    kavrin().armTake(GetParam());
    take();
    Commands flash;
    for (int beat = 0; beat < 10; ++beat) {
        flash.push_back(look("ZK_TakeHigh"));
        flash.push_back(look("ZK_TakeLow"));
    }
    flash.push_back("ET " + id());
    flash.push_back(look("ZK_TakeLow"));
    flash.push_back("CD '" + id() + "' 'Take'");
    ticks(20);
    EXPECT_THAT(take(), ElementsAreArray(flash));
    EXPECT_EQ(record().flashCount, 0);
    EXPECT_FALSE(record().flashTimerRunning);
    EXPECT_FALSE(record().takeArmed);
}

// Seven ticks leave 13, and arming sets the count back to 20 without adding to it. Nineteen
// further ticks bring it to 1, still armed and high, and one more ends the flash.
TEST_P(TakeArmingTest, RearmingAfterSevenTicksStartsOver) {
    kavrin().armTake(GetParam());
    ticks(7);
    kavrin().armTake(GetParam());
    take();
    EXPECT_EQ(record().flashCount, 20);
    ticks(19);
    EXPECT_EQ(take().back(), look("ZK_TakeHigh"));
    EXPECT_TRUE(record().takeArmed);
    ticks(1);
    EXPECT_THAT(take(), ElementsAre(look("ZK_TakeLow"), "ET " + id(), look("ZK_TakeLow"),
                                    "CD '" + id() + "' 'Take'"));
    EXPECT_FALSE(record().takeArmed);
}

TEST_P(TakeArmingTest, DisarmingDuringTheFlashStopsTheTimerFirst) {
    kavrin().armTake(GetParam());
    ticks(3);
    take();
    kavrin().disarmTake(GetParam());
    EXPECT_THAT(take(), ElementsAre("ET " + id(), look("ZK_TakeLow"), "CD '" + id() + "' 'Take'"));
    EXPECT_FALSE(record().flashTimerRunning);
    EXPECT_FALSE(record().takeArmed);
}

// Without a running timer there is no "ET", but the look and the disabling are sent on each call,
// even when nothing has changed.
TEST_P(TakeArmingTest, DisarmingAtRestStillPutsTheTakeLowAndDisabled) {
    kavrin().disarmTake(GetParam());
    kavrin().disarmTake(GetParam());
    EXPECT_THAT(take(), ElementsAre(look("ZK_TakeLow"), "CD '" + id() + "' 'Take'", look("ZK_TakeLow"),
                                    "CD '" + id() + "' 'Take'"));
}

// A tick consults neither flag: at rest it still counts down and flashes, and
// only a count of exactly 0 disarms.
TEST_P(TakeArmingTest, ATickAtRestCountsOnWithoutLookingAtTheFlags) {
    // The count starts at 0, so the ticks give -1 and -2. Odd is still high below zero, and 0 has
    // already been passed, so nothing disarms.
    ticks(2);
    EXPECT_THAT(take(), ElementsAre(look("ZK_TakeHigh"), look("ZK_TakeLow")));
    EXPECT_EQ(record().flashCount, -2);
    EXPECT_FALSE(record().takeArmed);
    EXPECT_FALSE(record().flashTimerRunning);
}

INSTANTIATE_TEST_SUITE_P(RoutingPanels, TakeArmingTest, ::testing::Values(2, 3, 4, 5, 8));

class TakePanelsTest : public KavrinTest {
protected:
    TakePanelsTest() { throughLibrary = true; }
};

// Panel 2 gets two ticks and panel 8 one, giving 18 and 19. Disarming stops panel 2 but leaves its
// count at 18; only arming sets it anew. The next tick of panel 8 makes 18, hence the low look at
// the end.
TEST_F(TakePanelsTest, PanelsFlashIndependently) {
    kavrin().armTake(2);
    kavrin().armTake(8);
    take();
    script->timer(2);
    script->timer(8);
    script->timer(2);
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZK_TakeHigh' '2' 'Take'",
                                    "TP 'statesheet=ZK_TakeHigh' '8' 'Take'",
                                    "TP 'statesheet=ZK_TakeLow' '2' 'Take'"));
    kavrin().disarmTake(2);
    take();
    EXPECT_EQ(kavrin().packager.take.flashCount, 18);
    EXPECT_EQ(kavrin().line.take.flashCount, 19);
    EXPECT_TRUE(kavrin().line.take.takeArmed);
    EXPECT_TRUE(kavrin().line.take.flashTimerRunning);
    for (const TakeArming* other :
         {&kavrin().videoXY.take, &kavrin().audioXY.take, &kavrin().timecode.take}) {
        EXPECT_EQ(other->flashCount, 0);
        EXPECT_FALSE(other->takeArmed);
    }
    script->timer(8);
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZK_TakeLow' '8' 'Take'"));
}

// All three calls have to cope with the missing record, since a null from takeArmingOf() means the
// panel has no Take.
TEST_F(TakePanelsTest, PanelsWithoutATakeHaveNoRecordAndGetNothing) {
    for (const int32_t panel : {0, 1, 6, 7, 9, 50}) {
        EXPECT_EQ(kavrin().takeArmingOf(panel), nullptr) << panel;
        kavrin().armTake(panel);
        kavrin().takeFlashTick(panel);
        kavrin().disarmTake(panel);
    }
    EXPECT_THAT(take(), IsEmpty());
}

}  // namespace
