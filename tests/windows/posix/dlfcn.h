// The dynamic-loading calls the tests use to load the script as a host does,
// in terms of LoadLibrary and GetProcAddress. The Windows build finds this
// header in place of the system's.
#pragma once

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

inline constexpr int RTLD_LAZY = 1;
inline constexpr int RTLD_NOW = 2;
inline constexpr int RTLD_LOCAL = 0;

inline void* dlopen(const char* path, int) { return LoadLibraryA(path); }

inline void* dlsym(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

inline int dlclose(void* library) { return FreeLibrary(static_cast<HMODULE>(library)) ? 0 : -1; }

// The last error as text; valid until the next call.
inline const char* dlerror() {
    static char text[32];
    std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(GetLastError()));
    return text;
}

#endif
