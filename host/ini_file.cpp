/*
 * Reads the file in one pass into a list of sections, each with its entries in file order; a
 * heading opens a section and later keys go to the last one opened. Nothing is merged: repeated
 * sections and keys stay in the lists, and the find methods return the first match. The line
 * numbers kept on the way serve later errors.
 */
#include "host/ini_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "host/input_error.h"

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const IniEntry* IniSection::find(const std::string& key) const {
    for (const auto& entry : entries)
        if (sameName(entry.key, key)) return &entry;
    return nullptr;
}

const IniSection* IniFile::find(const std::string& name) const {
    for (const auto& section : sections)
        if (sameName(section.name, name)) return &section;
    return nullptr;
}

IniFile IniFile::read(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw InputError(path, "cannot read this file");
    IniFile file;
    file.path = path;
    std::string raw;
    for (int line = 1; std::getline(in, raw); ++line) {
        const std::string text = trimmed(raw);
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text.front() == '[') {
            // A lone "[" fails here too, so the text has at least two characters when its brackets
            // are cut off below.
            if (text.back() != ']')
                throw InputError(fileLine(path, line), "expected ']' to close the section name");
            file.sections.push_back({trimmed(text.substr(1, text.size() - 2)), line, {}});
            continue;
        }
        // The first '=' splits the line: "a = b=c" gives key "a" and value "b=c".
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            throw InputError(fileLine(path, line), "expected a [section], a key=value line or a comment");
        if (file.sections.empty())
            throw InputError(fileLine(path, line), "expected a [section] before the first key");
        file.sections.back().entries.push_back(
            {trimmed(text.substr(0, equals)), trimmed(text.substr(equals + 1)), line});
    }
    return file;
}
