// The operating-system layer on POSIX: our own profile reader with the
// behaviour of the Windows one, and the debugger output on standard error.

#if !defined(_WIN32)

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/os_common.h"
#include "platform/os/ulvo_os.h"

namespace ulvo_os {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A value wholly enclosed in one pair of matching quotes loses them.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The next line of `rest`, taken off it; a '\r' before the '\n' is a blank.
std::string_view takeLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

// The name of a section header line "[name]" (up to its last ']'), or
// nothing when the line is not a header.
std::optional<std::string_view> sectionName(std::string_view line) {
    if (line.empty() || line.front() != '[') return std::nullopt;
    const std::size_t close = line.rfind(']');
    if (close == 0 || close == std::string_view::npos) return std::nullopt;
    return trimmed(line.substr(1, close - 1));
}

// The value of the first `key` in the first section named `section`; a later
// section of the same name is not searched.
std::optional<std::string_view> findValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    bool inSection = false;
    while (!text.empty()) {
        const std::string_view line = trimmed(takeLine(text));
        if (line.empty()) continue;
        if (const auto name = sectionName(line)) {
            if (inSection) return std::nullopt;
            inSection = sameName(*name, section);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos) continue;
        if (sameName(trimmed(line.substr(0, equals)), key)) return unquoted(trimmed(line.substr(equals + 1)));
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
            if (const auto value = findValue(*text, trimmed(section), trimmed(key))) {
                return copyCut(*value, buffer, size);
            }
        }
    }
    return copyFallback(fallback, buffer, size);
}

void writeToDebugger(const char* message) {
    const std::size_t length = std::strlen(message);
    const bool ended = length > 0 && message[length - 1] == '\n';
    std::fprintf(stderr, ended ? "debug: %s" : "debug: %s\n", message);
}

}  // namespace ulvo_os

#endif
