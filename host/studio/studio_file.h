// One file of the studio's configuration tree, read as the script reads it.
//
// The file is read once, line by line with the platform's own profile line
// reader (ulvo_os), the one the script's profile reader is built on, so that
// where the host needs a value the script also reads, both get the same
// answer: the first section of a name, the first key of a name in it, the
// value trimmed, unquoted and cut as the script's buffer cuts it. Beside the
// values the host needs what the reader does not offer: the sections and
// their keys in file order, with the line of each, for its errors and
// warnings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ulvo_platform.h"

// The longest value the script reads.
constexpr std::size_t longestScriptValue = ulvo_tree::longestValue;

class StudioFile {
public:
    struct Key {
        std::string name;
        int line = 0;
        bool quoted = false;  // the reader takes a pair of quotes off its value
        std::string value;    // as the script reads it
    };
    struct Section {
        std::string name;
        int line = 0;
        std::vector<Key> keys;  // the first of each name: the reader never sees a later one
        std::unordered_map<std::string, std::size_t> named;  // places in keys by name in lower case

        // The key called `name` (case not considered), or null.
        const Key* find(const std::string& name) const;
    };

    // Reads the file at `path` (at most file_kinds::studioFile). Throws
    // InputError naming the file and line when it cannot be read or a line is
    // neither a [section], a key=value line, a comment (';' or '#') nor blank.
    // What the reader will read otherwise than a user may expect (a section
    // or a key given again) is added to `warnings`, once, as "file:line: text".
    static StudioFile read(const std::string& path, std::vector<std::string>& warnings);

    const std::string& path() const { return path_; }
    // "file:line", as errors and warnings name a place.
    std::string where(int line) const;
    // The first section of each name, in file order.
    const std::vector<Section>& sections() const { return sections_; }
    // The section called `name` (case not considered), or null.
    const Section* find(const std::string& name) const;

private:
    void readLines(std::string_view text, std::vector<std::string>& warnings);

    std::string path_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, std::size_t> named_;  // sections by their name in lower case
};
