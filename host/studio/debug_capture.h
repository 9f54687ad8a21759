// The script's debugger output, taken while the script runs so that the trace
// shows each line beside the message that caused it. On POSIX the script's
// platform layer writes it to the descriptor named by ULVO_DEBUG_FD: a file
// the host shares with a mapping of it, so that seeing whether a delivery
// wrote anything reads one byte of memory and costs no system call. Standard
// error stays the process's own, so that what else the script or a sanitizer
// writes there reaches the output as it is written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // From now on the script's debugger output comes to this capture.
    void begin();
    // The lines written since begin(), without the platform's "debug: "
    // prefix; the capture is empty again after.
    std::vector<std::string> end();

private:
    std::FILE* file_ = nullptr;
    const char* window_ = nullptr;  // the first bytes of the file, mapped
};
