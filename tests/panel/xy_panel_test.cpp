// The video and audio X-Y panels, driven through the recording host. Each
// behaviour runs on both panels; the expected commands are written with %p
// for the panel id and %d for the panel's router.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "panel/kavrin_fixture.h"

namespace {

// Drives the video and audio X-Y panels with button events, router reports, name answers and timer
// ticks, and compares the commands the recording host collected with an expected list. An XYCase
// says which panel a parameterised test runs on: its id, its router and the Kavrin member that
// holds its state. The fixture's helpers send the input, on() turns a command pattern into that
// panel's own text, and take() hands over what was recorded since it was last called. Tests
// therefore call take() to throw away commands they do not want in the next comparison. A last
// test runs both panels side by side to show that audio input leaves video alone.
struct XYCase {
    const char* name;
    const char* panel;
    int32_t router;
    XYPanel Kavrin::*xy;
};

// The panel id is text because button events and commands carry it that way; tick() converts it to
// the timer's number. The name ends up in the test's name.
const XYCase videoCase{"video", "3", studio::ctaSdi, &Kavrin::videoXY};
const XYCase audioCase{"audio", "4", studio::ctaAudio, &Kavrin::audioXY};

// GoogleTest finds this by the argument's type and prints "video" or "audio" in a failure instead
// of the bytes of the struct.
void PrintTo(const XYCase& panel, std::ostream* out) { *out << panel.name; }

// Compares six fields. A field added to RouteSelection has to be added here too, or the tests that
// compare a selection before and after will not notice it changing.
bool operator==(const RouteSelection& a, const RouteSelection& b) {
    return a.selectedSource == b.selectedSource && a.selectedDestination == b.selectedDestination &&
           a.currentSource == b.currentSource && a.sourceChosen == b.sourceChosen &&
           a.destinationChosen == b.destinationChosen && a.undoAvailable == b.undoAvailable;
}

// One name change to send: a database (0 for sources, 1 for destinations) and the entry in it,
// with the text field expected to show the new name.
struct DatabaseCase {
    const char* name;
    int32_t database;
    int32_t entry;
    const char* display;  // null: no rule holds
};

// Fixture for the tests that run once per panel. The panel's state is reached through the member
// pointer in the parameter, so a test body never names videoXY or audioXY.
class XYPanelTest : public KavrinTest, public ::testing::WithParamInterface<XYCase> {
protected:
    const XYCase& panel = GetParam();

    // The commands with %p and %d filled in.
    std::vector<std::string> on(std::initializer_list<std::string> commands) const {
        std::vector<std::string> filled;
        // Taken by value because the markers are replaced in place and an initializer list's
        // elements are const.
        for (std::string command : commands) {
            // Searches from the start again after each replacement until no marker is left, so the
            // text put in must not itself contain the marker. On the video panel "ET %p 500"
            // becomes "ET 3 500".
            for (std::size_t at; (at = command.find("%p")) != std::string::npos;)
                command.replace(at, 2, panel.panel);
            for (std::size_t at; (at = command.find("%d")) != std::string::npos;)
                command.replace(at, 2, std::to_string(panel.router));
            filled.push_back(command);
        }
        return filled;
    }

    void press(const char* control, const std::string& event) { script->button(panel.panel, control, event); }
    // The router says that source now feeds destination. The name is the text that came with the
    // report, separate from the answers set up with name().
    void report(int32_t destination, int32_t source, const std::string& name = "") {
        script->revertive(panel.router, destination, source, name);
    }
    // The timer has the same number as the panel, so one tick is timer 3 for video and timer 4 for
    // audio.
    void tick() { script->timer(std::stoi(panel.panel)); }
    // Prepares the answer to a later "RN" query and sends nothing to the panel. An entry left
    // without an answer reads as the empty text, which is why many expectations hold 'text='.
    void name(int32_t database, int32_t entry, const std::string& text) {
        host.answerName(panel.router, database, entry, text);
    }

    // A database change of the panel's router whose new text is "New".
    RevertiveNotice& changeNotice(const DatabaseCase& change) {
        // The record ends in text of varying length, so it is built in a byte buffer sized for
        // "New". Buffer and notice are members because the returned reference has to outlive this
        // call.
        record_.assign(RevertiveRecord::sizeFor("New"), 0);
        auto* record = reinterpret_cast<RevertiveRecord*>(record_.data());
        record->device = panel.router;
        record->database = change.database;
        record->index = change.entry;
        // Four bytes: the three letters and the terminating null.
        std::memcpy(record->info, "New", 4);
        // Replaces the notice of an earlier call, so a reference returned before is no longer
        // valid after this.
        return notice_.emplace(*record);
    }
    // Calls the panel's handler directly to get at its result: true when a display took the new
    // name, false when the change passes on.
    bool nameChange(const DatabaseCase& change) {
        return (kavrin().*panel.xy).onDatabase(changeNotice(change));
    }

    // The member pointer selects videoXY or audioXY in the Kavrin under test, and the reference
    // gives the live state, not a snapshot.
    RouteSelection& selection() { return (kavrin().*panel.xy).selection; }
    RouterTable<150>& crosspoints() { return (kavrin().*panel.xy).crosspoints; }
    TakeArming& takeArming() { return (kavrin().*panel.xy).take; }

private:
    std::vector<char> record_;
    std::optional<RevertiveNotice> notice_;

protected:
    // Destination 5 (with source 12 on it) and source 7 chosen, Take armed.
    void armRouteOf7To5() {
        // Reported before destination 5 is chosen, so that the crosspoint table already holds 12
        // when the choice looks up the current source.
        report(5, 12, "Cam 12");
        press("DestBtn", "index=5");
        press("SourceBtn", "index=7");
        // Drops the commands of the setup, so that a test starts with an empty recording.
        take();
    }
};

TEST_P(XYPanelTest, ChoiceShowsBothSourcesAndTakeAndUndoRoute) {
    name(1, 5, "Studio 5");
    name(0, 12, "Cam 12");
    name(0, 7, "VT 7");
    report(5, 12, "Cam 12");
    // With no destination chosen the report only fills the table; nothing is drawn.
    EXPECT_EQ(take(), on({}));

    press("DestBtn", "index=5");
    // The destination's name is asked from database 1. The current source, 12, comes from the
    // table filled by the report, and its name is then asked from database 0.
    EXPECT_EQ(take(), on({
                          "RN %d 1 5",
                          "TP 'text=5' '%p' 'DestID'",
                          "TP 'text=Studio 5' '%p' 'DestName'",
                          "TP 'text=12' '%p' 'CurSrcID'",
                          "RN %d 0 12",
                          "TP 'text=Cam 12' '%p' 'CurSrcName'",
                      }));
    // One choice is not enough to arm Take; it needs a source and a destination.
    EXPECT_FALSE(takeArming().takeArmed);

    press("SourceBtn", "index=7");
    // The second choice arms first and shows the new source afterwards. Tests that look only at
    // arming rely on these three commands leading the list.
    EXPECT_EQ(take(), on({
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CE '%p' 'Take'",
                          "ET %p 500",
                          "RN %d 0 7",
                          "TP 'text=7' '%p' 'NewSrcID'",
                          "TP 'text=VT 7' '%p' 'NewSrcName'",
                      }));
    EXPECT_TRUE(takeArming().takeArmed);

    press("Take", "button.001=pressed");
    // The flash timer is stopped and Take disabled before the route goes out, which makes "RC" the
    // fourth command, index 3. It names the source first: 7 to destination 5. The fields are
    // cleared after that, and Undo is enabled last.
    EXPECT_EQ(take(), on({
                          "ET %p",
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CD '%p' 'Take'",
                          "RC %d 7 5 ',' 0",
                          "TP 'index=0' '%p' 'SourceBtn'",
                          "TP 'index=0' '%p' 'DestBtn'",
                          "TP 'text=---' '%p' 'DestID'",
                          "TP 'text=---' '%p' 'DestName'",
                          "TP 'text=---' '%p' 'CurSrcID'",
                          "TP 'text=---' '%p' 'CurSrcName'",
                          "TP 'text=---' '%p' 'NewSrcID'",
                          "TP 'text=---' '%p' 'NewSrcName'",
                          "CE '%p' 'Undo'",
                      }));

    press("Undo", "button.001=pressed");
    // Undo routes 12, the source that was on destination 5 before the Take, and uses itself up.
    EXPECT_EQ(take(), on({"RC %d 12 5 ',' 0", "CD '%p' 'Undo'"}));
    press("Undo", "button.001=pressed");
    // A second press has nothing left to put back: no "RC", only the button being disabled again.
    EXPECT_EQ(take(), on({"CD '%p' 'Undo'"}));
    EXPECT_TRUE(host.violations().empty());
}

TEST_P(XYPanelTest, UnreportedDestinationShowsSourceZeroAndUndoRoutesNothing) {
    press("DestBtn", "index=9");
    // No report has filled entry 9, so the table gives 0. That is displayed and its name queried
    // like any other source number.
    EXPECT_EQ(take(), on({
                          "RN %d 1 9",
                          "TP 'text=9' '%p' 'DestID'",
                          "TP 'text=' '%p' 'DestName'",
                          "TP 'text=0' '%p' 'CurSrcID'",
                          "RN %d 0 0",
                          "TP 'text=' '%p' 'CurSrcName'",
                      }));
    press("SourceBtn", "index=2");
    press("Take", "button.001=pressed");
    take();
    press("Undo", "button.001=pressed");
    // The source before the Take was 0, which counts as not known, so Undo sends no route. It is
    // still given up.
    EXPECT_EQ(take(), on({"CD '%p' 'Undo'"}));
    EXPECT_FALSE(selection().undoAvailable);
}

TEST_P(XYPanelTest, RevertivesFollowTheChosenDestinationOnlyUntilTheTake) {
    press("DestBtn", "index=5");
    take();
    report(5, 12, "Cam 12");
    // No "RN" here: the name shown is the one that came with the report.
    EXPECT_EQ(take(), on({"TP 'text=12' '%p' 'CurSrcID'", "TP 'text=Cam 12' '%p' 'CurSrcName'"}));
    report(6, 3, "Cam 3");
    // Destination 6 is not the chosen one, so its report changes no display. The end of the test
    // shows that it was stored all the same.
    EXPECT_EQ(take(), on({}));

    press("SourceBtn", "index=7");
    press("Take", "button.001=pressed");
    take();
    // This is the router confirming the Take. If it still changed the current source, Undo would
    // route 7 to destination 5 again instead of 12.
    report(5, 7, "VT 7");
    EXPECT_EQ(take(), on({}));
    EXPECT_EQ(selection().currentSource, 12);
    press("Undo", "button.001=pressed");
    EXPECT_EQ(take(), on({"RC %d 12 5 ',' 0", "CD '%p' 'Undo'"}));

    // The report for the other destination went into the table.
    name(0, 3, "Cam 3");
    press("DestBtn", "index=6");
    const std::vector<std::string> shown = take();
    // Looks the commands up by content, since only the current source's fields matter here and not
    // their place in the list.
    EXPECT_NE(std::find(shown.begin(), shown.end(), on({"TP 'text=3' '%p' 'CurSrcID'"})[0]), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), on({"TP 'text=Cam 3' '%p' 'CurSrcName'"})[0]),
              shown.end());
}

TEST_P(XYPanelTest, FurtherChoiceWhileArmedRestartsTheFlash) {
    armRouteOf7To5();
    // Seven ticks into the flash, so that a restarted count can be told from one that runs on.
    for (int n = 0; n < 7; ++n) tick();
    take();
    press("SourceBtn", "index=8");
    EXPECT_EQ(take(), on({
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CE '%p' 'Take'",
                          "ET %p 500",
                          "RN %d 0 8",
                          "TP 'text=8' '%p' 'NewSrcID'",
                          "TP 'text=' '%p' 'NewSrcName'",
                      }));
    // A flash lasts 20 ticks. Had the count gone on from 7, it would have run out at the 13th of
    // these; after a restart 19 ticks still leave Take armed.
    for (int n = 0; n < 19; ++n) tick();
    EXPECT_TRUE(takeArming().takeArmed);
    // Clears what the 19 ticks recorded, so the next list belongs to the 20th alone.
    take();
    tick();
    // The last tick still sends its own button state, then stops the timer and disables Take.
    EXPECT_EQ(take(), on({
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "ET %p",
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CD '%p' 'Take'",
                      }));

    // The flash ran out but both stay chosen: the next choice arms again.
    press("DestBtn", "index=6");
    const std::vector<std::string> rearmed = take();
    ASSERT_GE(rearmed.size(), 3u);
    // Just the three arming commands are compared; what a destination choice shows after them is
    // covered by other tests.
    EXPECT_EQ(std::vector<std::string>(rearmed.begin(), rearmed.begin() + 3),
              on({"TP 'statesheet=ZK_TakeLow' '%p' 'Take'", "CE '%p' 'Take'", "ET %p 500"}));
}

TEST_P(XYPanelTest, SourcePageChangeDisarmsAndKeepsTheDestination) {
    press("SrcGrp", "button.002=2");
    // Nothing is armed yet, so only the page is switched and the button's index reset, without any
    // timer or Take command.
    EXPECT_EQ(take(), on({"TP 'page=2' '%p' 'SourceBtn'", "TP 'index=0' '%p' 'SourceBtn'"}));

    armRouteOf7To5();
    press("SrcGrp", "button.003=3");
    // The same event with Take armed adds the three disarming commands after the page change.
    EXPECT_EQ(take(), on({
                          "TP 'page=3' '%p' 'SourceBtn'",
                          "TP 'index=0' '%p' 'SourceBtn'",
                          "ET %p",
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CD '%p' 'Take'",
                      }));
    // Only the flag is dropped. The number 7 stays in selectedSource, so the flag and not the
    // number says whether a source is chosen.
    EXPECT_FALSE(selection().sourceChosen);
    EXPECT_TRUE(selection().destinationChosen);
    EXPECT_EQ(selection().selectedSource, 7);

    // Destination 5 is still chosen, so a single source from the new page is enough to arm again.
    press("SourceBtn", "index=40");
    EXPECT_EQ(take(), on({
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CE '%p' 'Take'",
                          "ET %p 500",
                          "RN %d 0 40",
                          "TP 'text=40' '%p' 'NewSrcID'",
                          "TP 'text=' '%p' 'NewSrcName'",
                      }));
}

TEST_P(XYPanelTest, DestinationPageChangeDisarmsAndKeepsTheSource) {
    press("DestGrp", "button.002=2");
    // The destination buttons are reset with 'index = 0', spaces included, while the source
    // buttons get 'index=0'. The comparison is by exact text, so the two must not be made alike
    // here.
    EXPECT_EQ(take(), on({"TP 'page=2' '%p' 'DestBtn'", "TP 'index = 0' '%p' 'DestBtn'"}));

    armRouteOf7To5();
    press("DestGrp", "button.003=3");
    EXPECT_EQ(take(), on({
                          "TP 'page=3' '%p' 'DestBtn'",
                          "TP 'index = 0' '%p' 'DestBtn'",
                          "ET %p",
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CD '%p' 'Take'",
                      }));
    // The mirror of the source page: the source stays chosen, and of the destination only the flag
    // goes. Its number and the current source 12 keep their values.
    EXPECT_TRUE(selection().sourceChosen);
    EXPECT_FALSE(selection().destinationChosen);
    EXPECT_EQ(selection().selectedDestination, 5);
    EXPECT_EQ(selection().currentSource, 12);

    press("DestBtn", "index=6");
    const std::vector<std::string> rearmed = take();
    ASSERT_GE(rearmed.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rearmed.begin(), rearmed.begin() + 3),
              on({"TP 'statesheet=ZK_TakeLow' '%p' 'Take'", "CE '%p' 'Take'", "ET %p 500"}));
}

// After a Take every page change or choice gives up Undo, once.
TEST_P(XYPanelTest, UndoEndsOnceAtTheFirstPageChangeOrChoiceAfterTake) {
    // One event with the commands it gives directly after a Take and those it gives when repeated,
    // when Undo is already gone.
    struct Step {
        const char* control;
        const char* event;
        std::vector<std::string> first;  // after the Take
        std::vector<std::string> again;  // the same event once more
    };
    // The place of "CD" differs: a page change disables Undo after its own two commands, a choice
    // does so before anything is queried or shown. The steps share one panel, so their order
    // matters.
    const std::vector<Step> steps{
        {"SrcGrp", "button.002=2",
         on({"TP 'page=2' '%p' 'SourceBtn'", "TP 'index=0' '%p' 'SourceBtn'", "CD '%p' 'Undo'"}),
         on({"TP 'page=2' '%p' 'SourceBtn'", "TP 'index=0' '%p' 'SourceBtn'"})},
        {"DestGrp", "button.002=2",
         on({"TP 'page=2' '%p' 'DestBtn'", "TP 'index = 0' '%p' 'DestBtn'", "CD '%p' 'Undo'"}),
         on({"TP 'page=2' '%p' 'DestBtn'", "TP 'index = 0' '%p' 'DestBtn'"})},
        {"SourceBtn", "index=4",
         on({"CD '%p' 'Undo'", "RN %d 0 4", "TP 'text=4' '%p' 'NewSrcID'", "TP 'text=' '%p' 'NewSrcName'"}),
         on({"RN %d 0 4", "TP 'text=4' '%p' 'NewSrcID'", "TP 'text=' '%p' 'NewSrcName'"})},
        {"DestBtn", "index=4",
         on({"CD '%p' 'Undo'", "RN %d 1 4", "TP 'text=4' '%p' 'DestID'", "TP 'text=' '%p' 'DestName'",
             "TP 'text=0' '%p' 'CurSrcID'", "RN %d 0 0", "TP 'text=' '%p' 'CurSrcName'"}),
         on({"RN %d 1 4", "TP 'text=4' '%p' 'DestID'", "TP 'text=' '%p' 'DestName'",
             "TP 'text=0' '%p' 'CurSrcID'", "RN %d 0 0", "TP 'text=' '%p' 'CurSrcName'"})},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.control);
        // Take makes Undo available even with nothing chosen, as in the first step. It also clears
        // source 4 left by the third step; without that, the destination choice of the fourth
        // would arm and add commands to the list.
        press("Take", "button.001=pressed");
        take();
        press(step.control, step.event);
        EXPECT_EQ(take(), step.first);
        EXPECT_FALSE(selection().undoAvailable);
        // The first event already ended Undo, so the repeat must not send the disabling command
        // again.
        press(step.control, step.event);
        EXPECT_EQ(take(), step.again);
    }
}

TEST_P(XYPanelTest, ValuesShowAsTypedAndConvertToTheirNumber) {
    name(0, 7, "VT 7");
    name(1, 5, "Studio 5");
    // The query and the stored selection use the converted number 7, while the ID field keeps the
    // text "007".
    press("SourceBtn", "index=007");
    EXPECT_EQ(take(), on({"RN %d 0 7", "TP 'text=007' '%p' 'NewSrcID'", "TP 'text=VT 7' '%p' 'NewSrcName'"}));
    EXPECT_EQ(selection().selectedSource, 7);

    press("DestBtn", "index=005");
    const std::vector<std::string> shown = take();
    ASSERT_GE(shown.size(), 6u);
    // The source is already chosen, so three arming commands come first and the destination's own
    // start at index 3.
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 3, shown.begin() + 6),
              on({"RN %d 1 5", "TP 'text=005' '%p' 'DestID'", "TP 'text=Studio 5' '%p' 'DestName'"}));

    // A text that is no number counts as 0 and still shows as it came.
    press("SourceBtn", "index=abc");
    // The query asks for entry 0, the ID field shows "abc", and the choice counts: Take is armed
    // again from the start.
    EXPECT_EQ(take(), on({
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CE '%p' 'Take'",
                          "ET %p 500",
                          "RN %d 0 0",
                          "TP 'text=abc' '%p' 'NewSrcID'",
                          "TP 'text=' '%p' 'NewSrcName'",
                      }));
}

TEST_P(XYPanelTest, MinusOneSourceShowsDashesArmsAndIsRouted) {
    press("DestBtn", "index=5");
    take();
    press("SourceBtn", "index=-1");
    // No "RN" is sent for the text "-1": number and name both show dashes. It is a choice all the
    // same, so Take is armed.
    EXPECT_EQ(take(), on({
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CE '%p' 'Take'",
                          "ET %p 500",
                          "TP 'text=---' '%p' 'NewSrcID'",
                          "TP 'text=---' '%p' 'NewSrcName'",
                      }));
    EXPECT_TRUE(selection().sourceChosen);
    press("Take", "button.001=pressed");
    const std::vector<std::string> taken = take();
    ASSERT_GE(taken.size(), 4u);
    // Index 3, after the timer stop, the button state and the disable command. The -1 goes to the
    // router unchanged.
    EXPECT_EQ(taken[3], on({"RC %d -1 5 ',' 0"})[0]);
}

TEST_P(XYPanelTest, MinusOneDestinationShowsDashesArmsAndIsRouted) {
    press("SourceBtn", "index=7");
    take();
    press("DestBtn", "index=-1");
    // Both the destination's and the current source's fields show dashes, and nothing is queried
    // for either.
    EXPECT_EQ(take(), on({
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CE '%p' 'Take'",
                          "ET %p 500",
                          "TP 'text=---' '%p' 'DestID'",
                          "TP 'text=---' '%p' 'DestName'",
                          "TP 'text=---' '%p' 'CurSrcID'",
                          "TP 'text=---' '%p' 'CurSrcName'",
                      }));
    EXPECT_TRUE(selection().destinationChosen);
    EXPECT_EQ(selection().currentSource, 0);
    press("Take", "button.001=pressed");
    const std::vector<std::string> taken = take();
    ASSERT_GE(taken.size(), 4u);
    EXPECT_EQ(taken[3], on({"RC %d 7 -1 ',' 0"})[0]);
    press("Undo", "button.001=pressed");
    // The current source was set to 0 with the choice, so there is no earlier source for Undo to
    // route.
    EXPECT_EQ(take(), on({"CD '%p' 'Undo'"}));
}

// Only the text "-1" itself means no button: "-01" converts to -1 as well,
// but reads and shows like any other number.
TEST_P(XYPanelTest, OnlyTheExactTextMinusOneShowsDashes) {
    // Names for entry -1, so that a query really made with that number shows up as text instead of
    // dashes.
    name(0, -1, "Minus one");
    name(1, -1, "Nowhere");
    press("SourceBtn", "index=-01");
    EXPECT_EQ(take(),
              on({"RN %d 0 -1", "TP 'text=-01' '%p' 'NewSrcID'", "TP 'text=Minus one' '%p' 'NewSrcName'"}));
    EXPECT_EQ(selection().selectedSource, -1);
    press("DestBtn", "index=-01");
    // Destination -1 lies outside the crosspoint table, so the current source reads as 0 and is
    // shown as a number, not as dashes.
    EXPECT_EQ(take(), on({
                          "TP 'statesheet=ZK_TakeLow' '%p' 'Take'",
                          "CE '%p' 'Take'",
                          "ET %p 500",
                          "RN %d 1 -1",
                          "TP 'text=-01' '%p' 'DestID'",
                          "TP 'text=Nowhere' '%p' 'DestName'",
                          "TP 'text=0' '%p' 'CurSrcID'",
                          "RN %d 0 0",
                          "TP 'text=' '%p' 'CurSrcName'",
                      }));
    EXPECT_EQ(selection().selectedDestination, -1);
}

// Destinations the 150-entry table has no room for: nothing is stored or read
// there (no source known, 0), yet a report for the chosen one still shows and
// becomes the source Undo puts back.
TEST_P(XYPanelTest, DestinationsOutsideTheTableKeepTheRestOfTheHandling) {
    // The first index past the end, one further out, a negative one and the largest 32-bit value,
    // which would overflow if anything were added to it.
    for (const int32_t destination : {150, 200, -3, 2147483647}) {
        SCOPED_TRACE(destination);
        const std::string number = std::to_string(destination);
        // Comes before the choice, so it can only go to the table, and there it is dropped: the
        // choice below still shows source 0 and not 9.
        report(destination, 9, "Nine");
        EXPECT_EQ(take(), on({}));
        press("DestBtn", "index=" + number);
        EXPECT_EQ(take(), on({
                              "RN %d 1 " + number,
                              "TP 'text=" + number + "' '%p' 'DestID'",
                              "TP 'text=' '%p' 'DestName'",
                              "TP 'text=0' '%p' 'CurSrcID'",
                              "RN %d 0 0",
                              "TP 'text=' '%p' 'CurSrcName'",
                          }));
        // The same report with the destination chosen goes to the display and the selection
        // without needing the table, which is why Undo can route 9 below.
        report(destination, 9, "Nine");
        EXPECT_EQ(take(), on({"TP 'text=9' '%p' 'CurSrcID'", "TP 'text=Nine' '%p' 'CurSrcName'"}));
        press("SourceBtn", "index=7");
        press("Take", "button.001=pressed");
        take();
        press("Undo", "button.001=pressed");
        EXPECT_EQ(take(), on({"RC %d 9 " + number + " ',' 0", "CD '%p' 'Undo'"}));
    }
    // None of the reports for outside destinations ended up in some other entry.
    for (int32_t entry = 0; entry < 150; ++entry) EXPECT_EQ(crosspoints().entries[entry], 0) << entry;

    // The last entry there is room for is kept.
    report(149, 4, "Four");
    press("DestBtn", "index=149");
    const std::vector<std::string> shown = take();
    ASSERT_GE(shown.size(), 4u);
    // Index 3 follows the name query and the destination's two fields. Nothing is armed in front
    // of them because the last Take cleared the source.
    EXPECT_EQ(shown[3], on({"TP 'text=4' '%p' 'CurSrcID'"})[0]);
}

// Destination 5 chosen with source 12 on it, source 7 chosen.
TEST_P(XYPanelTest, NameChangeUpdatesTheDisplayShowingThatEntry) {
    // Database and entry must both match. Number 5 in the source database and 7 in the destination
    // database are in use on the panel, but as the other kind.
    const DatabaseCase cases[] = {
        {"destination name", 1, 5, "DestName"},
        {"current source name", 0, 12, "CurSrcName"},
        {"new source name", 0, 7, "NewSrcName"},
        {"source database, destination's number", 0, 5, nullptr},
        {"destination database, a source's number", 1, 7, nullptr},
        {"another database", 2, 5, nullptr},
    };
    armRouteOf7To5();
    for (const DatabaseCase& change : cases) {
        SCOPED_TRACE(change.name);
        // The result has to agree with the display: true exactly when a field was updated.
        EXPECT_EQ(nameChange(change), change.display != nullptr);
        if (change.display)
            EXPECT_EQ(take(), on({std::string("TP 'text=New' '%p' '") + change.display + "'"}));
        else
            EXPECT_EQ(take(), on({}));
    }

    // Through the host's message as well.
    script->database(panel.router, 1, 5, "Studio Five");
    EXPECT_EQ(take(), on({"TP 'text=Studio Five' '%p' 'DestName'"}));
}

TEST_P(XYPanelTest, NameChangeOfAnEntryBothCurrentAndNewUpdatesOnlyTheCurrentSource) {
    report(5, 7, "VT 7");
    press("DestBtn", "index=5");
    press("SourceBtn", "index=7");
    take();
    // Source 7 is both current and new, and the current source's rule is the one that wins, so
    // NewSrcName keeps its old text. The null display in this case is not looked at.
    EXPECT_TRUE(nameChange({"", 0, 7, nullptr}));
    EXPECT_EQ(take(), on({"TP 'text=New' '%p' 'CurSrcName'"}));
}

TEST_P(XYPanelTest, NameChangeWithNothingChosenUpdatesNothingAndPassesOn) {
    // Entry 0 is tried because unchosen fields may hold 0; that value alone must not count as
    // showing entry 0.
    const DatabaseCase cases[] = {{"", 1, 0, nullptr}, {"", 0, 0, nullptr}, {"", 1, 5, nullptr}};
    for (const DatabaseCase& change : cases) EXPECT_FALSE(nameChange(change));
    // After a Take nothing is chosen either.
    armRouteOf7To5();
    press("Take", "button.001=pressed");
    take();
    EXPECT_FALSE(nameChange({"", 1, 5, nullptr}));
    // The current source still holds 12 after a Take, so this passes on only because the
    // destination is no longer chosen.
    EXPECT_FALSE(nameChange({"", 0, 12, nullptr}));
    EXPECT_EQ(take(), on({}));
}

TEST_P(XYPanelTest, OtherControlsDoNothing) {
    armRouteOf7To5();
    const RouteSelection before = selection();
    // Control names are matched exactly: a different case or a trailing space makes another
    // control. The event would be a valid choice, so only the name can stop it.
    for (const char* control : {"Cancel", "take", "SourceBtn ", "Lvl_Vid", "Pkg_XY_Src", ""})
        press(control, "index=3");
    EXPECT_EQ(take(), on({}));
    EXPECT_TRUE(selection() == before);
    EXPECT_TRUE(takeArming().takeArmed);
}

// The generator's text becomes the end of each test's name, so it has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(BothPanels, XYPanelTest, ::testing::Values(videoCase, audioCase),
                         [](const ::testing::TestParamInfo<XYCase>& info) {
                             return std::string(info.param.name);
                         });

// Everything done on the audio panel leaves the video panel's controls,
// router, fields, table and timer alone.
TEST_F(KavrinTest, AudioPanelActsOnlyOnItsOwnThings) {
    // Puts the video panel into an armed state with a stored crosspoint, so that anything the
    // audio panel changed there would show.
    script->revertive(studio::ctaSdi, 5, 12, "Cam 12");
    script->button("3", "DestBtn", "index=5");
    script->button("3", "SourceBtn", "index=7");
    take();
    // Copies, not references, or the comparisons at the end would compare the live state with
    // itself.
    const RouteSelection video = kavrin().videoXY.selection;
    const RouterTable<150> videoTable = kavrin().videoXY.crosspoints;

    script->revertive(studio::ctaAudio, 5, 3, "Mic 3");
    script->revertive(studio::ctaAudio, 6, 4, "Mic 4");
    // Goes through the audio panel's choices, Take, Undo and both page changes, so that each kind
    // of handling has a chance to touch the wrong panel.
    for (const auto& [control, event] : std::vector<std::pair<const char*, const char*>>{
             {"DestBtn", "index=5"},
             {"SourceBtn", "index=8"},
             {"Take", "button.001=pressed"},
             {"Undo", "button.001=pressed"},
             {"SrcGrp", "button.002=2"},
             {"DestGrp", "button.002=2"},
             {"DestBtn", "index=-1"},
         })
        script->button("4", control, event);
    script->database(studio::ctaAudio, 1, 5, "Booth");
    // Twenty ticks are a whole flash. Were they counted for the video panel, its Take would no
    // longer be armed below.
    for (int tick = 0; tick < 20; ++tick) script->timer(4);

    for (const std::string& command : take()) {
        // Button commands carry the panel id in quotes, but "ET" carries it bare, so it needs its
        // own check. rfind with position 0 tests only the beginning of the command; 12 is the
        // video router's number.
        EXPECT_EQ(command.find("'3'"), std::string::npos) << command;
        EXPECT_NE(command.rfind("RC 12 ", 0), 0u) << command;
        EXPECT_NE(command.rfind("RN 12 ", 0), 0u) << command;
        EXPECT_NE(command.rfind("ET 3", 0), 0u) << command;
    }
    EXPECT_TRUE(kavrin().videoXY.selection == video);
    EXPECT_EQ(kavrin().videoXY.crosspoints.entries, videoTable.entries);
    EXPECT_TRUE(kavrin().videoXY.take.takeArmed);
    // The audio report for destination 6 did arrive, in the audio panel's own table.
    EXPECT_EQ(kavrin().audioXY.crosspoints.at(6), 4);

    // The video panel's Take still routes its own choice.
    script->button("3", "Take", "button.001=pressed");
    const std::vector<std::string> taken = take();
    ASSERT_GE(taken.size(), 4u);
    // Source 7 to destination 5, the video choice, although the audio panel chose source 8 for its
    // destination 5.
    EXPECT_EQ(taken[3], "RC 12 7 5 ',' 0");
}

}  // namespace
