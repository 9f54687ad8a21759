// A folder of files made for one test and removed after it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ulvo_platform_XXXXXX").string();
        if (mkdtemp(pattern.data())) root_ = pattern;
    }
    ~TempTree() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // Whether the folder could be made; a test without it cannot run.
    bool ready() const { return !root_.empty(); }
    const std::string& root() const { return root_; }

    // Writes `text` to `relative` (with '/' separators), making its folders.
    std::string write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path path = std::filesystem::path(root_) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

private:
    std::string root_;
};

// The path as Windows writes it, which the platform layer must accept.
inline std::string backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}
