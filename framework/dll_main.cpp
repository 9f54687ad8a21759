// The DLL entry of every script built on the framework. The C runtime's start-up
// code asks for DllMain, so the linker takes this one from the framework
// library, unless the script defines its own.
#if defined(_WIN32)
#include <windows.h>

// Thread notifications are of no use to a script that starts no threads.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
#endif
