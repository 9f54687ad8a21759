/*
 * Loads a library, looks up one function in it and keeps both until destruction. The constructor
 * either leaves a loaded library with a non-null entry point or throws InputError. Both the
 * destructor and the failed lookup unload through close().
 */
#include "platform/os/script_library.h"

#include "platform/os/input_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

ScriptLibrary::ScriptLibrary(const std::string& path, const char* entryName) : path_(path) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module)
        throw InputError(
            path, "cannot load this script library (Windows error " + std::to_string(GetLastError()) + ")");
    handle_ = module;
    entryPoint_ = reinterpret_cast<AnyFunction>(reinterpret_cast<void*>(GetProcAddress(module, entryName)));
#else
    // A path without a slash would make dlopen search the system's folders.
    const std::string local = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every function reference at loading, so a missing one fails here and not
    // at a later call.
    handle_ = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* reason = dlerror();
        throw InputError(path,
                         std::string("cannot load this script library: ") + (reason ? reason : "unknown"));
    }
    entryPoint_ = reinterpret_cast<AnyFunction>(dlsym(handle_, entryName));
#endif
    if (!entryPoint_) {
        // A constructor that throws gets no destructor call, so the library is released here.
        close();
        throw InputError(
            path, std::string("the library has no entry point ") + entryName + "; is it a panel script?");
    }
}

// A pointer got from entryPoint() must not be called after this.
ScriptLibrary::~ScriptLibrary() { close(); }

void ScriptLibrary::close() {
    if (!handle_) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}
