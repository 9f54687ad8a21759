// Where the tap is, where the real script is and where the recording goes.
#include <ctime>
#include <filesystem>

#include "platform/os/ulvo_os.h"
#include "tap/ulvo_tap.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The file this code was loaded from.
std::string ownFile() {
#if defined(_WIN32)
    HMODULE module = nullptr;
    // The address of a function in this module tells Windows which module to look up. The
    // reference count is left unchanged, so the handle needs no FreeLibrary.
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&tapPlaces), &module))
        return {};
    char name[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(module, name, sizeof name);
    // A name too long for the buffer is cut and reported with a length equal to the buffer's size,
    // so that case gives the empty text instead of a cut path.
    return length > 0 && length < sizeof name ? std::string(name, length) : std::string();
#else
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&tapPlaces), &info) || !info.dli_fname) return {};
    return info.dli_fname;
#endif
}

std::string variable(const char* name) {
    const char* value = ulvo_os::environment(name);
    return value ? value : "";
}

// kavrin.dll gives kavrin.real.dll; libkavrin.so gives libkavrin.real.so.
std::string realBeside(const std::filesystem::path& tap) {
    std::filesystem::path real = tap;
    real.replace_filename(tap.stem().string() + ".real" + tap.extension().string());
    return real.string();
}

// kavrin-20261224-163000.scenario in `folder`, named after the tap's file.
std::string recordingIn(const std::filesystem::path& folder, const std::filesystem::path& tap) {
    const std::time_t now = std::time(nullptr);
    char stamp[32] = "";
    if (const std::tm* local = std::localtime(&now))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
    const std::string stem = tap.empty() ? std::string("ulvo-tap") : tap.stem().string();
    return (folder / (stem + "-" + stamp + ".scenario")).string();
}

}  // namespace

TapPlaces tapPlaces() {
    TapPlaces places;
    places.tap = ownFile();
    places.script = variable("ULVO_TAP_SCRIPT");
    places.recording = variable("ULVO_TAP_LOG");
    if (places.script.empty() && !places.tap.empty()) places.script = realBeside(places.tap);
    // ULVO_TAP_LOG naming a folder: the recording goes inside it, named as beside the tap.
    std::error_code error;
    if (!places.recording.empty() && std::filesystem::is_directory(places.recording, error))
        places.recording = recordingIn(places.recording, places.tap);
    if (places.recording.empty() && !places.tap.empty())
        places.recording = recordingIn(std::filesystem::path(places.tap).parent_path(), places.tap);
    return places;
}
