// Small helpers on the texts the host reads: names compared without case,
// words and values with the blanks at their ends taken off.
#pragma once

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
