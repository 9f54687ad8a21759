// The floor hosts, out of sight of the benchmarks that call them.
#include "bench/floor_hosts.h"

#include <cstring>

namespace {

class BareHost final : public ulvo_client_callback {
public:
#if ULVO_MICROSOFT_LAYOUT
    // The hosts are static objects, so destroy frees nothing and only hands back the pointer.
    void* ULVO_THISCALL destroy(unsigned) override { return this; }
#endif
    char* ULVO_THISCALL callback(void*, int32_t) override { return nullptr; }
};

class CopyingHost final : public ulvo_client_callback {
public:
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned) override { return this; }
#endif
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type == ulvo_command) bench::takeCommand(data);
        return nullptr;
    }
};

// Each command overwrites this one buffer from its start; a null command leaves the last text in
// place.
char received[4096];

BareHost bare;
CopyingHost copying;

}  // namespace

void bench::takeCommand(const void* data) {
    if (!data) return;
    const char* command = static_cast<const char*>(data);
    std::size_t size = std::strlen(command);
    // Longer text is cut so that the terminator still fits: 5000 characters become 4095, and the
    // zero goes into received[4095], the last byte.
    if (size >= sizeof received) size = sizeof received - 1;
    std::memcpy(received, command, size);
    received[size] = '\0';
}

ulvo_client_callback& bench::bareHost() { return bare; }
ulvo_client_callback& bench::copyingHost() { return copying; }
