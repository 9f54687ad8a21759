#include "host/studio/debug_capture.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

#ifndef _WIN32
// The bytes of the file kept mapped. A line longer than this is still read
// whole; the mapping only tells that something was written.
constexpr std::size_t windowSize = 64 * 1024;

// The capture the script's platform layer writes to now: hosts in one
// process take turns.
const DebugCapture* installed = nullptr;
#endif

}  // namespace

DebugCapture::DebugCapture() {
#ifndef _WIN32
    file_ = std::tmpfile();
    if (!file_) return;
    // A file of zero bytes: the script's first byte (the 'd' of "debug: ")
    // shows through the mapping as soon as it is written.
    if (ftruncate(fileno(file_), static_cast<off_t>(windowSize)) != 0) return;
    void* mapped = mmap(nullptr, windowSize, PROT_READ, MAP_SHARED, fileno(file_), 0);
    if (mapped != MAP_FAILED) window_ = static_cast<const char*>(mapped);
#endif
}

DebugCapture::~DebugCapture() {
#ifndef _WIN32
    if (installed == this) {
        unsetenv("ULVO_DEBUG_FD");
        installed = nullptr;
    }
    if (window_) munmap(const_cast<char*>(window_), windowSize);
#endif
    if (file_) std::fclose(file_);
}

void DebugCapture::begin() {
#ifndef _WIN32
    if (installed == this || !file_) return;
    setenv("ULVO_DEBUG_FD", std::to_string(fileno(file_)).c_str(), 1);
    installed = this;
#endif
}

std::vector<std::string> DebugCapture::end() {
    std::vector<std::string> lines;
#ifndef _WIN32
    if (!file_) return lines;
    // Nothing written: nothing to do. Without a mapping, the descriptor's
    // position tells the same at the cost of a system call.
    if (window_ && window_[0] == '\0') return lines;
    const int descriptor = fileno(file_);
    const off_t size = lseek(descriptor, 0, SEEK_CUR);
    if (size <= 0) return lines;
    std::string text(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t read = pread(descriptor, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    text.resize(got);
    // Empty again: zeros under the mapping, and the script writes from the start.
    if (ftruncate(descriptor, 0) != 0 || ftruncate(descriptor, static_cast<off_t>(windowSize)) != 0) {
        // Without its zeros the mapping cannot tell; the position still can.
        if (window_) munmap(const_cast<char*>(window_), windowSize);
        window_ = nullptr;
    }
    lseek(descriptor, 0, SEEK_SET);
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
