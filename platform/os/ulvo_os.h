// What the operating system gives a panel script: the environment, profile
// (INI) values and the debugger output. On Windows these are the system's
// own functions; on POSIX our own equivalents with the same behaviour.
#pragma once

#include <cstddef>
#include <string_view>

namespace ulvo_os {

// The value of an environment variable, or null when it is not set.
const char* environment(const char* name);

// Reads `key` of `section` from the profile file at `path` into `buffer` of
// `size` characters (NUL included), as GetPrivateProfileStringA does: section
// and key compare without regard to case with blanks around them trimmed;
// blanks around the value are trimmed; a value wholly enclosed in one pair of
// matching quotes (" or ') loses them; there are no inline comments; the first
// matching section and key win; a missing file, section or key gives
// `fallback`; the value is cut to fit the buffer. `path` may use '\' as the
// separator; on POSIX it is read with '/'. A null section or key gives
// `fallback` (listing names is not offered). The fallback loses its trailing
// blanks, as on Windows. Returns the number of characters copied, NUL not
// counted.
std::size_t readProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                              std::size_t size, const char* path);

// One line of a profile file as readProfileString reads it. The POSIX reader
// is built on it, and tools that must see a file as the script does (the
// offline host, which also lists sections and keys) read lines with it.
struct ProfileLine {
    enum class Kind {
        none,     // blank, or a line without '=' that is no section header: it holds no key
        section,  // "[name]", up to the last ']'
        key,      // "name=value"
    };
    Kind kind = Kind::none;
    std::string_view name;   // the section's or the key's name, blanks around it trimmed
    std::string_view value;  // a key's value: blanks trimmed, then one pair of matching quotes taken off
    bool quoted = false;     // the value lost a pair of quotes
};

// Takes the next line off `rest`, with its '\n'; a '\r' before it is a blank.
std::string_view takeProfileLine(std::string_view& rest);
ProfileLine readProfileLine(std::string_view line);
// Whether two section or key names are the same: case is not considered.
bool sameProfileName(std::string_view a, std::string_view b);

// Memory that reads as zero: a large block is fresh pages from the system
// (mmap, VirtualAlloc), which it zeroes only as each is first touched, so
// that a large table costs its start-up nothing until it is written; a
// small one comes from calloc. Null when there is none. Give a block back
// with releaseZeroed and the size it was asked for.
void* allocateZeroed(std::size_t bytes);
void releaseZeroed(void* block, std::size_t bytes);

// Writes one message to the debugger output (OutputDebugStringA on Windows;
// a line "debug: <text>" on standard error on POSIX, unless a sink is set).
// On POSIX a host that takes the output itself names the open file
// descriptor it reads in the environment variable ULVO_DEBUG_FD (a decimal
// number); the line then goes there instead, and standard error is left to
// everything else the process writes.
void debugOutput(const char* text);

// Where debugOutput goes instead, for tests and tools; null restores the
// default. The sink receives the text without the "debug: " prefix.
using DebugSink = void (*)(const char* text, void* context);
void setDebugSink(DebugSink sink, void* context);

}  // namespace ulvo_os
