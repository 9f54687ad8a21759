// A small INI reader for the studio's configuration files: sections of
// key=value lines, each remembered with its line number for error messages.
#pragma once

#include <string>
#include <vector>

struct IniEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct IniSection {
    std::string name;
    int line = 0;
    std::vector<IniEntry> entries;

    // The value of `key` (compared without regard to case), or null.
    const IniEntry* find(const std::string& key) const;
};

struct IniFile {
    std::string path;
    std::vector<IniSection> sections;

    // Reads `path`; throws InputError when it cannot be read or a line is
    // neither a section, a key=value pair, a comment (";" or "#") nor blank.
    static IniFile read(const std::string& path);
    // The first section called `name` (without regard to case), or null.
    const IniSection* find(const std::string& name) const;
};

// Whether two names are equal without regard to case.
bool sameName(const std::string& a, const std::string& b);
