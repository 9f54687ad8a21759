// A started Kavrin on a recording host, in a small studio: the eight
// instruments answer their look-ups with distinct device numbers, the CTA
// routers have database sizes, and the CAR-to-CTA line is configured.
// The start-up commands are cleared, so a test sees only what it causes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "panel/kavrin.h"
#include "support/recording_host.h"

// Device numbers the test studio gives its instruments.
namespace studio {
inline constexpr int32_t packager = 11;
inline constexpr int32_t ctaSdi = 12;
inline constexpr int32_t ctaAudio = 13;
inline constexpr int32_t ctaTimecode = 14;
inline constexpr int32_t carNames = 15;
inline constexpr int32_t carXpts = 16;
inline constexpr int32_t carSdi = 17;
inline constexpr int32_t carAudio = 18;
}  // namespace studio

class KavrinTest : public ::testing::Test {
protected:
    // The studio; a derived fixture may change these in its constructor.
    int32_t lineIndex = 40;                     // "value" of torvale.CAR_to_CTA_Line1
    std::string lineEntry = "121,57";           // entry lineIndex of database 1 of "CAR Package XPTS"
    std::array<int32_t, 4> sizes{16, 8, 8, 4};  // database 1 sizes: packager, CTA SDI, CTA audio, timecode
    std::array<bool, 4> sizeEntries{true, true, true, true};  // whether each device file holds its size
    bool answerLookUps = true;                                // the instruments answer "SD"
    // Load the real shared library through its entry point, as a host does,
    // instead of constructing the object here. kavrin() still reaches the
    // object: both are built from the same declaration.
    bool throughLibrary = false;
    std::string path;  // the path text the script is created with

    void SetUp() override { start(); }
    // Destroys the script, then checks that every reply it got went back
    // once and in time.
    void TearDown() override {
        script.reset();
        std::filesystem::remove_all(root_);
        for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
    }

    // Builds the configuration tree, answers the look-ups, creates the
    // script and forgets the commands of its start-up.
    void start() {
        writeConfiguration();
        launch();
    }

    // Answers the look-ups, creates the script on the tree already written,
    // keeps the start-up commands in startUpCommands and forgets them.
    void launch() {
        const std::array<std::pair<const char*, int32_t>, 8> instruments{{
            {"CTA ULVO Packager", studio::packager},
            {"CTA SDI Router", studio::ctaSdi},
            {"CTA Audio Router", studio::ctaAudio},
            {"CTA Timecode Router", studio::ctaTimecode},
            {"CAR Package Names", studio::carNames},
            {"CAR Package XPTS", studio::carXpts},
            {"CAR SDI Router", studio::carSdi},
            {"CAR Audio Router", studio::carAudio},
        }};
        if (answerLookUps)
            for (const auto& [name, device] : instruments) host.answerDevice(name, std::to_string(device));
        host.answerName(studio::carXpts, 1, lineIndex, lineEntry);
        if (throughLibrary)
            script = std::make_unique<ScriptUnderTest>(host, kavrinLibrary(), path.c_str());
        else
            script = std::make_unique<ScriptUnderTest>(host, new Kavrin(&host, path.c_str()));
        startUpCommands = host.take();
        ASSERT_TRUE(script->loaded());
    }

    // Where the device files live: <QV_ROOT>/<QV_SYSTEM>/config/system.
    std::filesystem::path systemFolder() const { return root_ / "studio" / "config" / "system"; }

    // Builds the configuration tree and points QV_ROOT and QV_SYSTEM at it.
    void writeConfiguration() {
        static int serial = 0;
        root_ = std::filesystem::temp_directory_path() /
                ("kavrin-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        const auto system = systemFolder();
        std::filesystem::create_directories(system);
        const std::array<int32_t, 4> devices{studio::packager, studio::ctaSdi, studio::ctaAudio,
                                             studio::ctaTimecode};
        for (std::size_t i = 0; i < devices.size(); ++i) {
            char file[32];
            snprintf(file, sizeof file, "dev_%03d.ini", devices[i]);
            std::ofstream out(system / file);
            out << "[Database]\n";
            if (sizeEntries[i]) out << "DatabaseSize_1=" << sizes[i] << "\n";
        }
        std::ofstream(root_ / "studio" / "config" / "torvale.ini")
            << "[CAR_to_CTA_Line1]\nvalue=" << lineIndex << "\n";
        setenv("QV_ROOT", root_.string().c_str(), 1);
        setenv("QV_SYSTEM", "studio", 1);
    }

    Kavrin& kavrin() { return *static_cast<Kavrin*>(script->script()); }
    std::vector<std::string> take() { return host.take(); }

    RecordingHost host;
    std::unique_ptr<ScriptUnderTest> script;

    std::vector<std::string> startUpCommands;  // what start-up sent, in order

private:
    std::filesystem::path root_;
};
