// The system's own debugger output, which each platform's layer gives
// (os_posix.cpp, os_windows.cpp) and debugOutput falls back on.
#pragma once

namespace ulvo_os {

// Writes `message` (never null) as OutputDebugStringA does on Windows; on
// POSIX, one line "debug: <message>" on standard error.
void writeToDebugger(const char* message);

}  // namespace ulvo_os
