// A host that executes nothing and answers every message with null, behind
// the virtual call a real host's callback is: the floor of what the script's
// calls to its host cost.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "framework/ulvo_client_callback.h"

namespace bench {

class SilentHost final : public ulvo_client_callback {
public:
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned) override { return this; }
#endif
    char* ULVO_THISCALL callback(void* data, int32_t) override {
        benchmark::DoNotOptimize(data);
        return nullptr;
    }
};

}  // namespace bench
