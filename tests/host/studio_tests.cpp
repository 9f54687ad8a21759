// Reading a studio from its configuration tree, and what a wrong tree is told.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/input_error.h"
#include "host/panel_model.h"
#include "host/studio.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

TEST(Studio, ReadsInstrumentsDatabasesAndCrosspoints) {
    const Studio studio = Studio::load(ULVO_EXAMPLE_STUDIO);
    EXPECT_EQ(studio.system(), "STUDIO3");
    const Device* sdi = studio.device(31);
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
    EXPECT_EQ(*xpts->entry(1, 40), "121,57");
}

class BadStudio : public ::testing::Test {
protected:
    BadStudio() : root(fs::temp_directory_path() / ("ulvo-studio-" + std::to_string(getpid()))) {
        fs::create_directories(root / "SYS" / "config" / "system");
    }
    ~BadStudio() override { fs::remove_all(root); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(root / "SYS" / "config" / "system" / name) << text;
    }
    std::string error() {
        try {
            Studio::load(root);
        } catch (const InputError& failure) {
            return failure.what();
        }
        return "no error";
    }
    fs::path root;
};

TEST_F(BadStudio, ErrorsNameTheFileTheLineAndWhatWasExpected) {
    struct Case {
        const char* text;
        const char* where;
        const char* message;
    };
    const Case cases[] = {
        {"[Device]\nName=A\nRouter=maybe\n", "dev_005.ini:3", "expected yes or no for Router"},
        {"[Device]\nName=A\nColour=red\n", "dev_005.ini:3", "unknown key 'Colour'"},
        {"[Device]\nRouter=yes\n", "dev_005.ini:1", "expected Name= in [Device]"},
        {"[Database]\nDatabaseSize_0=4\n", "dev_005.ini", "expected a [Device] section"},
        {"[Device]\nName=A\n[Database]\nDatabaseSize_1=-3\n", "dev_005.ini:4", "at least 0"},
        {"[Device]\nName=A\n[Database]\nSize=3\n", "dev_005.ini:4", "expected DatabaseSize_N=size"},
        {"[Device]\nName=A\n[Database_0]\n9-2=x\n", "dev_005.ini:4", "expected an index or a range"},
        {"[Device]\nName=A\n[Crosspoints]\n1=2\n", "dev_005.ini", "[Crosspoints] needs Router=yes"},
        {"[Device]\nName=A\nRouter=yes\n[Database]\nDatabaseSize_1=4\n[Crosspoints]\n9=1\n", "dev_005.ini",
         "crosspoint 9=1 is outside"},
        {"[Device]\nName=A\n[Routes]\n", "dev_005.ini:3", "unknown section [Routes]"},
        {"[Device\nName=A\n", "dev_005.ini:1", "expected ']'"},
        {"Name=A\n", "dev_005.ini:1", "expected a [section] before the first key"},
        {"[Device]\nName A\n", "dev_005.ini:2", "expected a [section], a key=value line or a comment"},
    };
    for (const auto& test : cases) {
        write("dev_005.ini", test.text);
        const std::string message = error();
        EXPECT_THAT(message, HasSubstr(test.where)) << test.text;
        EXPECT_THAT(message, HasSubstr(test.message)) << test.text;
    }
}

TEST_F(BadStudio, TwoDevicesMayNotShareAName) {
    write("dev_005.ini", "[Device]\nName=Router\n");
    write("dev_006.ini", "[Device]\nName=Router\n");
    EXPECT_THAT(error(), HasSubstr("the name 'Router' is already device 5"));
}

TEST(StudioFolder, AFolderWithoutASystemIsRefused) {
    EXPECT_THAT(
        [] {
            try {
                Studio::load("/nonexistent/studio");
            } catch (const InputError& error) {
                return std::string(error.what());
            }
            return std::string();
        }(),
        HasSubstr("expected a studio folder"));
}

TEST(PanelFiles, EveryPanelFileReadsAndCarriesItsControls) {
    struct Case {
        const char* file;
        std::vector<const char*> controls;
    };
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
        const PanelSpec panel = readPanelFile(std::string(ULVO_PANELS_FOLDER) + "/" + test.file);
        for (const char* control : test.controls)
            EXPECT_NE(panel.find(control), nullptr) << test.file << " " << control;
    }
    // The selectors that route name their router.
    for (const char* file : {"Timecode.ulvo_ui", "CameraStatus.ulvo_ui", "PALrouter.ulvo_ui"}) {
        const PanelSpec panel = readPanelFile(std::string(ULVO_PANELS_FOLDER) + "/" + file);
        EXPECT_TRUE(panel.find("DestBtn")->routes) << file;
        EXPECT_FALSE(panel.find("DestBtn")->device.empty()) << file;
    }
}

TEST(PanelFiles, AWrongPanelFileNamesItsLine) {
    const fs::path path = fs::temp_directory_path() / ("ulvo-panel-" + std::to_string(getpid()) + ".ulvo_ui");
    struct Case {
        const char* text;
        const char* message;
    };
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
        std::ofstream(path) << test.text;
        try {
            readPanelFile(path.string());
            ADD_FAILURE() << "no error for " << test.text;
        } catch (const InputError& error) {
            EXPECT_THAT(error.what(), HasSubstr(test.message)) << test.text;
        }
    }
    fs::remove(path);
}

}  // namespace
