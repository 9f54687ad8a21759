// Start-up and shutdown of the panel object, loaded through the library's
// entry point as a host loads it.
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <initializer_list>

#include "kavrin_fixture.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using Commands = std::vector<std::string>;

// Concatenates the groups in the order given, so an expected sequence can be written in blocks and
// still be compared as one flat list. ElementsAreArray then checks position by position, so a
// missing, extra or swapped command fails the test.
Commands joined(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// These eight commands open the start-up whether or not they are answered. NegativeLineTest and
// PanelFolderTest count positions from them: 0 to 7 are the look-ups, 8 is the line read and 9 is
// the first panel command. Adding or removing a look-up means moving those offsets too.
const Commands lookUps{
    "SD 'CTA ULVO Packager'", "SD 'CTA SDI Router'",   "SD 'CTA Audio Router'", "SD 'CTA Timecode Router'",
    "SD 'CAR Package Names'", "SD 'CAR Package XPTS'", "SD 'CAR SDI Router'",   "SD 'CAR Audio Router'",
};

// Steps 6 to 11: the strip and home panel shown, the others loaded, the grids released.
const Commands panelsUp{
    "PS '50' 'panSwitch.ulvo_ui'",
    "PS '1' 'HomePanel.ulvo_ui'",
    "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_1'",
    "PI '2' 'PkgXYrouter.ulvo_ui'",
    "PI '3' 'VideoXY.ulvo_ui'",
    "PI '4' 'AudioXY.ulvo_ui'",
    "PI '5' 'Timecode.ulvo_ui'",
    "PI '6' 'CameraStatus.ulvo_ui'",
    "PI '7' 'PALrouter.ulvo_ui'",
    "PI '8' 'CARtoCTA.ulvo_ui'",
    "TP 'button.001=released' '2' 'Pkg_XY_Src_Grp'",
    "TP 'button.001=released' '2' 'Pkg_XY_Dest_Grp'",
    "TP 'button.001=released' '3' 'SrcGrp'",
    "TP 'button.001=released' '3' 'DestGrp'",
    "TP 'button.001=released' '4' 'SrcGrp'",
    "TP 'button.001=released' '4' 'DestGrp'",
    "TP 'button.001=released' '8' 'SrcGrp'",
};

// The derived fixtures change their settings in constructors because the test bodies find
// startUpCommands already recorded; a setting changed in a body would come too late to influence
// it. Base constructors run first, so a derived fixture can also override what its base has set.
class StartUpTest : public KavrinTest {
protected:
    StartUpTest() { throughLibrary = true; }
};

// The numbers in the commands come from the answers of earlier steps. Line index 40 gives "RN 16 1
// 40", the sizes 16, 8, 8 and 4 give the upper ends of the CTA ranges, and the entry "121,57"
// gives 121 to 128 and 57 to 64, that is base to base + 7. The CTA routers send RR and RP device
// by device, while the CAR routers send both RR before both RP.
TEST_F(StartUpTest, SendsTheWholeSequenceInOrder) {
    EXPECT_THAT(startUpCommands, ElementsAreArray(joined({lookUps,
                                                          {"RN 16 1 40"},
                                                          panelsUp,
                                                          {
                                                              "RR 11 1 16",
                                                              "RP 11 1 16",
                                                              "RR 12 1 8",
                                                              "RP 12 1 8",
                                                              "RR 13 1 8",
                                                              "RP 13 1 8",
                                                              "RR 14 1 4",
                                                              "RP 14 1 4",
                                                              "RR 17 121 128",
                                                              "RR 18 57 64",
                                                              "RP 17 121 128",
                                                              "RP 18 57 64",
                                                          }})));
}

TEST_F(StartUpTest, LeavesTheFieldsAsStartUpFindsThem) {
    const Kavrin& k = kavrin();
    EXPECT_EQ(k.packagerDevice, studio::packager);
    EXPECT_EQ(k.ctaSdiDevice, studio::ctaSdi);
    EXPECT_EQ(k.ctaAudioDevice, studio::ctaAudio);
    EXPECT_EQ(k.ctaTimecodeDevice, studio::ctaTimecode);
    EXPECT_EQ(k.carNamesDevice, studio::carNames);
    EXPECT_EQ(k.carXptsDevice, studio::carXpts);
    EXPECT_EQ(k.carSdiDevice, studio::carSdi);
    EXPECT_EQ(k.carAudioDevice, studio::carAudio);
    EXPECT_EQ(k.packagerSize, 16);
    EXPECT_EQ(k.ctaSdiSize, 8);
    EXPECT_EQ(k.ctaAudioSize, 8);
    EXPECT_EQ(k.ctaTimecodeSize, 4);
    EXPECT_EQ(k.lineIndex, 40);
    // The line entry is kept in three stages: the raw text, its two halves around the comma, and
    // the numbers parsed from them. "121,57" becomes "121" and "57", then 121 and 57.
    EXPECT_EQ(k.lineEntry, "121,57");
    EXPECT_EQ(k.lineSdiText, "121");
    EXPECT_EQ(k.lineAudioText, "57");
    EXPECT_EQ(k.lineSdiBase, 121);
    EXPECT_EQ(k.lineAudioBase, 57);
    // Agrees with the "PS '1'" of the start-up sequence: the home panel counts as current although
    // nobody has requested a panel yet, hence the 0 below.
    EXPECT_EQ(k.currentPanel, 1);
    EXPECT_EQ(k.requestedPanel, 0);
    EXPECT_EQ(k.packager.levelList, "1,2,3,4");
    EXPECT_THAT(k.packager.levelEnabled, ::testing::Each(true));
    EXPECT_EQ(k.myParam, "");
    EXPECT_EQ(k.instance, "");
}

// A configuration whose "value" is 0: no line entry is read, and the CAR
// registrations still go out for the bases 0.
class NoLineTest : public StartUpTest {
protected:
    NoLineTest() { lineIndex = 0; }
};

// Compared with the full sequence only the RN command is missing, so everything after the look-ups
// moves up one place. The CAR ranges are still eight destinations wide: base 0 gives 0 to 7, which
// includes destination 0, unlike the CTA ranges that start at 1.
TEST_F(NoLineTest, ReadsNoEntryAndStillRegistersTheCarRouters) {
    EXPECT_THAT(startUpCommands, ElementsAreArray(joined({lookUps,
                                                          panelsUp,
                                                          {
                                                              "RR 11 1 16",
                                                              "RP 11 1 16",
                                                              "RR 12 1 8",
                                                              "RP 12 1 8",
                                                              "RR 13 1 8",
                                                              "RP 13 1 8",
                                                              "RR 14 1 4",
                                                              "RP 14 1 4",
                                                              "RR 17 0 7",
                                                              "RR 18 0 7",
                                                              "RP 17 0 7",
                                                              "RP 18 0 7",
                                                          }})));
    // With no entry read, the raw text and both halves stay empty, and the bases 0 in the ranges
    // above follow from that.
    EXPECT_EQ(kavrin().lineEntry, "");
    EXPECT_EQ(kavrin().lineSdiText, "");
    EXPECT_EQ(kavrin().lineAudioText, "");
}

// Only a "value" of 0 means no line: a negative index is read like any other.
class NegativeLineTest : public StartUpTest {
protected:
    NegativeLineTest() { lineIndex = -3; }
};

TEST_F(NegativeLineTest, ReadsTheEntryAndRegistersItsBases) {
    // Position 8 is the first command after the eight look-ups, where the line read stands when
    // there is one.
    const Commands read(startUpCommands.begin() + 8, startUpCommands.begin() + 9);
    EXPECT_THAT(read, ElementsAreArray(Commands{"RN 16 1 -3"}));
    // The CAR registrations are the last four commands of start-up, so counting from the end finds
    // them whether or not a line was read.
    const Commands car(startUpCommands.end() - 4, startUpCommands.end());
    EXPECT_THAT(car,
                ElementsAreArray(Commands{"RR 17 121 128", "RR 18 57 64", "RP 17 121 128", "RP 18 57 64"}));
    EXPECT_EQ(kavrin().lineIndex, -3);
    EXPECT_EQ(kavrin().lineEntry, "121,57");
}

// No instrument answers its look-up: every device number is 0, start-up
// goes on, and the commands carry device 0 (whose INI file does not exist).
class NoLookUpTest : public StartUpTest {
protected:
    NoLookUpTest() { answerLookUps = false; }
};

// The failed look-ups carry through the whole sequence. The line is still read because its index
// is 40, but from device 0, which yields no entry, so both CAR bases are 0 and their ranges 0 to
// 7. The sizes also come out as 0, which turns each CTA range into 1 to 0.
TEST_F(NoLookUpTest, GoesOnWithDeviceZero) {
    EXPECT_THAT(startUpCommands, ElementsAreArray(joined({lookUps,
                                                          {"RN 0 1 40"},
                                                          panelsUp,
                                                          {
                                                              "RR 0 1 0",
                                                              "RP 0 1 0",
                                                              "RR 0 1 0",
                                                              "RP 0 1 0",
                                                              "RR 0 1 0",
                                                              "RP 0 1 0",
                                                              "RR 0 1 0",
                                                              "RP 0 1 0",
                                                              "RR 0 0 7",
                                                              "RR 0 0 7",
                                                              "RP 0 0 7",
                                                              "RP 0 0 7",
                                                          }})));
}

// A size of 0 and a device file without its size entry both register and
// poll the range 1 to 0.
class MissingSizeTest : public StartUpTest {
protected:
    // The two lists run in the order packager, CTA SDI, CTA audio, CTA timecode. The packager has
    // an entry that says 0; the CTA SDI router has a size of 8 set here but no entry to read it
    // from, so start-up must arrive at 0 for both by different routes.
    MissingSizeTest() {
        sizes = {0, 8, 8, 4};
        sizeEntries = {true, false, true, true};
    }
};

TEST_F(MissingSizeTest, RegistersTheEmptyRange) {
    // Skips the four CAR registrations at the end and takes the eight before them, one RR and one
    // RP for each of the four CTA routers.
    const Commands registrations(startUpCommands.end() - 12, startUpCommands.end() - 4);
    EXPECT_THAT(registrations,
                ElementsAreArray(Commands{"RR 11 1 0", "RP 11 1 0", "RR 12 1 0", "RP 12 1 0", "RR 13 1 8",
                                          "RP 13 1 8", "RR 14 1 4", "RP 14 1 4"}));
    EXPECT_EQ(kavrin().packagerSize, 0);
    EXPECT_EQ(kavrin().ctaSdiSize, 0);
}

class PanelFolderTest : public StartUpTest {
protected:
    PanelFolderTest() { path = "studio/panels"; }
};

TEST_F(PanelFolderTest, PanelFilesComeFromThePathGiven) {
    // Eight look-ups and one line read come first, so positions 9 to 18 are the ten commands that
    // show or load panels. The folder is put before each file name with a slash; the statesheet
    // command between them names no file and stays as it is. With the default path the names go
    // out bare, as panelsUp shows.
    const Commands panels(startUpCommands.begin() + 9, startUpCommands.begin() + 19);
    EXPECT_THAT(panels, ElementsAreArray(Commands{
                            "PS '50' 'studio/panels/panSwitch.ulvo_ui'",
                            "PS '1' 'studio/panels/HomePanel.ulvo_ui'",
                            "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_1'",
                            "PI '2' 'studio/panels/PkgXYrouter.ulvo_ui'",
                            "PI '3' 'studio/panels/VideoXY.ulvo_ui'",
                            "PI '4' 'studio/panels/AudioXY.ulvo_ui'",
                            "PI '5' 'studio/panels/Timecode.ulvo_ui'",
                            "PI '6' 'studio/panels/CameraStatus.ulvo_ui'",
                            "PI '7' 'studio/panels/PALrouter.ulvo_ui'",
                            "PI '8' 'studio/panels/CARtoCTA.ulvo_ui'",
                        }));
}

// The line entry decides the CAR registrations: the CAR SDI base before the
// comma, the CAR audio base after it, eight destinations each.
struct LineCase {
    const char* entry;
    int32_t sdiBase;
    int32_t audioBase;
    // In sending order: RR for both CAR routers, then RP for both.
    Commands carRegistrations;
};

class LineEntryTest : public StartUpTest, public ::testing::WithParamInterface<LineCase> {
protected:
    // GetParam() can be used here because gtest sets the parameter before it constructs the
    // fixture. The entry has to be in place this early since start-up reads it.
    LineEntryTest() { lineEntry = GetParam().entry; }
};

TEST_P(LineEntryTest, GivesTheBasesAndTheirRanges) {
    const LineCase& line = GetParam();
    EXPECT_EQ(kavrin().lineSdiBase, line.sdiBase);
    EXPECT_EQ(kavrin().lineAudioBase, line.audioBase);
    const Commands car(startUpCommands.end() - 4, startUpCommands.end());
    EXPECT_THAT(car, ElementsAreArray(line.carRegistrations));
}

// A half that is missing or not a number counts as 0. "121" has no comma, so the audio base is 0;
// ",9" leaves the SDI base 0 and gives audio 9 to 16; "-5,x" keeps the negative base, -5 + 7 = 2,
// and reads "x" as 0.
INSTANTIATE_TEST_SUITE_P(
    Entries, LineEntryTest,
    ::testing::Values(
        LineCase{"121,57", 121, 57, {"RR 17 121 128", "RR 18 57 64", "RP 17 121 128", "RP 18 57 64"}},
        LineCase{"121", 121, 0, {"RR 17 121 128", "RR 18 0 7", "RP 17 121 128", "RP 18 0 7"}},
        LineCase{"", 0, 0, {"RR 17 0 7", "RR 18 0 7", "RP 17 0 7", "RP 18 0 7"}},
        LineCase{",9", 0, 9, {"RR 17 0 7", "RR 18 9 16", "RP 17 0 7", "RP 18 9 16"}},
        LineCase{"-5,x", -5, 0, {"RR 17 -5 2", "RR 18 0 7", "RP 17 -5 2", "RP 18 0 7"}},
        // The last destination is computed past the 32-bit range, never wrapped.
        LineCase{"2147483647,2147483641",
                 2147483647,
                 2147483641,
                 {"RR 17 2147483647 2147483654", "RR 18 2147483641 2147483648", "RP 17 2147483647 2147483654",
                  "RP 18 2147483641 2147483648"}}));

// Shutdown: the flash timers still running, the four CTA registrations, and
// the base's "AS" last. No panel goes away and the CAR routers stay registered.
struct ShutdownCase {
    const char* name;
    // The panels are listed out of ascending order on purpose of the comparison with timerStops,
    // which is in panel order however they were armed: {8, 5} stops 5 before 8.
    std::vector<int32_t> armed;
    std::vector<int32_t> disarmed;  // armed first, then disarmed again
    Commands timerStops;
};

class ShutdownTest : public StartUpTest, public ::testing::WithParamInterface<ShutdownCase> {};

// A timer is stopped at shutdown only if its flash is still running. In DisarmedAgain panel 3 has
// already sent its "ET 3" while being disarmed, so only "ET 4" is left for the shutdown.
TEST_P(ShutdownTest, StopsRunningFlashesDropsTheCtaRoutersAndClosesLast) {
    for (const int32_t panel : GetParam().armed) kavrin().armTake(panel);
    for (const int32_t panel : GetParam().disarmed) {
        kavrin().armTake(panel);
        kavrin().disarmTake(panel);
    }
    // take() hands over the commands recorded since the last call and empties the record. Calling
    // it here discards the arming commands, so the comparison below sees the shutdown alone.
    take();
    script->destroy();
    EXPECT_THAT(take(), ElementsAreArray(
                            joined({GetParam().timerStops, {"RU 11", "RU 12", "RU 13", "RU 14", "AS"}})));
}

// The last argument names each instance after its case. gtest needs these names to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Flashes, ShutdownTest,
    ::testing::Values(ShutdownCase{"NoneArmed", {}, {}, {}},
                      ShutdownCase{"TimecodeAndLine", {8, 5}, {}, {"ET 5", "ET 8"}},
                      ShutdownCase{"AllFive", {3, 8, 2, 5, 4}, {}, {"ET 2", "ET 3", "ET 4", "ET 5", "ET 8"}},
                      ShutdownCase{"DisarmedAgain", {4}, {3}, {"ET 4"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The registrations are dropped by device number without a check for 0, so four look-ups that
// failed still give four RU commands.
TEST_F(NoLookUpTest, ShutdownDropsDeviceZero) {
    script->destroy();
    EXPECT_THAT(take(), ElementsAreArray(Commands{"RU 0", "RU 0", "RU 0", "RU 0", "AS"}));
}

// Without a host nothing can be sent: start-up completes with every device 0
// and the object is destroyed cleanly.
TEST(StartUpWithoutHost, CompletesWithDeviceZero) {
    // RTLD_NOW resolves the library's symbols at once, so an unresolved function fails here with a
    // dlerror() text and not later in the middle of a call.
    void* library = dlopen(kavrinLibrary(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<ulvo_load_function>(dlsym(library, ulvo_entry_point_name));
    ASSERT_NE(entry, nullptr);
    ulvo_client_callback* script = entry(nullptr, "");
    ASSERT_NE(script, nullptr);
    // static_cast makes no check at run time. It holds only because the entry point creates a
    // Kavrin, and the test and the library must agree on the layout of that class.
    const Kavrin& k = *static_cast<Kavrin*>(script);
    for (const int32_t device : {k.packagerDevice, k.ctaSdiDevice, k.ctaAudioDevice, k.ctaTimecodeDevice,
                                 k.carNamesDevice, k.carXptsDevice, k.carSdiDevice, k.carAudioDevice})
        EXPECT_EQ(device, 0);
    EXPECT_EQ(k.lineEntry, "");
    EXPECT_EQ(k.lineSdiBase, 0);
    EXPECT_EQ(k.lineAudioBase, 0);
    EXPECT_EQ(k.currentPanel, 1);
    // The object has to go before the library does: its code lives in the library, and after
    // dlclose() a call into it could reach unmapped memory.
    ulvo_destroy(script);
    dlclose(library);
}

}  // namespace
