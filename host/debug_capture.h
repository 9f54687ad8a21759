// The script's debugger output, taken from standard error while the script
// runs, so that the trace shows each line beside the message that caused it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // From now on standard error goes to the capture.
    void begin();
    // Standard error is put back; the lines written since begin(), without
    // the platform's "debug: " prefix.
    std::vector<std::string> end();

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};
