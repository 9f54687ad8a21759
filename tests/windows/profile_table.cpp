// The profile-reading table of cases against the system's own
// GetPrivateProfileStringA, called directly: the POSIX reader runs the same
// table, so the two agree wherever the table says anything. Each case's file
// is written under the temporary folder and read through its Windows path.
//
// Prints one line per case and then "N passed, M failed"; the exit code is 0
// only when nothing failed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/profile_cases.h"

namespace {

// One file name per case: the system may keep the file it read last, so a
// case never reuses the name of another.
std::string casePath(const std::string& folder, int number) {
    return folder + "\\case_" + std::to_string(number) + ".ini";
}

bool writeFile(const std::string& path, const char* text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const std::size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, file) == length;
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main() {
    char temp[MAX_PATH];
    if (GetTempPathA(sizeof temp, temp) == 0) {
        std::printf("no temporary folder\n0 passed, 1 failed\n");
        return 1;
    }
    const std::string folder = std::string(temp) + "ulvo-profile-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);

    int passed = 0;
    int failed = 0;
    int number = 0;
    for (const ProfileCase& c : profileCases) {
        const std::string path = casePath(folder, number++);
        if (c.fileText && !writeFile(path, c.fileText)) {
            std::printf("FAIL - %s: cannot write %s\n", c.name, path.c_str());
            ++failed;
            continue;
        }
        char buffer[profileBufferSize];
        std::memset(buffer, '#', sizeof buffer);
        const DWORD copied =
            GetPrivateProfileStringA(c.section, c.key, c.fallback, buffer, sizeof buffer, path.c_str());
        const bool ended = std::memchr(buffer, '\0', sizeof buffer) != nullptr;
        if (ended && std::strcmp(buffer, c.expected) == 0 && copied == std::strlen(c.expected)) {
            std::printf("ok - %s\n", c.name);
            ++passed;
        } else {
            std::printf("FAIL - %s: got \"%.*s\" (%lu characters), expected \"%s\"\n", c.name,
                        static_cast<int>(sizeof buffer), buffer, static_cast<unsigned long>(copied),
                        c.expected);
            ++failed;
        }
        if (c.fileText) DeleteFileA(path.c_str());
    }
    RemoveDirectoryA(folder.c_str());

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
