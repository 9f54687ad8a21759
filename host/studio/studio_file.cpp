#include "host/studio/studio_file.h"

#include <fstream>
#include <sstream>
#include <string_view>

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

}  // namespace

const StudioFile::Key* StudioFile::Section::find(const std::string& name) const {
    for (const auto& key : keys)
        if (ulvo_os::sameProfileName(key.name, name)) return &key;
    return nullptr;
}

const StudioFile::Section* StudioFile::find(const std::string& name) const {
    for (const auto& section : sections_)
        if (ulvo_os::sameProfileName(section.name, name)) return &section;
    return nullptr;
}

std::string StudioFile::where(int line) const { return fileLine(path_, line); }

StudioFile StudioFile::read(const std::string& path, const std::string& readerPath,
                            std::vector<std::string>& warnings) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path, "cannot read this file");
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();

    StudioFile file;
    file.path_ = path;
    file.readerPath_ = readerPath;
    // Keys of a section given again go nowhere: the reader stops at the first.
    Section* current = nullptr;  // always the last of sections_
    bool repeated = false;
    std::string_view rest = text;
    for (int number = 1; !rest.empty(); ++number) {
        const std::string_view raw = ulvo_os::takeProfileLine(rest);
        if (isBlank(raw) || isComment(raw)) continue;
        const ulvo_os::ProfileLine line = ulvo_os::readProfileLine(raw);
        if (line.kind == ulvo_os::ProfileLine::Kind::section) {
            const std::string name(line.name);
            if (const Section* first = file.find(name)) {
                warnings.push_back(file.where(number) + ": [" + name + "] again (first at line " +
                                   std::to_string(first->line) +
                                   "): the script reads only the first, so this one's keys are ignored");
                repeated = true;
                continue;
            }
            file.sections_.push_back({name, number, {}});
            current = &file.sections_.back();
            repeated = false;
            continue;
        }
        if (line.kind == ulvo_os::ProfileLine::Kind::none) {
            const bool header = raw.find_first_not_of(" \t") != std::string_view::npos &&
                                raw[raw.find_first_not_of(" \t")] == '[';
            throw InputError(file.where(number), header
                                                     ? "expected ']' to close the section name"
                                                     : "expected a [section], a key=value line or a comment");
        }
        if (!current) throw InputError(file.where(number), "expected a [section] before the first key");
        if (repeated) continue;
        const std::string name(line.name);
        if (const Key* first = current->find(name)) {
            warnings.push_back(file.where(number) + ": " + name + " again in [" + current->name +
                               "] (first at line " + std::to_string(first->line) +
                               "): the script reads the first, so this one is ignored");
            continue;
        }
        if (line.value.size() > longestScriptValue)
            warnings.push_back(file.where(number) + ": the value of " + name + " is longer than " +
                               std::to_string(longestScriptValue) +
                               " characters: it is read cut to that length, as the script reads it");
        current->keys.push_back({name, number, line.quoted});
    }
    return file;
}

std::string StudioFile::value(const Section& section, const Key& key) const {
    char value[longestScriptValue + 1];
    ulvo_os::readProfileString(section.name.c_str(), key.name.c_str(), "", value, sizeof value,
                               readerPath_.c_str());
    return value;
}
