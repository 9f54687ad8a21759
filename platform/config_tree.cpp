// ulvo_tree: where a script's configuration lives, and reading it.

#include <cstdio>

#include "platform/os/ulvo_os.h"
#include "platform/ulvo_platform.h"

namespace ulvo_tree {

namespace {

// Builds the paths of a script's INI files from two environment variables and reads single values
// from them. If either variable is unset the path is empty, and readValue answers an empty path
// with an empty value, so callers can chain the two unchecked. databaseSize reads through the same
// route.
constexpr std::size_t valueBufferSize = longestValue + 1;

}  // namespace

ulvo_string configFolderPath(const char* root, const char* system) {
    return ulvo_string(root) + "\\" + system + "\\" + configFolder + "\\";
}

ulvo_string deviceFileName(int32_t device) {
    char name[32];
    // Pads to three digits without cutting longer numbers: 7 gives "dev_007.ini", 1234 gives
    // "dev_1234.ini".
    std::snprintf(name, sizeof name, "dev_%03d.ini", static_cast<int>(device));
    return ulvo_string(name);
}

ulvo_string entryFilePath(const char* root, const char* system, const char* file) {
    return configFolderPath(root, system) + file + ".ini";
}

ulvo_string deviceFilePath(const char* root, const char* system, int32_t device) {
    return configFolderPath(root, system) + deviceFolder + "\\" + deviceFileName(device);
}

ulvo_string entryFilePath(const char* file) {
    const char* root = ulvo_os::environment(rootVariable);
    const char* system = ulvo_os::environment(systemVariable);
    return root && system ? entryFilePath(root, system, file) : ulvo_string();
}

ulvo_string deviceFilePath(int32_t device) {
    const char* root = ulvo_os::environment(rootVariable);
    const char* system = ulvo_os::environment(systemVariable);
    return root && system ? deviceFilePath(root, system, device) : ulvo_string();
}

ulvo_string readValue(const ulvo_string& path, const char* section, const char* key) {
    // An overlong path is refused whole, since a shortened one could name another file.
    if (path.isEmpty() || path.length() > longestPath) return {};
    char value[valueBufferSize];
    // A missing file, section or key gives the empty fallback; a value beyond longestValue
    // characters is cut.
    ulvo_os::readProfileString(section, key, "", value, sizeof value, path);
    return ulvo_string(value);
}

int32_t databaseSize(const ulvo_string& path, int32_t database) {
    char key[32];
    // Database 1, the destination names, is looked up as "DatabaseSize_1".
    std::snprintf(key, sizeof key, "DatabaseSize_%d", static_cast<int>(database));
    return readValue(path, "Database", key).toInt();
}

}  // namespace ulvo_tree
