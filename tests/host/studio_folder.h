// A studio folder of a test's own, SYS/config/system under a fresh root, for
// tests that write device files and read them back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/studio/studio.h"
#include "platform/os/input_error.h"

class StudioFolder : public ::testing::Test {
protected:
    StudioFolder()
        : root(std::filesystem::temp_directory_path() / ("ulvo-studio-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(root / "SYS" / "config" / "system");
    }
    ~StudioFolder() override { std::filesystem::remove_all(root); }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(root / "SYS" / "config" / "system" / name) << text;
    }
    // What reading the studio says is wrong, or "no error".
    std::string error() {
        try {
            Studio::load(root);
        } catch (const InputError& failure) {
            return failure.what();
        }
        return "no error";
    }
    std::filesystem::path root;
};
