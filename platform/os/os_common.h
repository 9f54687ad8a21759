// What the operating-system layer shares between its platforms (os_common.cpp)
// and what each platform gives it (os_posix.cpp, os_windows.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace ulvo_os {

// The system's own debugger output, which debugOutput falls back on: writes
// `message` (never null) as OutputDebugStringA does on Windows; on POSIX, one
// line "debug: <message>" on standard error.
void writeToDebugger(const char* message);

// What GetPrivateProfileStringA gives for an entry that is not there: the
// fallback (null: empty) without its trailing blanks, cut to the buffer of
// `size` (at least 1) characters, NUL included. Returns the characters copied.
std::size_t copyFallback(const char* fallback, char* buffer, std::size_t size);

// From this size on, allocateZeroed asks the system for pages: below it,
// the pages would cost more than calloc's clearing.
inline constexpr std::size_t zeroedPagesFrom = 64 * 1024;

// `text` without the blanks (' ', '\t', '\n', '\v', '\f', '\r') around it.
std::string_view trimmedBlanks(std::string_view text);

}  // namespace ulvo_os
