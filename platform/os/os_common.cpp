// The parts of the operating-system layer that are the same on every
// platform: the environment, the profile reader's fallback and the debug sink,
// which takes the message instead of the system's debugger output when a test
// or tool sets one.

#include <cstdlib>
#include <cstring>

#include "platform/os/os_common.h"
#include "platform/os/ulvo_os.h"

namespace ulvo_os {

namespace {

struct DebugTarget {
    DebugSink sink = nullptr;
    void* context = nullptr;
};

// Where debugOutput writes; the default is the system's debugger output.
DebugTarget debugTarget;

}  // namespace

const char* environment(const char* name) { return name ? std::getenv(name) : nullptr; }

std::size_t copyFallback(const char* fallback, char* buffer, std::size_t size) {
    std::size_t count = fallback ? std::strlen(fallback) : 0;
    while (count > 0 && fallback[count - 1] == ' ') --count;
    if (count > size - 1) count = size - 1;
    if (count > 0) std::memcpy(buffer, fallback, count);
    buffer[count] = '\0';
    return count;
}

void debugOutput(const char* text) {
    const char* message = text ? text : "";
    if (debugTarget.sink) {
        debugTarget.sink(message, debugTarget.context);
        return;
    }
    writeToDebugger(message);
}

void setDebugSink(DebugSink sink, void* context) {
    debugTarget.sink = sink;
    debugTarget.context = sink ? context : nullptr;
}

}  // namespace ulvo_os
