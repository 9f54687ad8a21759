// The operating-system layer on Windows: the system's own profile reader and
// debugger output, exactly as a script on the facility's host sees them.

#if defined(_WIN32)

#include <windows.h>

#include <cstdlib>
#include <limits>

#include "platform/os/os_common.h"
#include "platform/os/ulvo_os.h"

namespace ulvo_os {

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

namespace ulvo_os {

void* allocateZeroed(std::size_t bytes) {
    if (bytes < zeroedPagesFrom) return std::calloc(bytes ? bytes : 1, 1);
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releaseZeroed(void* block, std::size_t bytes) {
    if (!block) return;
    if (bytes < zeroedPagesFrom)
        std::free(block);
    else
        VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace ulvo_os

#endif
