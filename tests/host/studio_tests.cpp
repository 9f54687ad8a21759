// Reading a studio from its configuration tree, and what a wrong tree is told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/ulvo_script_helper.h"
#include "host/studio/panel_model.h"
#include "host/studio/studio.h"
#include "platform/os/input_error.h"
#include "studio_folder.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Checks three readers against files: the studio's configuration tree, the script framework's own
// reading of database sizes, and the panel files. Good input is compared value by value. Wrong
// input must raise an InputError whose text contains the place and the reason, so the tables below
// pin the wording that users see. The size tests read one tree twice, through Studio::load and
// through the framework, which finds the tree by the environment variables QV_ROOT and QV_SYSTEM.
// Those variables belong to the whole process and are unset after each case.
TEST(Studio, ReadsInstrumentsDatabasesAndCrosspoints) {
    const Studio studio = Studio::load(ULVO_EXAMPLE_STUDIO);
    EXPECT_EQ(studio.system(), "STUDIO3");
    const Device* sdi = studio.device(31);
    // Stops the test here if the device is missing; the lines below dereference the pointer.
    ASSERT_NE(sdi, nullptr);
    EXPECT_EQ(sdi->name, "CTA SDI Router");
    EXPECT_TRUE(sdi->router);
    EXPECT_EQ(sdi->size(1), 200);
    EXPECT_EQ(*sdi->entry(0, 25), "VT 1");  // a range's %n counts from its first index
    EXPECT_EQ(*sdi->entry(1, 200), "Line Feed 40");
    EXPECT_EQ(sdi->sourceOf(5), 12);  // a single crosspoint after a range overrides it
    EXPECT_EQ(sdi->sourceOf(4), 25);
    EXPECT_EQ(sdi->sourceOf(11), 0);
    const Device* xpts = studio.device(42);
    ASSERT_NE(xpts, nullptr);
    EXPECT_FALSE(xpts->router);
    // A device that is no router has databases too, and an entry is plain text: the comma and both
    // numbers come back as one string.
    EXPECT_EQ(*xpts->entry(1, 40), "121,57");
}

// Gives these tests a suite name of their own. GoogleTest wants one fixture class for all tests of
// a suite, and the name StudioFolder is used further down by a test without a fixture.
class BadStudio : public StudioFolder {};

TEST_F(BadStudio, ErrorsNameTheFileTheLineAndWhatWasExpected) {
    struct Case {
        const char* text;
        const char* where;
        const char* message;
    };
    // An error points at the line that can be blamed: a missing Name= at its [Device] line,
    // crosspoints without Router=yes at the section's line and not the key's. A missing section
    // has no line, so only the file is named. A database without a size counts as size 0: in the
    // case with [Database_1], 0-4 fits size 4 in database 0, but entry 1 of database 1 is refused.
    const Case cases[] = {
        {"[Device]\nName=A\nRouter=maybe\n", "dev_005.ini:3", "expected yes or no for Router"},
        {"[Device]\nName=A\nColour=red\n", "dev_005.ini:3", "unknown key 'Colour'"},
        {"[Device]\nRouter=yes\n", "dev_005.ini:1", "expected Name= in [Device]"},
        {"[Database]\nDatabaseSize_0=4\n", "dev_005.ini", "expected a [Device] section"},
        {"[Device]\nName=A\n[Database]\nDatabaseSize_1=-3\n", "dev_005.ini:4", "at least 0"},
        {"[Device]\nName=A\n[Database]\nSize=3\n", "dev_005.ini:4", "expected DatabaseSize_N=size"},
        {"[Device]\nName=A\n[Database_0]\n9-2=x\n", "dev_005.ini:4", "expected an index or a range"},
        {"[Device]\nName=A\n[Crosspoints]\n1=2\n", "dev_005.ini:3", "[Crosspoints] needs Router=yes"},
        {"[Device]\nName=A\nRouter=yes\n[Database]\nDatabaseSize_1=4\n[Crosspoints]\n9=1\n", "dev_005.ini:7",
         "crosspoint 9=1 is outside the router's sizes"},
        // A range is checked before it is filled in, also against sizes given after it.
        {"[Device]\nName=A\nRouter=yes\n[Crosspoints]\n1-2000000000=0\n[Database]\nDatabaseSize_1=4\n",
         "dev_005.ini:5", "crosspoint 1-2000000000=0 is outside the router's sizes"},
        {"[Device]\nName=A\n[Database]\nDatabaseSize_0=4\n[Database_0]\n1-2000000000=x\n", "dev_005.ini:6",
         "entries 1-2000000000 lie outside database 0, which holds entries 0 to DatabaseSize_0 (4)"},
        {"[Device]\nName=A\n[Database]\nDatabaseSize_0=4\n[Database_0]\n0-4=x\n[Database_1]\n1=y\n",
         "dev_005.ini:8", "entries 1 lie outside database 1, which holds entries 0 to DatabaseSize_1 (0)"},
        {"[Device]\nName=A\n[Routes]\n", "dev_005.ini:3", "unknown section [Routes]"},
        {"[Device\nName=A\n", "dev_005.ini:1", "expected ']'"},
        {"Name=A\n", "dev_005.ini:1", "expected a [section] before the first key"},
        {"[Device]\nName A\n", "dev_005.ini:2", "expected a [section], a key=value line or a comment"},
        {"[Device]\nName=A\n[Database]\nDatabaseSize_01=4\n", "dev_005.ini:4",
         "the script reads database 1's size from DatabaseSize_1, not from DatabaseSize_01"},
        {"[Device]\nName=A\n[Database]\nDatabaseSize_1=4 ; routers\n", "dev_005.ini:4",
         "expected a whole number of at least 0 for DatabaseSize_1, found '4 ; routers'"},
    };
    for (const auto& test : cases) {
        // Replaces the file of the case before, so the folder holds one device at a time and the
        // message can come from no other.
        write("dev_005.ini", test.text);
        const std::string message = error();
        // If the text loads after all, error() returns "no error", which contains neither string,
        // so both checks fail and print the case.
        EXPECT_THAT(message, HasSubstr(test.where)) << test.text;
        EXPECT_THAT(message, HasSubstr(test.message)) << test.text;
    }
}

// The script's own reading of a database size: the framework's, with no host.
class SizeReader final : public ulvo_script_helper {
public:
    SizeReader() : ulvo_script_helper(nullptr, "") {}
    // The empty handlers are there so that the class can be instantiated; no event is sent to it,
    // and the test calls nothing but readDatabaseSize.
    void onButton(ButtonNotice&) override {}
    void onRevertive(RevertiveNotice&) override {}
    ulvo_string onParent(ParentNotice&) override { return {}; }
    void onTimer(int32_t) override {}
};

// Files that the host must read as the script does, whatever they look like.
// The sizes expected are those the platform's profile reader gives: first
// section and key win, names without regard to case, values trimmed, one
// pair of quotes taken off, no comments but lines the script never asks
// for, and nothing from a path longer than the script reads.
TEST(StudioAsTheScriptSeesIt, HostAndScriptReadTheSameSizes) {
    struct Case {
        const char* name;
        std::string database;  // what follows the [Device] section of dev_031.ini (from line 4)
        // The sizes of database 0 and database 1, expected of the host and the script alike.
        int32_t sources, destinations;
        const char* warning;         // what the host warns of, "" for nothing
        // 0 leaves the path as it comes; other values make the loop below pad the root.
        std::size_t pathLength = 0;  // the script's path to the file this long
    };
    // A key that is absent or passed over gives 0: in first_section_wins the second [DATABASE] is
    // ignored with its DatabaseSize_0=7, so the sources are 0. The path cases sit on both sides of
    // the limit: at 259 characters the sizes are read, at 260 both are 0 although the file is well
    // formed.
    const Case cases[] = {
        {"plain", "[Database]\nDatabaseSize_0=40\nDatabaseSize_1=200\n", 40, 200, ""},
        {"first_key_wins", "[Database]\nDatabaseSize_1=100\nDatabaseSize_1=200\n", 0, 100,
         "dev_031.ini:6: DatabaseSize_1 again in [Database] (first at line 5)"},
        {"first_key_wins_whatever_its_case", "[Database]\ndatabasesize_1=100\nDATABASESIZE_1=200\n", 0, 100,
         "dev_031.ini:6: DATABASESIZE_1 again"},
        {"first_section_wins", "[Database]\nDatabaseSize_1=100\n[DATABASE]\nDatabaseSize_0=7\n", 0, 100,
         "dev_031.ini:6: [DATABASE] again (first at line 4)"},
        {"double_quotes_taken_off", "[Database]\nDatabaseSize_1=\"200\"\n", 0, 200,
         "dev_031.ini:5: DatabaseSize_1 is a number in quotes: the script takes the quotes off and reads "
         "200"},
        {"single_quotes_taken_off", "[Database]\nDatabaseSize_0='12'\n", 12, 0,
         "dev_031.ini:5: DatabaseSize_0 is a number in quotes"},
        {"blanks_around_everything", "[ Database ]\n  DatabaseSize_1 \t=  150\t \n", 0, 150, ""},
        {"names_in_any_case", "[dataBASE]\ndatabasesize_0=3\nDATABASESIZE_1=4\n", 3, 4, ""},
        {"comment_lines_read_by_no_one",
         "[Database]\n;DatabaseSize_1=999\n# DatabaseSize_1=998\nDatabaseSize_1=20\n", 0, 20, ""},
        {"crlf_line_ends", "[Database]\r\nDatabaseSize_0=5\r\nDatabaseSize_1=6\r\n", 5, 6, ""},
        {"path_of_259_characters", "[Database]\nDatabaseSize_0=5\nDatabaseSize_1=6\n", 5, 6, "", 259},
        {"path_of_260_characters", "[Database]\nDatabaseSize_0=5\nDatabaseSize_1=6\n", 0, 0,
         "characters long, more than the 259 it reads: it takes every database size as 0", 260},
        {"path_of_300_characters", "[Database]\nDatabaseSize_0=5\nDatabaseSize_1=6\n", 0, 0,
         "characters long, more than the 259 it reads: it takes every database size as 0", 300},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path top = fs::temp_directory_path() / ("ulvo-agree-" + std::to_string(getpid()));
        // Long folder names make the script's path text, root\SYS\config\system\dev_031.ini, as long as
        // wanted.
        const std::size_t tail = std::string("\\SYS\\config\\system\\dev_031.ini").size();
        fs::path root = top;
        // Each round adds a separator and up to 100 characters, and the - 1 pays for the
        // separator. From a root of 21 towards 229 the rounds add 100, 100 and 5 letters: 122,
        // 223, 229. Pieces of 100 also stay below the 255 bytes that a folder name may usually
        // have.
        while (test.pathLength && root.string().size() + tail < test.pathLength)
            root /= std::string(std::min<std::size_t>(100, test.pathLength - root.string().size() - tail - 1),
                                'f');
        fs::create_directories(root / "SYS" / "config" / "system");
        std::ofstream(root / "SYS" / "config" / "system" / "dev_031.ini")
            << "[Device]\nName=Router\nRouter=yes\n"
            << test.database;
        const Studio studio = Studio::load(root);
        if (test.pathLength) {
            // Makes sure that the padding hit its mark; otherwise the cases at 259 and 260 would
            // not test the limit.
            EXPECT_EQ(studioDevicePath(studio.root().string(), "SYS", 31).size(), test.pathLength);
        }
        // Taken from the loaded studio, so that the script opens the very tree the host has read.
        // The variables must be set before the script reads its sizes.
        setenv("QV_ROOT", studio.root().string().c_str(), 1);
        setenv("QV_SYSTEM", "SYS", 1);
        SizeReader script;
        // Both readers are held to the same expected numbers, so a change to either one that parts
        // them fails here.
        EXPECT_EQ(script.readDatabaseSize(31, 0), test.sources);
        EXPECT_EQ(script.readDatabaseSize(31, 1), test.destinations);
        EXPECT_EQ(studio.device(31)->size(0), test.sources);
        EXPECT_EQ(studio.device(31)->size(1), test.destinations);
        // Destinations count from 1 up to the size, so the next one must not exist. With a size of
        // 0 this asks for destination 1.
        EXPECT_FALSE(studio.device(31)->hasDestination(test.destinations + 1));
        if (*test.warning) {
            // Exactly one warning: a second one about the same file would be noise to the user.
            // The assertion also guards the index 0 used next.
            ASSERT_EQ(studio.warnings().size(), 1u) << ::testing::PrintToString(studio.warnings());
            EXPECT_THAT(studio.warnings()[0], HasSubstr(test.warning));
        } else {
            EXPECT_THAT(studio.warnings(), ::testing::IsEmpty());
        }
        unsetenv("QV_ROOT");
        unsetenv("QV_SYSTEM");
        // Removes top and not root, which for a padded path lies several folders deeper.
        fs::remove_all(top);
    }
}

TEST_F(BadStudio, TwoDevicesMayNotShareAName) {
    write("dev_005.ini", "[Device]\nName=Router\n");
    write("dev_006.ini", "[Device]\nName=Router\n");
    // The message names the device that had the name first, so device 5 has to be taken in before
    // device 6.
    EXPECT_THAT(error(), HasSubstr("the name 'Router' is already device 5"));
}

TEST_F(BadStudio, AFileTheScriptWouldNotOpenIsRefused) {
    // The digits give device 7, but the script builds the name with three digits. Loading the file
    // would give the host a device that the script cannot read.
    write("dev_0007.ini", "[Device]\nName=A\n");
    EXPECT_THAT(error(),
                HasSubstr("dev_0007.ini: the script reads device 7 from dev_007.ini, not from this file"));
}

TEST(StudioFolder, AFolderWithoutASystemIsRefused) {
    EXPECT_THAT(
        [] {
            try {
                Studio::load("/nonexistent/studio");
            } catch (const InputError& error) {
                return std::string(error.what());
            }
            // Reached when nothing was thrown. The empty text cannot contain the expected message,
            // so a load that succeeds fails the test.
            return std::string();
        }(),
        HasSubstr("expected a studio folder"));
}

TEST(PanelFiles, EveryPanelFileReadsAndCarriesItsControls) {
    struct Case {
        const char* file;
        std::vector<const char*> controls;
    };
    // The control names must match the panel files letter by letter. Numbered rows may be sampled
    // by their ends, as with Dest_1 and Dest_8, so the lists are not complete inventories.
    const Case cases[] = {
        {"panSwitch.ulvo_ui", {"Pnl_1", "Pnl_2", "Pnl_3", "Pnl_4", "Pnl_5", "Pnl_6", "Pnl_7", "Pnl_8"}},
        {"HomePanel.ulvo_ui", {"ActionAll", "AckAll", "alm_TxLine"}},
        {"PkgXYrouter.ulvo_ui",
         {"Pkg_XY_Src_Grp", "Pkg_XY_Dest_Grp", "Pkg_XY_Src", "Pkg_XY_Dest", "Take", "Undo", "Lvl_Vid",
          "Lvl_Aud", "Lvl_Key", "Lvl_Time"}},
        {"VideoXY.ulvo_ui",
         {"SrcGrp", "DestGrp", "SourceBtn", "DestBtn", "Take", "Undo", "DestID", "DestName", "CurSrcID",
          "CurSrcName", "NewSrcID", "NewSrcName"}},
        {"AudioXY.ulvo_ui",
         {"SrcGrp", "DestGrp", "SourceBtn", "DestBtn", "Take", "Undo", "DestID", "DestName", "CurSrcID",
          "CurSrcName", "NewSrcID", "NewSrcName"}},
        {"Timecode.ulvo_ui", {"SourceBtn", "DestBtn", "Take", "Undo", "Cancel"}},
        {"CameraStatus.ulvo_ui", {"SourceBtn", "DestBtn"}},
        {"PALrouter.ulvo_ui", {"SourceBtn", "DestBtn"}},
        {"CARtoCTA.ulvo_ui",
         {"SrcGrp", "SourceBtn", "Dest_1", "Dest_8", "Take", "Undo", "Lvl_Vid", "Lvl_Aud", "Cancel",
          "VidTally_1", "VidTally_8", "AudTally_1", "AudTally_8"}},
    };
    for (const auto& test : cases) {
        // A file that does not parse throws an InputError here, which GoogleTest reports as a
        // failure of the test.
        const PanelDeclaration panel = readPanelFile(std::string(ULVO_PANELS_FOLDER) + "/" + test.file);
        for (const char* control : test.controls)
            EXPECT_NE(panel.find(control), nullptr) << test.file << " " << control;
    }
    // The selectors that route name their router.
    for (const char* file : {"Timecode.ulvo_ui", "CameraStatus.ulvo_ui", "PALrouter.ulvo_ui"}) {
        const PanelDeclaration panel = readPanelFile(std::string(ULVO_PANELS_FOLDER) + "/" + file);
        EXPECT_TRUE(panel.find("DestBtn")->routes) << file;
        // A selector that routes needs a router to send the route to, so its device may not be
        // empty.
        EXPECT_FALSE(panel.find("DestBtn")->device.empty()) << file;
    }
}

TEST(PanelFiles, AWrongPanelFileNamesItsLine) {
    // The process id keeps test runs going on at the same time from writing to each other's file.
    const fs::path path = fs::temp_directory_path() / ("ulvo-panel-" + std::to_string(getpid()) + ".ulvo_ui");
    struct Case {
        const char* text;
        const char* message;
    };
    // Lines count from 1, with <panel> on the first. The leading colon in most messages ties the
    // number to the end of the file name. The last two cases give no line, because there the
    // document as a whole is at fault.
    const Case cases[] = {
        {"<panel>\n<button name=\"A\"/>\n<knob name=\"B\"/>\n</panel>\n", ":3: unknown element <knob>"},
        {"<panel>\n<button name=\"A\" colour=\"red\"/>\n</panel>\n",
         ":2: <button> has no attribute 'colour'"},
        {"<panel>\n<button label=\"A\"/>\n</panel>\n", ":2: expected a name"},
        {"<panel>\n<button name=\"A\"/>\n<display name=\"A\"/>\n</panel>\n",
         ":3: a second control named 'A'"},
        {"<panel>\n<pages name=\"P\" grid=\"G\"/>\n</panel>\n", ":2: grid=\"G\" names no grid"},
        {"<panel>\n<grid name=\"G\" device=\"R\" page-size=\"0\"/>\n</panel>\n",
         ":2: expected a whole number of at least 1"},
        {"<panel>\n<selector name=\"S\" device=\"R\" routes=\"true\"/>\n</panel>\n",
         ":2: a selector that routes lists destinations"},
        {"<panel>\n<button name=\"A\">\n</panel>\n", "not well-formed XML"},
        {"<screen/>\n", "expected the root element <panel>"},
    };
    for (const auto& test : cases) {
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before readPanelFile opens it.
        std::ofstream(path) << test.text;
        try {
            readPanelFile(path.string());
            // Reached when readPanelFile accepts the text; it records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "no error for " << test.text;
        } catch (const InputError& error) {
            EXPECT_THAT(error.what(), HasSubstr(test.message)) << test.text;
        }
    }
    fs::remove(path);
}

}  // namespace
