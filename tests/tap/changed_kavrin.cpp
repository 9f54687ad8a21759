// kavrin with one deliberate change, for the replay's tests: a routing panel's
// Take flashes at 400 ms instead of 500 ms. Everything else is the real
// script, so a replay of a real session against it differs at the first
// arming of a Take, and nowhere before.
#include <new>
#include <string>

#include "panel/kavrin.h"

namespace {

// Stands between the script and its host and changes that one command.
class ChangingHost final : public ulvo_client_callback {
public:
    explicit ChangingHost(ulvo_client_callback* host) : host_(host) {}
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned) override { return this; }
#endif
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type == ulvo_command && data) {
            std::string command = static_cast<const char*>(data);
            const std::string flash = " 500";
            if (command.rfind("ET ", 0) == 0 && command.size() > flash.size() &&
                command.compare(command.size() - flash.size(), flash.size(), flash) == 0) {
                command.replace(command.size() - 3, 3, "400");
                return host_->callback(command.data(), type);
            }
        }
        return host_->callback(data, type);
    }

private:
    ulvo_client_callback* host_;
};

class ChangedKavrin final : public ulvo_client_callback {
public:
    ChangedKavrin(ulvo_client_callback* host, const char* path)
        : changing_(host), kavrin_(host ? &changing_ : nullptr, path) {}
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override { return ulvo_destroy_object(this, flags); }
#endif
    char* ULVO_THISCALL callback(void* data, int32_t type) override { return kavrin_.callback(data, type); }

private:
    ChangingHost changing_;
    Kavrin kavrin_;
};

}  // namespace

ULVO_EXPORT ulvo_client_callback* load_ulvo_client_script(ulvo_client_callback* host, const char* path) {
    try {
        return new (std::nothrow) ChangedKavrin(host, path);
    } catch (...) {
        return nullptr;
    }
}
