// ulvo_config: named configuration entries in the system's config folder.

#include "platform/os/ulvo_os.h"
#include "platform/ulvo_platform.h"

namespace {

// Room for a value as the profile reader gives it: 255 characters.
constexpr std::size_t valueBufferSize = 256;

// The longest path the Windows reader opens; a longer one reads as missing on
// every platform, so that the two cannot differ.
constexpr int maxPathLength = 259;

}  // namespace

ulvo_config::ulvo_config() = default;

ulvo_config::ulvo_config(const char* entryName) : name_(entryName) {}

ulvo_config::ulvo_config(const ulvo_config& other) = default;

ulvo_config::~ulvo_config() = default;

ulvo_config& ulvo_config::operator=(const ulvo_config& other) = default;

ulvo_string ulvo_config::attr(const char* name) const {
    // "file.id" is section [id] of <QV_ROOT>\<QV_SYSTEM>\config\<file>.ini.
    ulvo_string file;
    ulvo_string id;
    if (name_.split('.', file, id) != 2 || file.isEmpty() || id.isEmpty() || !name) return {};
    const char* root = ulvo_os::environment("QV_ROOT");
    const char* system = ulvo_os::environment("QV_SYSTEM");
    if (!root || !system) return {};

    const ulvo_string path = ulvo_string(root) + "\\" + system + "\\config\\" + file + ".ini";
    if (path.length() > maxPathLength) return {};
    char value[valueBufferSize];
    ulvo_os::readProfileString(id, name, "", value, sizeof value, path);
    return ulvo_string(value);
}
