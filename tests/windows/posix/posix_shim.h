// The few POSIX functions the unit tests use to set up their environment and
// scratch folders, in terms of the Windows C runtime. The Windows build puts
// this ahead of every C++ test source, so the tests stay as they are.
#pragma once

#if defined(_WIN32)

#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

// The Windows runtime cannot hold an empty variable: setting one to the empty
// text removes it, as unsetenv does.
inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// `pattern` ends in "XXXXXX", which is replaced by a name not yet taken.
inline char* mkdtemp(char* pattern) {
    if (_mktemp_s(pattern, strlen(pattern) + 1) != 0) return nullptr;
    return _mkdir(pattern) == 0 ? pattern : nullptr;
}

#endif
