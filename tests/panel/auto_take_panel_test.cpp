// The camera status (6) and PAL router (7) panels: a route is handed to
// "DestBtn" as soon as both selectors have reported, and the panel's own timer
// clears both selectors a quarter of a second later.
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "kavrin_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One parameter row. PrintTo makes a failing case print as, for example, "panel 6, destination
// first"; without it the test framework would have no readable form for this struct.
struct AutoTakeCase {
    const char* panel;  // panel id, also its timer id
    bool destinationFirst;
    friend void PrintTo(const AutoTakeCase& c, std::ostream* out) {
        *out << "panel " << c.panel << (c.destinationFirst ? ", destination first" : ", source first");
    }
};

class AutoTakePanelTest : public KavrinTest, public ::testing::WithParamInterface<AutoTakeCase> {
protected:
    // The number is passed as text, so source("6", "4") delivers the event "index=4" to SourceBtn
    // of panel 6.
    void source(const char* panel, const std::string& value) {
        script->button(panel, "SourceBtn", "index=" + value);
    }
    void destination(const char* panel, const std::string& value) {
        script->button(panel, "DestBtn", "index=" + value);
    }
    // Returns a reference to the live record, so a check made after a tick sees the new state. Any
    // id other than "6" falls through to the PAL router's record, so a third panel would need its
    // own branch here.
    AutoTakeSelection& record(const char* panel) {
        return std::string(panel) == "6" ? kavrin().cameraStatus.selection : kavrin().palRouter.selection;
    }
};

TEST_P(AutoTakePanelTest, RoutesWhenThePairIsCompleteAndTheTickClearsBothSelectors) {
    const char* panel = GetParam().panel;
    const std::string p = panel;
    if (GetParam().destinationFirst) {
        destination(panel, "2");
        // take() hands over the commands sent since the last call, so each expectation covers just
        // the steps between two calls.
        EXPECT_THAT(take(), IsEmpty());
        source(panel, "4");
    } else {
        source(panel, "4");
        EXPECT_THAT(take(), IsEmpty());
        destination(panel, "2");
    }
    // The command carries the source number and is addressed to the destination control;
    // destination 2 does not appear in it. The order matters: route first, then the 250 ms timer
    // start.
    EXPECT_THAT(take(), ElementsAre("TP 'take=4' '" + p + "' 'DestBtn'", "ET " + p + " 250"));

    // The tick is delivered by hand, so the test does not wait. The timer id is the panel id read
    // as a number.
    script->timer(std::stoi(p));
    // An ET without an interval stops the timer before the selectors are cleared. The two controls
    // take different texts, index=0 and selected=0.
    EXPECT_THAT(take(), ElementsAre("ET " + p, "TP 'index=0' '" + p + "' 'SourceBtn'",
                                    "TP 'selected=0' '" + p + "' 'DestBtn'"));
    EXPECT_FALSE(record(panel).sourceChosen);
    EXPECT_FALSE(record(panel).destinationChosen);
    // The tick resets the two flags but leaves the source number stored, so the flags alone tell
    // whether a pair is complete.
    EXPECT_EQ(record(panel).selectedSource, 4);

    // Back to empty: one report alone routes nothing.
    source(panel, "5");
    // Had the destination flag survived the tick, this source would have sent take=5.
    EXPECT_THAT(take(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothPanelsBothOrders, AutoTakePanelTest,
                         ::testing::Values(AutoTakeCase{"6", false}, AutoTakeCase{"6", true},
                                           AutoTakeCase{"7", false}, AutoTakeCase{"7", true}));

using AutoTakeRoutedTest = KavrinTest;

// Once both are picked, every report of either selector routes again with the
// source reported last, whatever its number.
TEST_F(AutoTakeRoutedTest, EveryFurtherReportRoutesAgainAndRestartsTheTimer) {
    script->button("6", "SourceBtn", "index=4");
    script->button("6", "DestBtn", "index=2");
    // Drops the first route's commands so that the checks below see the repeats alone.
    take();

    script->button("6", "SourceBtn", "index=9");
    EXPECT_THAT(take(), ElementsAre("TP 'take=9' '6' 'DestBtn'", "ET 6 250"));
    // Zero sets no flag, but both are already set from 4 and 2, so it is stored as the source and
    // routed.
    script->button("6", "SourceBtn", "index=0");
    EXPECT_THAT(take(), ElementsAre("TP 'take=0' '6' 'DestBtn'", "ET 6 250"));
    // A negative destination does not withdraw the earlier pick; the route goes out again with the
    // stored source, 0.
    script->button("6", "DestBtn", "index=-1");
    EXPECT_THAT(take(), ElementsAre("TP 'take=0' '6' 'DestBtn'", "ET 6 250"));
    script->button("6", "DestBtn", "index=7");
    EXPECT_THAT(take(), ElementsAre("TP 'take=0' '6' 'DestBtn'", "ET 6 250"));
}

struct NoPick {
    const char* control;
    const char* event;
    friend void PrintTo(const NoPick& c, std::ostream* out) { *out << c.control << " " << c.event; }
};

class AutoTakeNoPickTest : public KavrinTest, public ::testing::WithParamInterface<NoPick> {};

// A number of 0 or below, or no number at all, sets no flag; the other half
// of the pair then still routes nothing.
TEST_P(AutoTakeNoPickTest, ChangesNoFlag) {
    // The opposite control reports a valid 3 first, so exactly one flag is set beforehand. For the
    // row "SourceBtn index=0", DestBtn gets the 3, and the checks expect destinationChosen true
    // and sourceChosen false.
    const bool isSource = std::string(GetParam().control) == "SourceBtn";
    script->button("7", isSource ? "DestBtn" : "SourceBtn", "index=3");
    script->button("7", GetParam().control, GetParam().event);
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_EQ(kavrin().palRouter.selection.sourceChosen, !isSource);
    EXPECT_EQ(kavrin().palRouter.selection.destinationChosen, isSource);
}

// "pressed" has no index part at all, and "x5" shows that a digit after a letter is not picked out
// as 5.
INSTANTIATE_TEST_SUITE_P(Values, AutoTakeNoPickTest,
                         ::testing::Values(NoPick{"SourceBtn", "index=0"}, NoPick{"SourceBtn", "index=-4"},
                                           NoPick{"SourceBtn", "index=abc"}, NoPick{"SourceBtn", "pressed"},
                                           NoPick{"DestBtn", "index=0"}, NoPick{"DestBtn", "index=-2"},
                                           NoPick{"DestBtn", "index=x5"}));

// The 4 sets the source flag, then the 0 replaces the number without clearing the flag, so
// destination 1 completes the pair and sends take=0.
TEST_F(AutoTakeRoutedTest, ASourceOfZeroIsStillTheSourceTakenOnceADestinationCompletesAPair) {
    script->button("6", "SourceBtn", "index=4");
    script->button("6", "SourceBtn", "index=0");
    script->button("6", "DestBtn", "index=1");
    EXPECT_THAT(take(), ElementsAre("TP 'take=0' '6' 'DestBtn'", "ET 6 250"));
}

TEST_F(AutoTakeRoutedTest, OtherControlsDoNothing) {
    // "sourcebtn" is in the list because control names are matched with their case.
    for (const char* control : {"Take", "Undo", "Cancel", "SrcGrp", "sourcebtn"}) {
        script->button("6", control, "index=3");
        script->button("7", control, "index=3");
    }
    EXPECT_THAT(take(), IsEmpty());
    // A destination alone stays silent only if none of the controls above was counted as a source
    // on panel 6.
    script->button("6", "DestBtn", "index=2");
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(AutoTakeRoutedTest, ATickWithNothingPickedStillStopsAndClears) {
    script->timer(7);
    EXPECT_THAT(take(), ElementsAre("ET 7", "TP 'index=0' '7' 'SourceBtn'", "TP 'selected=0' '7' 'DestBtn'"));
}

TEST_F(AutoTakeRoutedTest, ThePanelsKeepTheirOwnRecordsAndTimers) {
    script->button("6", "SourceBtn", "index=4");
    script->button("7", "DestBtn", "index=2");
    // A source on one panel and a destination on the other do not form a pair.
    EXPECT_THAT(take(), IsEmpty());

    script->button("6", "DestBtn", "index=3");
    EXPECT_THAT(take(), ElementsAre("TP 'take=4' '6' 'DestBtn'", "ET 6 250"));

    // Panel 7's tick clears panel 7 only; panel 6 stays routed.
    script->timer(7);
    EXPECT_THAT(take(), ElementsAre("ET 7", "TP 'index=0' '7' 'SourceBtn'", "TP 'selected=0' '7' 'DestBtn'"));
    EXPECT_TRUE(kavrin().cameraStatus.selection.sourceChosen);
    EXPECT_TRUE(kavrin().cameraStatus.selection.destinationChosen);
    // Panel 6 has had no tick, so its flags still stand and a new source routes at once.
    script->button("6", "SourceBtn", "index=8");
    EXPECT_THAT(take(), ElementsAre("TP 'take=8' '6' 'DestBtn'", "ET 6 250"));

    // Panel 7 starts again from empty, with its own source.
    script->button("7", "SourceBtn", "index=5");
    EXPECT_THAT(take(), IsEmpty());
    script->button("7", "DestBtn", "index=1");
    EXPECT_THAT(take(), ElementsAre("TP 'take=5' '7' 'DestBtn'", "ET 7 250"));
    // Panel 7's source 5 has not overwritten the 8 held by panel 6.
    EXPECT_EQ(kavrin().cameraStatus.selection.selectedSource, 8);
}

}  // namespace
