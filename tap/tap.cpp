// The two forwarding objects and the tap's one export.
#include <exception>
#include <filesystem>

#include "platform/os/ulvo_os.h"
#include "tap/ulvo_tap.h"

namespace {

// Runs one piece of the recording's work, unless the recording was given
// up. Whatever goes wrong in it costs the recording, never the session.
template <typename Work>
void recording(Recorder& recorder, Work&& work) noexcept {
    if (!recorder.writing()) return;
    try {
        work();
    } catch (...) {
        try {
            recorder.comment("the tap could not record what happened here");
        } catch (...) {
        }
    }
}

}  // namespace

void tapSays(const std::string& text) {
    try {
        ulvo_os::debugOutput(("ulvo-tap: " + text).c_str());
    } catch (...) {
    }
}

// ---- the host the real script sees

#if ULVO_MICROSOFT_LAYOUT
void* ULVO_THISCALL TapHost::destroy(unsigned flags) {
    // No script should destroy its host; if one does, the host sees it as it would have.
    recording(recorder_, [&] { recorder_.comment("the script destroyed its host's callback object"); });
    return host_->destroy(flags);
}
#endif

char* ULVO_THISCALL TapHost::callback(void* data, int32_t type) {
    if (type == ulvo_command) {
        ++commands_;
        recording(recorder_, [&] { recorder_.commandSent(static_cast<const char*>(data)); });
        char* result = host_->callback(data, type);
        --commands_;
        recording(recorder_, [&] { recorder_.command(static_cast<const char*>(data), result); });
        return result;
    }
    if (type == ulvo_release) {
        recording(recorder_, [&] { recorder_.scriptRelease(static_cast<const char*>(data)); });
    } else {
        recording(recorder_, [&] { recorder_.otherFromScript(type); });
    }
    return host_->callback(data, type);
}

// ---- the script the host sees

TapScript::TapScript(std::unique_ptr<ScriptLibrary> library, ulvo_client_callback* host,
                     const std::string& recording)
    : library_(std::move(library)), recorder_(recording), tapHost_(host, recorder_) {}

TapScript* TapScript::create(ulvo_client_callback* host, const char* path) noexcept {
    TapScript* tap = nullptr;
    try {
        const TapPlaces places = tapPlaces();
        if (places.script.empty()) {
            tapSays("cannot tell where the real script is; set ULVO_TAP_SCRIPT to its file");
            return nullptr;
        }
        std::error_code error;
        if (std::filesystem::equivalent(places.script, places.tap, error)) {
            tapSays("ULVO_TAP_SCRIPT names the tap itself (" + places.script + "), not the real script");
            return nullptr;
        }
        auto library = std::make_unique<ScriptLibrary>(places.script, ulvo_entry_point_name);
        tap = new TapScript(std::move(library), host, places.recording);
        recording(tap->recorder_, [&] {
            tap->recorder_.start(places.script, places.tap);
            tap->recorder_.load(path);
        });
    } catch (const std::exception& error) {
        tapSays(std::string("the real script cannot be loaded: ") + error.what());
        delete tap;
        return nullptr;
    }
    // A host given as null stays null: the script then sends nothing, as it would.
    try {
        tap->script_ = tap->library_->entryPoint<ulvo_load_function>()(host ? &tap->tapHost_ : nullptr, path);
    } catch (...) {
        // Not the contract, but the host must not see it: as a script that does not start.
        tap->script_ = nullptr;
    }
    if (!tap->script_) {
        recording(tap->recorder_,
                  [&] { tap->recorder_.comment("the real script's entry point returned null"); });
        tapSays("the real script " + tap->library_->path() +
                " did not start (its entry point returned null)");
        delete tap;
        return nullptr;
    }
    recording(tap->recorder_, [&] { tap->recorder_.returned(); });
    return tap;
}

TapScript::~TapScript() {
    if (!script_) return;
    recording(recorder_, [&] { recorder_.destroy(); });
    ulvo_destroy(script_);
    recording(recorder_, [&] { recorder_.destroyed(); });
}

#if ULVO_MICROSOFT_LAYOUT
void* ULVO_THISCALL TapScript::destroy(unsigned flags) { return ulvo_destroy_object(this, flags); }
#endif

char* ULVO_THISCALL TapScript::callback(void* data, int32_t type) {
    // A message the host delivers while it carries out a command is written
    // inside that command, where a replay delivers it again.
    const bool nested = tapHost_.inCommand();
    if (nested) recording(recorder_, [&] { recorder_.nestedMessage(); });
    recording(recorder_, [&] { recorder_.message(data, type); });
    char* result = script_->callback(data, type);
    recording(recorder_, [&] { recorder_.messageResult(type, result, nested); });
    if (nested) recording(recorder_, [&] { recorder_.nestedEnd(); });
    return result;
}

// Creates the tap in front of the real script. Nothing is thrown to the host.
ULVO_EXPORT ulvo_client_callback* load_ulvo_client_script(ulvo_client_callback* host, const char* path) {
    return TapScript::create(host, path);
}
