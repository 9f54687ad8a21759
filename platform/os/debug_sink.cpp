// The debugger output, the same on every platform up to the system's own
// output call: a sink set by a test or tool takes the message instead.

#include "platform/os/system_debugger.h"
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
