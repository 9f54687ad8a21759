// The operating-system layer on POSIX: our own profile reader with the
// behaviour of the Windows one, and the debugger output on standard error or
// where the host has asked for it.

#if !defined(_WIN32)

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/os_common.h"
#include "platform/os/ulvo_os.h"

namespace ulvo_os {

namespace {

// The value of the first `key` in the first section named `section`; a later
// section of the same name is not searched.
std::optional<std::string_view> findValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    bool inSection = false;
    while (!text.empty()) {
        const ProfileLine line = readProfileLine(takeProfileLine(text));
        if (line.kind == ProfileLine::Kind::section) {
            if (inSection) return std::nullopt;
            inSection = sameProfileName(line.name, section);
        } else if (inSection && line.kind == ProfileLine::Kind::key && sameProfileName(line.name, key)) {
            return line.value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> fileText(const char* path) {
    std::string posixPath(path);
    for (char& c : posixPath) {
        if (c == '\\') c = '/';
    }
    std::FILE* file = std::fopen(posixPath.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string text;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return std::nullopt;
    return text;
}

// Copies as much of `value` as fits, always NUL-terminated.
std::size_t copyCut(std::string_view value, char* buffer, std::size_t size) {
    const std::size_t count = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), count);
    buffer[count] = '\0';
    return count;
}

}  // namespace

std::size_t readProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                              std::size_t size, const char* path) {
    if (!buffer || size == 0) return 0;
    if (section && key && path) {
        if (const auto text = fileText(path)) {
            if (const auto value = findValue(*text, trimmedBlanks(section), trimmedBlanks(key))) {
                return copyCut(*value, buffer, size);
            }
        }
    }
    return copyFallback(fallback, buffer, size);
}

namespace {

// The descriptor ULVO_DEBUG_FD names, or -1 when it names none: only a whole
// decimal number of a descriptor counts.
int hostDebugDescriptor() {
    const char* named = std::getenv("ULVO_DEBUG_FD");
    if (!named || *named == '\0') return -1;
    long descriptor = 0;
    for (const char* at = named; *at; ++at) {
        if (*at < '0' || *at > '9') return -1;
        descriptor = descriptor * 10 + (*at - '0');
        if (descriptor > INT_MAX) return -1;
    }
    return static_cast<int>(descriptor);
}

// Writes all of `text` to `descriptor`; false when it cannot.
bool writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

void writeToDebugger(const char* message) {
    const std::size_t length = std::strlen(message);
    const bool ended = length > 0 && message[length - 1] == '\n';
    if (const int descriptor = hostDebugDescriptor(); descriptor >= 0) {
        std::string line = "debug: ";
        line.append(message, length);
        if (!ended) line += '\n';
        // A descriptor that cannot be written loses nothing: the line goes
        // to standard error as it would without a host asking for it.
        if (writeAll(descriptor, line)) return;
    }
    std::fprintf(stderr, ended ? "debug: %s" : "debug: %s\n", message);
}

}  // namespace ulvo_os

namespace ulvo_os {

void* allocateZeroed(std::size_t bytes) {
    if (bytes < zeroedPagesFrom) return std::calloc(bytes ? bytes : 1, 1);
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void releaseZeroed(void* block, std::size_t bytes) {
    if (!block) return;
    if (bytes < zeroedPagesFrom)
        std::free(block);
    else
        ::munmap(block, bytes);
}

}  // namespace ulvo_os

#endif
