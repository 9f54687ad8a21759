// The script's one export.
#include "panel/kavrin.h"

#if defined(_WIN32)
#include <windows.h>

// Thread notifications are of no use to a script that starts no threads.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
#endif

// Creates the panel object for `host`. Its start-up runs inside the
// constructor; nothing it does may throw across to the host, and a failed
// allocation gives null.
ULVO_EXPORT ulvo_client_callback* load_ulvo_client_script(ulvo_client_callback* host, const char* path) {
    try {
        return new (std::nothrow) Kavrin(host, path);
    } catch (...) {
        return nullptr;
    }
}
