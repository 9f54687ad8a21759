// Hostile and out-of-range input through the real script: every number, text
// and record that a host, a router or a configuration file can get wrong,
// each row with what the script sends and what it keeps. The numbers and
// texts that the system leaves to us follow the decisions of our design
// page; everything else the handlers do goes on as the panels specify.
//
// The studio is the fixture's: devices 11 to 18, the line at entry 40
// ("121,57"), database sizes 16, 8, 8 and 4.
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "kavrin_fixture.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Commands = std::vector<std::string>;

// What a row's steps work with.
struct Stage {
    ScriptUnderTest& script;
    RecordingHost& host;
    Kavrin& kavrin;
};

struct BadInput {
    const char* name;
    void (*prepare)(Stage&);      // brings the panel to where the input hurts; may be null
    void (*deliver)(Stage&);      // the hostile input
    Commands sent;                // exactly what the input makes the script send
    void (*kept)(const Kavrin&);  // what must hold of the stored state afterwards; may be null
};

void PrintTo(const BadInput& row, std::ostream* out) { *out << row.name; }

class BadInputTest : public KavrinTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, SendsAndKeepsWhatIsDefined) {
    const BadInput& row = GetParam();
    Stage studio{*script, host, kavrin()};
    if (row.prepare) row.prepare(studio);
    take();
    row.deliver(studio);
    EXPECT_THAT(take(), ElementsAreArray(row.sent));
    EXPECT_THAT(host.violations(), IsEmpty());
    if (row.kept) row.kept(kavrin());
}

// A text the script never handed out, somewhere in the host's memory.
char notAReply[] = "not a reply";

bool allZero(const auto& table) {
    for (const int32_t entry : table.entries)
        if (entry != 0) return false;
    return true;
}

// A button record whose event has null command and value pointers.
void hollowEvent(Stage& s, const char* panel, const char* control) {
    EventText event;
    event.command = event.value = nullptr;
    ButtonRecord record{{0, 0}, panel, control, &event};
    s.script.raw(&record, ulvo_button);
}

// The line panel's package 5 on line destination 3, armed.
void lineArmed(Stage& s) {
    s.script.button("8", "SourceBtn", "index=5");
    s.script.button("8", "Dest_3", "button=released");
}

const Commands lineDisarm{"ET 8", "TP 'statesheet=ZK_TakeLow' '8' 'Take'", "CD '8' 'Take'"};

Commands operator+(Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const BadInput messageRows[] = {
    // The host link.
    {"ReleaseOfAPointerNeverHandedOut",
     nullptr,
     [](Stage& s) { s.script.raw(notAReply, ulvo_release); },
     {},
     [](const Kavrin&) { EXPECT_STREQ(notAReply, "not a reply"); }},
    {"SecondReleaseOfAParentReply",
     nullptr,
     [](Stage& s) {
         char* reply = s.script.raw(const_cast<char*>("_events"), ulvo_parent);
         ASSERT_NE(reply, nullptr);
         s.script.raw(reply, ulvo_release);
         s.script.raw(reply, ulvo_release);
     },
     {},
     nullptr},
    {"NullRecords",
     nullptr,
     [](Stage& s) {
         for (const int32_t type : {ulvo_revertive, ulvo_button, ulvo_database})
             EXPECT_EQ(s.script.raw(nullptr, type), nullptr);
     },
     {},
     nullptr},
    {"TypesOutsideTheTable",
     nullptr,
     [](Stage& s) {
         for (const int32_t type : {0, 8, -1, INT_MAX, INT_MIN})
             EXPECT_EQ(s.script.raw(notAReply, type), nullptr);
     },
     {},
     nullptr},
    {"NullParentText",
     nullptr,
     [](Stage& s) { EXPECT_EQ(s.script.parent(nullptr), std::nullopt); },
     {},
     [](const Kavrin& k) { EXPECT_TRUE(k.myParam.isEmpty()); }},
    {"HugeParentValue",
     nullptr,
     [](Stage& s) {
         const std::string value(100000, 'v');
         EXPECT_EQ(s.script.parent(("myParam=" + value).c_str()), std::nullopt);
         EXPECT_EQ(s.script.parent("return=myParam"), "myParam=" + value);
     },
     {},
     [](const Kavrin& k) { EXPECT_EQ(k.myParam.length(), 100000); }},

    // Null texts inside a button record read as empty texts.
    {"NullPanelText",
     nullptr,
     [](Stage& s) {
         ButtonRecord record{{0, 0}, nullptr, "SourceBtn", nullptr};
         s.script.raw(&record, ulvo_button);
     },
     {},
     [](const Kavrin& k) { EXPECT_FALSE(k.videoXY.selection.sourceChosen); }},
    {"NullSwitcherControl",
     nullptr,
     [](Stage& s) {
         ButtonRecord record{{0, 0}, "50", nullptr, nullptr};
         s.script.raw(&record, ulvo_button);
     },
     {"PR '1'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_1'",
      "TP 'statesheet=ZKSourceSelected' '50' ''"},
     [](const Kavrin& k) { EXPECT_EQ(k.currentPanel, 0); }},
    {"NullEventOnAVideoSource",
     nullptr,
     [](Stage& s) {
         ButtonRecord record{{0, 0}, "3", "SourceBtn", nullptr};
         s.script.raw(&record, ulvo_button);
     },
     {"RN 12 0 0", "TP 'text=' '3' 'NewSrcID'", "TP 'text=' '3' 'NewSrcName'"},
     [](const Kavrin& k) { EXPECT_TRUE(k.videoXY.selection.sourceChosen); }},
    {"NullCommandAndValueOfAnEvent",
     nullptr,
     [](Stage& s) { hollowEvent(s, "4", "SourceBtn"); },
     {"RN 13 0 0", "TP 'text=' '4' 'NewSrcID'", "TP 'text=' '4' 'NewSrcName'"},
     [](const Kavrin& k) { EXPECT_EQ(k.audioXY.selection.selectedSource, 0); }},

    // A quote inside a text that goes into a quoted field is sent as a grave accent.
    {"QuoteInAnEventValue",
     nullptr,
     [](Stage& s) { s.script.button("3", "SourceBtn", "index=7' '1' 'Take"); },
     {"RN 12 0 7", "TP 'text=7` `1` `Take' '3' 'NewSrcID'", "TP 'text=' '3' 'NewSrcName'"},
     [](const Kavrin& k) { EXPECT_EQ(k.videoXY.selection.selectedSource, 7); }},
    {"QuoteInARouterName",
     nullptr,
     [](Stage& s) { s.script.revertive(studio::carSdi, 121, 5, "Cam'1"); },
     {"TP 'text=Cam`1' '8' 'VidTally_1'"},
     [](const Kavrin& k) { EXPECT_EQ(k.line.video.tallies.at(0), 5); }},
    {"QuoteInASwitcherControl",
     nullptr,
     [](Stage& s) { s.script.button("50", "Pnl_3' '1", "button=released"); },
     {"PR '1'", "TP 'statesheet=ZKSourceDeselected' '50' 'Pnl_1'",
      "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_3` `1'", "PS '3' 'VideoXY.ulvo_ui'"},
     [](const Kavrin& k) { EXPECT_EQ(k.currentPanel, 3); }},

    // Timer ids outside the table are stopped, and nothing else happens.
    {"TimerIdsOutsideTheTable",
     nullptr,
     [](Stage& s) {
         for (const int32_t id : {-1, 0, INT_MAX, INT_MIN}) s.script.timer(id);
     },
     {"ET -1", "ET 0", "ET 2147483647", "ET -2147483648"},
     nullptr},

    // Router-state tables are never read or written outside their bounds.
    {"VideoRevertivesOutsideTheTable",
     nullptr,
     [](Stage& s) {
         for (const int32_t destination : {150, -1, INT_MAX, INT_MIN})
             s.script.revertive(studio::ctaSdi, destination, 9);
     },
     {},
     [](const Kavrin& k) { EXPECT_TRUE(allZero(k.videoXY.crosspoints)); }},
    {"AudioDestinationBeyondTheTableReadsNoSource",
     nullptr,
     [](Stage& s) { s.script.button("4", "DestBtn", "index=150"); },
     {"RN 13 1 150", "TP 'text=150' '4' 'DestID'", "TP 'text=' '4' 'DestName'", "TP 'text=0' '4' 'CurSrcID'",
      "RN 13 0 0", "TP 'text=' '4' 'CurSrcName'"},
     [](const Kavrin& k) { EXPECT_EQ(k.audioXY.selection.currentSource, 0); }},
    {"RevertiveForAChosenDestinationBeyondTheTable",
     [](Stage& s) { s.script.button("3", "DestBtn", "index=150"); },
     [](Stage& s) { s.script.revertive(studio::ctaSdi, 150, 9, "Nine"); },
     {"TP 'text=9' '3' 'CurSrcID'", "TP 'text=Nine' '3' 'CurSrcName'"},
     [](const Kavrin& k) {
         EXPECT_EQ(k.videoXY.selection.currentSource, 9);
         EXPECT_TRUE(allZero(k.videoXY.crosspoints));
     }},
    {"PackagerRevertivesOutsideTheTable",
     nullptr,
     [](Stage& s) {
         for (const int32_t destination : {500, 501, -1, INT_MIN})
             s.script.revertive(studio::packager, destination, 3);
     },
     {},
     [](const Kavrin& k) { EXPECT_TRUE(allZero(k.packager.crosspoints)); }},
    {"TimecodeRevertivesOutsideTheTable",
     nullptr,
     [](Stage& s) {
         for (const int32_t destination : {33, -1, INT_MAX})
             s.script.revertive(studio::ctaTimecode, destination, 3);
     },
     {},
     [](const Kavrin& k) { EXPECT_TRUE(allZero(k.timecode.crosspoints)); }},
    {"TimecodeDestinationBeyondTheTable",
     nullptr,
     [](Stage& s) { s.script.button("5", "DestBtn", "selected=33"); },
     {},
     [](const Kavrin& k) {
         EXPECT_EQ(k.timecode.selection.selectedDestination, 33);
         EXPECT_EQ(k.timecode.selection.currentSource, 0);
     }},

    // The CAR-to-CTA line.
    {"LineDestinationsOutsideOneToEight",
     nullptr,
     [](Stage& s) {
         for (const char* control : {"Dest_0", "Dest_9", "Dest_x", "Dest_-"})
             s.script.button("8", control, "x=1");
     },
     {},
     [](const Kavrin& k) {
         EXPECT_EQ(k.line.selection.selectedDestination, 0);
         EXPECT_FALSE(k.line.selection.destinationChosen);
     }},
    {"LineRevertivesOutsideTheTallies",
     nullptr,
     [](Stage& s) {
         for (const int32_t destination : {120, 121 + 33, INT_MAX, INT_MIN})
             s.script.revertive(studio::carSdi, destination, 4);
         for (const int32_t destination : {56, 57 + 33}) s.script.revertive(studio::carAudio, destination, 4);
     },
     {"TP 'text=' '8' 'VidTally_0'", "TP 'text=' '8' 'VidTally_34'", "TP 'text=' '8' 'VidTally_2147483527'",
      "TP 'text=' '8' 'VidTally_-2147483768'", "TP 'text=' '8' 'AudTally_0'", "TP 'text=' '8' 'AudTally_34'"},
     [](const Kavrin& k) {
         EXPECT_TRUE(allZero(k.line.video.tallies));
         EXPECT_TRUE(allZero(k.line.audio.tallies));
     }},
    {"LineTakeWhosePackageReadGetsNoReply",
     [](Stage& s) {
         s.host.answerName(studio::carXpts, 1, 42, "123,59");
         lineArmed(s);
     },
     [](Stage& s) { s.script.button("8", "Take", "x=1"); },
     {"ET 8", "TP 'statesheet=ZK_TakeLow' '8' 'Take'", "CD '8' 'Take'", "RN 16 0 5", "RN 16 1 42",
      "TP 'index=0' '8' 'SourceBtn'", "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_3'"},
     [](const Kavrin& k) {
         EXPECT_EQ(k.line.video.undoDestination, 123);
         EXPECT_EQ(k.line.audio.undoDestination, 59);
         EXPECT_FALSE(k.line.selection.undoAvailable);
     }},

    // A clearing timer of the camera status or PAL router panel still
    // running when the host destroys the script is stopped with the flashes.
    {"DestroyedWhileAClearingIsPending",
     [](Stage& s) {
         s.script.button("6", "SourceBtn", "index=4");
         s.script.button("6", "DestBtn", "selected=2");
         s.script.button("7", "DestBtn", "selected=1");
         s.script.button("7", "SourceBtn", "index=3");
         s.script.button("3", "SourceBtn", "index=1");
         s.script.button("3", "DestBtn", "index=1");
     },
     [](Stage& s) { s.script.destroy(); },
     {"ET 3", "ET 6", "ET 7", "RU 11", "RU 12", "RU 13", "RU 14", "AS"},
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Messages, BadInputTest, ::testing::ValuesIn(messageRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Numbers from outside that go into computed commands: the line's entry
// numbers and bases near the 32-bit ends.
class LineAtTheEndsTest : public KavrinTest {
protected:
    LineAtTheEndsTest() {
        lineIndex = INT_MAX;
        lineEntry = "-2147483648,2147483647";
    }
};

TEST_F(LineAtTheEndsTest, EntryNumberOfTheLastDestinationIsSentUnwrapped) {
    script->button("8", "SourceBtn", "index=5");
    script->button("8", "Dest_8", "x=1");
    take();
    script->button("8", "Take", "x=1");
    EXPECT_THAT(take(),
                ElementsAreArray(lineDisarm + Commands{"RN 16 0 5", "RN 16 1 2147483654",
                                                       "TP 'index=0' '8' 'SourceBtn'",
                                                       "TP 'statesheet=ZKSourceDeselected' '8' 'Dest_8'"}));
}

TEST_F(LineAtTheEndsTest, TallyOffsetsAcrossTheRangeAreNotStored) {
    script->revertive(studio::carSdi, INT_MAX, 4);
    script->revertive(studio::carAudio, INT_MIN, 4);
    EXPECT_THAT(take(), ElementsAreArray(Commands{"TP 'text=' '8' 'VidTally_4294967296'",
                                                  "TP 'text=' '8' 'AudTally_-4294967294'"}));
    EXPECT_TRUE(allZero(kavrin().line.video.tallies));
    EXPECT_TRUE(allZero(kavrin().line.audio.tallies));
    script->revertive(studio::carSdi, INT_MIN, 6, "First");
    EXPECT_THAT(take(), ElementsAreArray(Commands{"TP 'text=First' '8' 'VidTally_1'"}));
}

// Start-up with configuration files and look-up replies out of range. Each
// row rewrites the studio, then loads the script again and looks for its
// commands among those of the start-up.
struct StartUpInput {
    const char* name;
    void (*studio)(RecordingHost& host, const std::filesystem::path& config);
    const char* path;
    Commands sent;  // found in this order, one after the other, in the start-up
};

void PrintTo(const StartUpInput& row, std::ostream* out) { *out << row.name; }

void writeSize(const std::filesystem::path& config, int32_t device, const char* size) {
    char file[32];
    std::snprintf(file, sizeof file, "dev_%03d.ini", device);
    std::ofstream(config / "system" / file) << "[Database]\nDatabaseSize_1=" << size << "\n";
}

// Loads the script again in the fixture's studio after a test changed it.
class RestartTest : public KavrinTest {
protected:
    // The folder of the fixture's configuration tree.
    std::filesystem::path config() const {
        return std::filesystem::path(getenv("QV_ROOT")) / getenv("QV_SYSTEM") / "config";
    }
    Commands restart(const char* path) {
        script.reset();
        host.clear();
        script = std::make_unique<ScriptUnderTest>(host, new Kavrin(&host, path));
        return take();
    }
};

class StartUpInputTest : public RestartTest, public ::testing::WithParamInterface<StartUpInput> {};

bool containsRun(const Commands& all, const Commands& run) {
    return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

TEST_P(StartUpInputTest, SendsWhatIsDefined) {
    const StartUpInput& row = GetParam();
    row.studio(host, config());
    const Commands sent = restart(row.path);
    EXPECT_TRUE(containsRun(sent, row.sent)) << ::testing::PrintToString(sent);
    EXPECT_THAT(host.violations(), IsEmpty());
}

const StartUpInput startUpRows[] = {
    {"SizeBeyondTheRangeSaturates",
     [](RecordingHost&, const std::filesystem::path& config) {
         writeSize(config, studio::packager, "99999999999");
     },
     "",
     {"RR 11 1 2147483647", "RP 11 1 2147483647"}},
    {"SizeNotANumber",
     [](RecordingHost&, const std::filesystem::path& config) { writeSize(config, studio::ctaSdi, "lots"); },
     "",
     {"RR 12 1 0", "RP 12 1 0"}},
    {"DeviceNumberBeyondTheRangeSaturates",
     [](RecordingHost& host, const std::filesystem::path&) {
         host.answerDevice("CTA Audio Router", "99999999999");
     },
     "",
     {"RR 2147483647 1 0", "RP 2147483647 1 0"}},
    {"HugeLookUpReply",
     [](RecordingHost& host, const std::filesystem::path&) {
         host.answerDevice("CTA Timecode Router", std::string(70000, '7'));
     },
     "",
     {"RR 2147483647 1 0", "RP 2147483647 1 0"}},
    {"NoLineConfigured",
     [](RecordingHost&, const std::filesystem::path& config) {
         std::ofstream(config / "torvale.ini") << "[CAR_to_CTA_Line1]\nvalue=none\n";
     },
     "",
     {"RR 17 0 7", "RR 18 0 7", "RP 17 0 7", "RP 18 0 7"}},
    {"QuoteInThePanelFolder",
     [](RecordingHost&, const std::filesystem::path&) {},
     "p'1",
     {"PS '50' 'p`1/panSwitch.ulvo_ui'", "PS '1' 'p`1/HomePanel.ulvo_ui'"}},
};

INSTANTIATE_TEST_SUITE_P(Configuration, StartUpInputTest, ::testing::ValuesIn(startUpRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Device and configuration files whose full path is longer than the
// system's 260-character path buffer read as missing, even though they are
// there: every size is 0 and no line is configured.
TEST_F(RestartTest, ConfigurationPathsBeyondTheBufferReadAsMissing) {
#if defined(_WIN32)
    // Windows' own path limit keeps such a tree from being made and removed
    // again by ordinary programs; the framework's tests cover the long path.
    GTEST_SKIP() << "paths beyond MAX_PATH";
#endif
    const std::filesystem::path root = std::filesystem::path(getenv("QV_ROOT")) / std::string(240, 'r');
    const std::filesystem::path longConfig = root / "studio" / "config";
    std::filesystem::create_directories(longConfig / "system");
    for (const int32_t device : {studio::packager, studio::ctaSdi, studio::ctaAudio, studio::ctaTimecode})
        writeSize(longConfig, device, "16");
    std::ofstream(longConfig / "torvale.ini") << "[CAR_to_CTA_Line1]\nvalue=40\n";
    const std::string oldRoot = getenv("QV_ROOT");
    setenv("QV_ROOT", root.string().c_str(), 1);
    const Commands sent = restart("");
    setenv("QV_ROOT", oldRoot.c_str(), 1);
    EXPECT_TRUE(containsRun(sent, {"RR 11 1 0", "RP 11 1 0", "RR 12 1 0", "RP 12 1 0", "RR 13 1 0",
                                   "RP 13 1 0", "RR 14 1 0", "RP 14 1 0", "RR 17 0 7"}))
        << ::testing::PrintToString(sent);
}

}  // namespace
