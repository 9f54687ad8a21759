// The operating-system layer on Windows: the system's own environment,
// profile reader and debugger output, exactly as a script on the facility's
// host sees them.

#if defined(_WIN32)

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/os/system_debugger.h"
#include "platform/os/ulvo_os.h"

namespace ulvo_os {

namespace {

// What GetPrivateProfileStringA gives for an entry that is not there: the
// fallback without its trailing blanks, cut to the buffer.
std::size_t copyFallback(const char* fallback, char* buffer, std::size_t size) {
    std::size_t count = fallback ? std::strlen(fallback) : 0;
    while (count > 0 && fallback[count - 1] == ' ') --count;
    if (count > size - 1) count = size - 1;
    if (count > 0) std::memcpy(buffer, fallback, count);
    buffer[count] = '\0';
    return count;
}

}  // namespace

const char* environment(const char* name) { return name ? std::getenv(name) : nullptr; }

std::size_t readProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                              std::size_t size, const char* path) {
    if (!buffer || size == 0) return 0;
    // A null section or key would make the system list the file's section or
    // key names instead of reading one value.
    if (!section || !key || !path) return copyFallback(fallback, buffer, size);
    const DWORD capacity = size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                                    : static_cast<DWORD>(size);
    return GetPrivateProfileStringA(section, key, fallback, buffer, capacity, path);
}

void writeToDebugger(const char* message) { OutputDebugStringA(message); }

}  // namespace ulvo_os

#endif
