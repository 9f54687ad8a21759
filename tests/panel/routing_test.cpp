// Event routing: buttons by panel id, revertives and database changes by
// device number in a fixed order, timer ticks by timer id.
#include <string>
#include <utility>
#include <vector>

#include "kavrin_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Commands = std::vector<std::string>;

// Instruments whose look-up gives another number than the studio's, so that
// two device fields can be made equal.
using Renumbering = std::vector<std::pair<const char*, int32_t>>;

class RoutingTest : public KavrinTest {
protected:
    RoutingTest() {
        throughLibrary = true;
        lineEntry = "1,2";  // line bases 1 and 2, so that one index lands in every table
    }

    void SetUp() override {}

    void startWith(const Renumbering& renumbering) {
        for (const auto& [name, device] : renumbering)
            host.answerCommand(std::string("SD '") + name + "'", std::to_string(device));
        start();
    }
};

// Which selection record holds a chosen source, by panel.
std::vector<int32_t> panelsWithSource(Kavrin& k, int32_t source) {
    const std::vector<std::pair<int32_t, int32_t>> sources{
        {2, k.packager.selection.selectedSource},     {3, k.videoXY.selection.selectedSource},
        {4, k.audioXY.selection.selectedSource},      {5, k.timecode.selection.selectedSource},
        {6, k.cameraStatus.selection.selectedSource}, {7, k.palRouter.selection.selectedSource},
        {8, k.line.selection.selectedSource},
    };
    std::vector<int32_t> panels;
    for (const auto& [panel, selected] : sources)
        if (selected == source) panels.push_back(panel);
    return panels;
}

struct ButtonCase {
    const char* panel;    // panel id text of the event
    const char* control;  // a source choice on the panel it should reach
    std::vector<int32_t> reached;
};

class ButtonRoutingTest : public RoutingTest, public ::testing::WithParamInterface<ButtonCase> {};

// An id outside the table changes nothing and sends nothing.
TEST_P(ButtonRoutingTest, ReachesThePanelOfItsIdOnly) {
    start();
    script->button(GetParam().panel, GetParam().control, "index=5");
    EXPECT_THAT(panelsWithSource(kavrin(), 5), ElementsAreArray(GetParam().reached));
    if (GetParam().reached.empty()) {
        EXPECT_THAT(take(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    PanelIds, ButtonRoutingTest,
    ::testing::Values(ButtonCase{"2", "Pkg_XY_Src", {2}}, ButtonCase{"3", "SourceBtn", {3}},
                      ButtonCase{"4", "SourceBtn", {4}}, ButtonCase{"5", "SourceBtn", {5}},
                      ButtonCase{"6", "SourceBtn", {6}}, ButtonCase{"7", "SourceBtn", {7}},
                      ButtonCase{"8", "SourceBtn", {8}},
                      // The id is read as an integer: leading zeros and blanks do not matter.
                      ButtonCase{"03", "SourceBtn", {3}}, ButtonCase{" 4", "SourceBtn", {4}},
                      ButtonCase{"1", "SourceBtn", {}}, ButtonCase{"0", "SourceBtn", {}},
                      ButtonCase{"9", "SourceBtn", {}}, ButtonCase{"49", "SourceBtn", {}},
                      ButtonCase{"51", "SourceBtn", {}}, ButtonCase{"-3", "SourceBtn", {}},
                      ButtonCase{"x", "SourceBtn", {}}, ButtonCase{"", "SourceBtn", {}},
                      // Nothing but panel 50 reaches the switcher strip.
                      ButtonCase{"1", "Pnl_3", {}}, ButtonCase{"9", "Pnl_3", {}}));

TEST_F(RoutingTest, SwitcherEventsGoToTheStripWhateverTheEvent) {
    start();
    script->button("50", "Pnl_4", "button.001=pressed");
    EXPECT_THAT(take(),
                ElementsAre("PR '1'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_1'",
                            "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_4'", "PS '4' 'AudioXY.ulvo_ui'"));
    EXPECT_EQ(kavrin().currentPanel, 4);
    // Another kind of event, not a button word at all, selects just the same.
    script->button("50", "Pnl_6", "index=9");
    EXPECT_THAT(take(), ElementsAre("PR '4'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_4'",
                                    "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_6'",
                                    "PS '6' 'CameraStatus.ulvo_ui'"));
    EXPECT_EQ(kavrin().currentPanel, 6);
}

TEST_F(RoutingTest, AlarmButtonsReachThePanelsLikeAnyOther) {
    start();
    script->button("1", "AckAll", "button.001=released");
    script->button("1", "ActionAll", "alarm=2");
    EXPECT_THAT(take(), IsEmpty());
}

// The six tables that revertives feed, and which of them hold anything.
std::vector<std::string> tablesWithEntries(Kavrin& k) {
    const auto any = [](const auto& table) {
        for (const int32_t entry : table.entries)
            if (entry != 0) return true;
        return false;
    };
    std::vector<std::string> tables;
    if (any(k.packager.crosspoints)) tables.push_back("packager");
    if (any(k.videoXY.crosspoints)) tables.push_back("ctaSdi");
    if (any(k.audioXY.crosspoints)) tables.push_back("ctaAudio");
    if (any(k.timecode.crosspoints)) tables.push_back("ctaTimecode");
    if (any(k.line.video.tallies)) tables.push_back("carSdi");
    if (any(k.line.audio.tallies)) tables.push_back("carAudio");
    return tables;
}

struct RevertiveCase {
    const char* name;
    Renumbering renumbering;
    int32_t device;
    std::vector<std::string> tables;  // the one table fed, or none
};

class RevertiveRoutingTest : public RoutingTest, public ::testing::WithParamInterface<RevertiveCase> {};

TEST_P(RevertiveRoutingTest, FeedsTheFirstDeviceThatMatches) {
    startWith(GetParam().renumbering);
    script->revertive(GetParam().device, 5, 7, "Src 7");
    EXPECT_THAT(tablesWithEntries(kavrin()), ElementsAreArray(GetParam().tables));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RevertiveRoutingTest,
    ::testing::Values(
        RevertiveCase{"Packager", {}, studio::packager, {"packager"}},
        RevertiveCase{"CtaSdi", {}, studio::ctaSdi, {"ctaSdi"}},
        RevertiveCase{"CtaAudio", {}, studio::ctaAudio, {"ctaAudio"}},
        RevertiveCase{"CtaTimecode", {}, studio::ctaTimecode, {"ctaTimecode"}},
        RevertiveCase{"CarSdi", {}, studio::carSdi, {"carSdi"}},
        RevertiveCase{"CarAudio", {}, studio::carAudio, {"carAudio"}},
        RevertiveCase{"CarNames", {}, studio::carNames, {}},
        RevertiveCase{"CarXpts", {}, studio::carXpts, {}}, RevertiveCase{"Unknown", {}, 99, {}},
        RevertiveCase{"AudioLikeSdi", {{"CTA Audio Router", studio::ctaSdi}}, studio::ctaSdi, {"ctaSdi"}},
        RevertiveCase{"CarSdiLikeTimecode",
                      {{"CAR SDI Router", studio::ctaTimecode}},
                      studio::ctaTimecode,
                      {"ctaTimecode"}},
        RevertiveCase{
            "CarAudioLikeCarSdi", {{"CAR Audio Router", studio::carSdi}}, studio::carSdi, {"carSdi"}},
        RevertiveCase{"PackagerLikeCarAudio",
                      {{"CTA ULVO Packager", studio::carAudio}},
                      studio::carAudio,
                      {"packager"}},
        // Every look-up failed: all devices are 0, and the packager comes first.
        RevertiveCase{"AllZero",
                      {{"CTA ULVO Packager", 0},
                       {"CTA SDI Router", 0},
                       {"CTA Audio Router", 0},
                       {"CTA Timecode Router", 0},
                       {"CAR SDI Router", 0},
                       {"CAR Audio Router", 0}},
                      0,
                      {"packager"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Database changes reach the CTA X-Y panels first; a change they show nowhere
// goes on to the CAR tallies, for the source names (database 0) only.
class DatabaseRoutingTest : public RoutingTest {
protected:
    // Chooses destination 3 on X-Y panel `panel`, on which the router has
    // reported nothing: its present source is 0.
    void chooseDestination(const char* panel) {
        script->button(panel, "DestBtn", "index=3");
        take();
    }
};

TEST_F(DatabaseRoutingTest, VideoPanelShowsItsOwnNames) {
    start();
    chooseDestination("3");
    script->database(studio::ctaSdi, 1, 3, "Studio 3");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Studio 3' '3' 'DestName'"));
}

TEST_F(DatabaseRoutingTest, ChangeShownNowhereEndsThere) {
    start();
    script->database(studio::ctaSdi, 1, 3, "Studio 3");
    script->database(studio::ctaAudio, 0, 0, "Mic 0");
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(DatabaseRoutingTest, SourceNamesReachTheLineTallies) {
    start();
    script->revertive(studio::carSdi, 1, 9, "Pkg 9");
    script->revertive(studio::carAudio, 4, 9, "Pkg 9");
    take();
    script->database(studio::carSdi, 0, 9, "Van 9");
    script->database(studio::carAudio, 0, 9, "Van 9");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Van 9' '8' 'VidTally_1'", "TP 'text=Van 9' '8' 'AudTally_3'"));
}

TEST_F(DatabaseRoutingTest, DestinationNamesDoNotReachTheLineTallies) {
    start();
    script->revertive(studio::carSdi, 1, 9, "Pkg 9");
    take();
    script->database(studio::carSdi, 1, 9, "Van 9");
    script->database(studio::carAudio, 1, 0, "Van 0");
    EXPECT_THAT(take(), IsEmpty());
}

TEST_F(DatabaseRoutingTest, OtherDevicesAreIgnored) {
    start();
    // Source 0 is on every line destination, so a change for source 0 that
    // reached the tallies would rewrite them.
    for (const int32_t device :
         {studio::packager, studio::ctaTimecode, studio::carNames, studio::carXpts, 99})
        script->database(device, 0, 0, "Zero");
    EXPECT_THAT(take(), IsEmpty());
}

// The CAR SDI router has the CTA SDI router's number.
class SharedSdiNumberTest : public DatabaseRoutingTest {
protected:
    void SetUp() override { startWith({{"CAR SDI Router", studio::ctaSdi}}); }
};

TEST_F(SharedSdiNumberTest, ChangeTheVideoPanelDoesNotShowGoesOnToTheTallies) {
    // No revertive has reached the tallies (the video panel takes them), so
    // all eight show source 0.
    script->database(studio::ctaSdi, 0, 0, "Zero");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Zero' '8' 'VidTally_1'", "TP 'text=Zero' '8' 'VidTally_2'",
                                    "TP 'text=Zero' '8' 'VidTally_3'", "TP 'text=Zero' '8' 'VidTally_4'",
                                    "TP 'text=Zero' '8' 'VidTally_5'", "TP 'text=Zero' '8' 'VidTally_6'",
                                    "TP 'text=Zero' '8' 'VidTally_7'", "TP 'text=Zero' '8' 'VidTally_8'"));
}

TEST_F(SharedSdiNumberTest, ChangeTheVideoPanelShowsStopsThere) {
    chooseDestination("3");
    script->database(studio::ctaSdi, 0, 0, "Zero");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Zero' '3' 'CurSrcName'"));
}

TEST_F(SharedSdiNumberTest, DestinationNamesStopBeforeTheTallies) {
    script->database(studio::ctaSdi, 1, 0, "Zero");
    EXPECT_THAT(take(), IsEmpty());
}

// The two CTA X-Y routers share a number: the audio panel gets what the video
// panel does not show.
TEST_F(DatabaseRoutingTest, AudioPanelGetsWhatTheVideoPanelPassesOn) {
    startWith({{"CTA Audio Router", studio::ctaSdi}});
    chooseDestination("4");
    script->database(studio::ctaSdi, 0, 0, "Zero");
    EXPECT_THAT(take(), ElementsAre("TP 'text=Zero' '4' 'CurSrcName'"));
}

struct TimerCase {
    int32_t id;
    Commands commands;
};

class TimerRoutingTest : public RoutingTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerRoutingTest, TicksReachTheirOwner) {
    start();
    for (const int32_t panel : routingPanels) kavrin().armTake(panel);
    take();
    script->timer(GetParam().id);
    EXPECT_THAT(take(), ElementsAreArray(GetParam().commands));
}

INSTANTIATE_TEST_SUITE_P(
    Ids, TimerRoutingTest,
    ::testing::Values(
        // The flash ticks of the routing panels, all five armed.
        TimerCase{2, {"TP 'statesheet=ZK_TakeHigh' '2' 'Take'"}},
        TimerCase{3, {"TP 'statesheet=ZK_TakeHigh' '3' 'Take'"}},
        TimerCase{4, {"TP 'statesheet=ZK_TakeHigh' '4' 'Take'"}},
        TimerCase{5, {"TP 'statesheet=ZK_TakeHigh' '5' 'Take'"}},
        TimerCase{8, {"TP 'statesheet=ZK_TakeHigh' '8' 'Take'"}},
        TimerCase{6, {"ET 6", "TP 'index=0' '6' 'SourceBtn'", "TP 'selected=0' '6' 'DestBtn'"}},
        TimerCase{7, {"ET 7", "TP 'index=0' '7' 'SourceBtn'", "TP 'selected=0' '7' 'DestBtn'"}},
        // Anyone else's timer is stopped, and nothing else happens.
        TimerCase{1, {"ET 1"}}, TimerCase{9, {"ET 9"}}, TimerCase{0, {"ET 0"}}, TimerCase{50, {"ET 50"}},
        TimerCase{-1, {"ET -1"}}));

TEST_F(RoutingTest, ArmedTakeTicksOnItsOwnPanelOnly) {
    start();
    kavrin().armTake(8);
    take();
    script->timer(8);
    script->timer(8);
    EXPECT_THAT(take(), ElementsAre("TP 'statesheet=ZK_TakeHigh' '8' 'Take'",
                                    "TP 'statesheet=ZK_TakeLow' '8' 'Take'"));
    EXPECT_EQ(kavrin().line.take.flashCount, 18);
    EXPECT_EQ(kavrin().videoXY.take.flashCount, 0);
}

}  // namespace
