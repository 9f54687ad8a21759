#include "host/debug_capture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

DebugCapture::DebugCapture() {
#ifndef _WIN32
    file_ = std::tmpfile();
#endif
}

DebugCapture::~DebugCapture() {
    if (file_) std::fclose(file_);
}

void DebugCapture::begin() {
#ifndef _WIN32
    if (!file_) return;
    std::fflush(stderr);
    saved_ = dup(2);
    if (saved_ >= 0) dup2(fileno(file_), 2);
#endif
}

std::vector<std::string> DebugCapture::end() {
    std::vector<std::string> lines;
#ifndef _WIN32
    if (!file_ || saved_ < 0) return lines;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    const long size = std::ftell(file_);
    if (size <= 0) return lines;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::rewind(file_);
    text.resize(std::fread(text.data(), 1, text.size(), file_));
    std::rewind(file_);
    if (ftruncate(fileno(file_), 0) != 0) return lines;
    const std::string prefix = "debug: ";
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        lines.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
        at = end == std::string::npos ? text.size() : end + 1;
    }
#endif
    return lines;
}
