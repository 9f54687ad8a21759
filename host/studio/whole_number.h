// Whole decimal numbers in what the host is given (scenarios, studio files,
// panel files, command texts): the whole text must be the number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The number the whole text is, as strtoll reads it, or nothing (an empty
// text, anything after the digits, out of range).
std::optional<int64_t> wholeNumber(const std::string& text);

// The same, of 32 bits.
std::optional<int32_t> wholeInt32(const std::string& text);
