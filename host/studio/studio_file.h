// One file of the studio's configuration tree, read as the script reads it.
//
// Every value comes from the platform's own profile reader (ulvo_os), the
// one the script reads its database sizes and its line with, so that where
// the host needs a value the script also reads, both get the same answer.
// Beside the values the host needs what the reader does not offer: the
// sections and their keys in file order, with the line of each, for its
// errors and warnings.
#pragma once

#include <cstddef>
#include <string>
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
    };
    struct Section {
        std::string name;
        int line = 0;
        std::vector<Key> keys;  // the first of each name: the reader never sees a later one

        // The key called `name` (case not considered), or null.
        const Key* find(const std::string& name) const;
    };

    // Reads the file at `path`; `readerPath` is the path text handed to the
    // reader for its values (the script's own, with '\' separators). Throws
    // InputError naming the file and line when it cannot be read or a line is
    // neither a [section], a key=value line, a comment (';' or '#') nor blank.
    // What the reader will read otherwise than a user may expect (a section
    // or a key given again) is added to `warnings`, once, as "file:line: text".
    static StudioFile read(const std::string& path, const std::string& readerPath,
                           std::vector<std::string>& warnings);

    const std::string& path() const { return path_; }
    // "file:line", as errors and warnings name a place.
    std::string where(int line) const;
    // The first section of each name, in file order.
    const std::vector<Section>& sections() const { return sections_; }
    // The section called `name` (case not considered), or null.
    const Section* find(const std::string& name) const;
    // The key's value as the profile reader gives it.
    std::string value(const Section& section, const Key& key) const;

private:
    std::string path_;
    std::string readerPath_;
    std::vector<Section> sections_;
};
