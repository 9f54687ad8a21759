/*
 * Turns text into integers with strtoll; the 32-bit reader narrows what the 64-bit one gives.
 */
#include "host/studio/whole_number.h"

#include <cerrno>
#include <cstdlib>

std::optional<int64_t> wholeNumber(const std::string& text) {
    // Without this test strtoll would stop at the terminator and "" would pass as 0.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end || errno == ERANGE) return std::nullopt;
    return value;
}

std::optional<int32_t> wholeInt32(const std::string& text) {
    const auto value = wholeNumber(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(*value);
}
