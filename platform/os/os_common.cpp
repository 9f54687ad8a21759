// The parts of the operating-system layer that are the same on every
// platform: the environment, the reading of a profile file's lines, the
// profile reader's fallback and the debug sink,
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

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view takeProfileLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

ProfileLine readProfileLine(std::string_view text) {
    ProfileLine line;
    const std::string_view content = trimmedBlanks(text);
    if (!content.empty() && content.front() == '[') {
        const std::size_t close = content.rfind(']');
        if (close != 0 && close != std::string_view::npos) {
            line.kind = ProfileLine::Kind::section;
            line.name = trimmedBlanks(content.substr(1, close - 1));
            return line;
        }
    }
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return line;
    line.kind = ProfileLine::Kind::key;
    line.name = trimmedBlanks(content.substr(0, equals));
    line.value = trimmedBlanks(content.substr(equals + 1));
    // A value wholly enclosed in one pair of matching quotes loses them.
    if (line.value.size() >= 2 && (line.value.front() == '"' || line.value.front() == '\'') &&
        line.value.back() == line.value.front()) {
        line.value = line.value.substr(1, line.value.size() - 2);
        line.quoted = true;
    }
    return line;
}

bool sameProfileName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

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
