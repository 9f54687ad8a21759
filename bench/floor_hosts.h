// The hosts every figure is measured against. They live in their own
// translation unit and are reached only through the interface, so that a
// call to them is the real indirect call a host's callback is: the compiler
// of a benchmark sees no class it could guess and call directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/ulvo_client_callback.h"

namespace bench {

// A host whose callback does nothing and answers null.
ulvo_client_callback& bareHost();

// What every benchmark host does with a command, as a host that executes it
// must: reads its length and copies its bytes into a buffer of its own.
// Out of line, so that no benchmark's compiler can see it is never read.
void takeCommand(const void* command);

// A host whose callback takes a command's bytes (type 0) with takeCommand
// and answers null; every other type it only answers null.
ulvo_client_callback& copyingHost();

// One call a script made of its host, kept so that it can be made again.
struct HostCall {
    int32_t type = 0;
    std::string text;  // the command, for type 0
};

// Makes `calls` again, each a real call of `host`: what the calls a message
// made cost at least.
inline void replay(ulvo_client_callback& host, std::vector<HostCall>& calls) {
    for (HostCall& call : calls) host.callback(call.text.data(), call.type);
}

}  // namespace bench
