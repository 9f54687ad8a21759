#include "host/studio/studio_file.h"

#include <new>
#include <string_view>

#include "host/studio/text.h"
#include "platform/os/bounded_file.h"
#include "platform/os/input_error.h"
#include "platform/os/ulvo_os.h"

namespace {

// A line the script never reads: ';' or '#' before anything else. The
// reader itself knows no comments; such a line is a key whose name begins
// with the mark, or no key at all, and the script asks for no such name.
bool isComment(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    return first != std::string_view::npos && (line[first] == ';' || line[first] == '#');
}

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos; }

// A value as the script's buffer holds it: up to its first NUL, cut to the longest it reads.
std::string scriptValue(std::string_view value) {
    value = value.substr(0, value.find('\0'));
    return std::string(value.substr(0, longestScriptValue));
}

}  // namespace

const StudioFile::Key* StudioFile::Section::find(const std::string& name) const {
    // Names compare without regard to case, as the reader compares them.
    const auto found = named.find(lowerCase(name));
    return found == named.end() ? nullptr : &keys[found->second];
}

const StudioFile::Section* StudioFile::find(const std::string& name) const {
    const auto found = named_.find(lowerCase(name));
    return found == named_.end() ? nullptr : &sections_[found->second];
}

std::string StudioFile::where(int line) const { return fileLine(path_, line); }

StudioFile StudioFile::read(const std::string& path, std::vector<std::string>& warnings) {
    StudioFile file;
    file.path_ = path;
    try {
        file.readLines(readBoundedFile(path, file_kinds::studioFile), warnings);
    } catch (const std::bad_alloc&) {
        // The host's own memory ran out, not the script's: the file is too large for this machine.
        throw InputError(path, "not enough memory to read this studio file");
    }
    return file;
}

void StudioFile::readLines(std::string_view rest, std::vector<std::string>& warnings) {
    // Keys of a section given again go nowhere: the reader stops at the first.
    Section* current = nullptr;  // always the last of sections_
    bool repeated = false;
    for (int number = 1; !rest.empty(); ++number) {
        const std::string_view raw = ulvo_os::takeProfileLine(rest);
        if (isBlank(raw) || isComment(raw)) continue;
        const ulvo_os::ProfileLine line = ulvo_os::readProfileLine(raw);
        if (line.kind == ulvo_os::ProfileLine::Kind::section) {
            const std::string name(line.name);
            if (const Section* first = find(name)) {
                warnings.push_back(where(number) + ": [" + name + "] again (first at line " +
                                   std::to_string(first->line) +
                                   "): the script reads only the first, so this one's keys are ignored");
                repeated = true;
                continue;
            }
            named_.emplace(lowerCase(name), sections_.size());
            sections_.push_back({name, number, {}, {}});
            current = &sections_.back();
            repeated = false;
            continue;
        }
        if (line.kind == ulvo_os::ProfileLine::Kind::none) {
            const bool header = raw.find_first_not_of(" \t") != std::string_view::npos &&
                                raw[raw.find_first_not_of(" \t")] == '[';
            throw InputError(where(number), header ? "expected ']' to close the section name"
                                                   : "expected a [section], a key=value line or a comment");
        }
        if (!current) throw InputError(where(number), "expected a [section] before the first key");
        if (repeated) continue;
        const std::string name(line.name);
        if (const Key* first = current->find(name)) {
            warnings.push_back(where(number) + ": " + name + " again in [" + current->name +
                               "] (first at line " + std::to_string(first->line) +
                               "): the script reads the first, so this one is ignored");
            continue;
        }
        if (line.value.size() > longestScriptValue)
            warnings.push_back(where(number) + ": the value of " + name + " is longer than " +
                               std::to_string(longestScriptValue) +
                               " characters: it is read cut to that length, as the script reads it");
        current->named.emplace(lowerCase(name), current->keys.size());
        current->keys.push_back({name, number, line.quoted, scriptValue(line.value)});
    }
}
