// Small helpers on the texts the host reads and writes: names compared
// without case, words and values with the blanks at their ends taken off,
// texts joined from pieces.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The text with its ASCII capitals in lower case; every other byte as it is,
// whatever the locale.
inline std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The text without the `blanks` at its ends.
inline std::string trimmed(std::string_view text, std::string_view blanks = " \t") {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// `text` with `part` after it: a text as it stands, a whole number in decimal.
inline void appendPart(std::string& text, std::string_view part) { text.append(part); }
inline void appendPart(std::string& text, char part) { text.push_back(part); }
template <std::integral Number>
requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) void appendPart(std::string& text,
                                                                                     Number part) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, part).ptr;
    text.append(digits, end);
}

// Whether two texts are the same, compared in place for the short texts ids
// and property names are: a call to compare a few bytes costs more than
// the comparison.
inline bool sameText(std::string_view one, std::string_view other) {
    const std::size_t size = one.size();
    if (size != other.size()) return false;
    const char* a = one.data();
    const char* b = other.data();
    const auto same = [&](std::size_t at, auto word) {
        decltype(word) x = 0, y = 0;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        return x == y;
    };
    if (size >= 8)
        return same(0, uint64_t{}) && same(size - 8, uint64_t{}) &&
               (size <= 16 || std::memcmp(a + 8, b + 8, size - 16) == 0);
    if (size >= 4) return same(0, uint32_t{}) && same(size - 4, uint32_t{});
    return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
}

// `text` made `value` in the room it has, when that is enough: a text the
// host sets time after time rarely outgrows its room. `value` must not view
// into `text` itself.
inline void assignText(std::string& text, std::string_view value) {
    text.clear();
    text.append(value);
}

// The pieces one after another, in one text built once.
template <typename... Parts>
std::string joined(const Parts&... parts) {
    std::string text;
    (appendPart(text, parts), ...);
    return text;
}

// The same, appended to `text`, whose room is used again.
template <typename... Parts>
void append(std::string& text, const Parts&... parts) {
    (appendPart(text, parts), ...);
}
