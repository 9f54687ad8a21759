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

// kavrin-20261224-163000.scenario beside the tap.
std::string recordingBeside(const std::filesystem::path& tap) {
    const std::time_t now = std::time(nullptr);
    // Stays empty when the local time cannot be had; the name then ends in "-.scenario".
    char stamp[32] = "";
    if (const std::tm* local = std::localtime(&now))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", local);
    std::filesystem::path recording = tap;
    recording.replace_filename(tap.stem().string() + "-" + stamp + ".scenario");
    return recording.string();
}

}  // namespace

// A variable that is set and not empty wins over the name derived from the tap's own path. When
// that path is unknown, nothing can be derived and a place without a variable stays empty.
TapPlaces tapPlaces() {
    TapPlaces places;
    places.tap = ownFile();
    places.script = variable("ULVO_TAP_SCRIPT");
    places.recording = variable("ULVO_TAP_LOG");
    if (places.script.empty() && !places.tap.empty()) places.script = realBeside(places.tap);
    if (places.recording.empty() && !places.tap.empty()) places.recording = recordingBeside(places.tap);
    return places;
}
