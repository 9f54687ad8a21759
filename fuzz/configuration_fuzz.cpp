// The configuration the script reads from files: the profile (INI) reader on
// any file with any section and key, a named configuration entry looked up
// with any entry and attribute name, and a device's database size for any
// device and database number. Each file is rewritten for every input in one
// private folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "framework/ulvo_script_helper.h"
#include "fuzz/fuzz_check.h"
#include "platform/os/ulvo_os.h"

namespace {

using fuzz::check;
namespace fs = std::filesystem;

// The input read piece by piece: numbers and texts, then whatever is left.
class Input : public fuzz::Reader {
public:
    using Reader::Reader;
    // A text of printable characters up to a newline (not included).
    std::string line() {
        std::string text;
        while (at_ < end_ && *at_ != '\n') {
            const char c = static_cast<char>(*at_++);
            if (c >= ' ' && c <= '~') text += c;
        }
        if (at_ < end_) ++at_;
        return text;
    }
    std::string rest() {
        std::string text(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(end_ - at_));
        at_ = end_;
        return text;
    }
};

// This process's own folder, in memory where the system has it.
fs::path privateFolder() {
    const fs::path shm("/dev/shm");
    return (fs::exists(shm) ? shm : fs::temp_directory_path()) /
           ("ulvo-configuration-fuzz-" + std::to_string(getpid()));
}

const fs::path& folder() {
    static const fs::path path = [] {
        fs::path made = privateFolder();
        fs::create_directories(made / "studio" / "config" / "system");
        setenv("QV_ROOT", made.c_str(), 1);
        setenv("QV_SYSTEM", "studio", 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(privateFolder(), ignored);
        });
        return made;
    }();
    return path;
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string trimmedBlanks(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string flippedCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// What the reader gives for a value as written after "=": blanks around it
// trimmed, then one pair of matching quotes around all of it removed.
std::string readValue(const std::string& written) {
    std::string value = trimmedBlanks(written);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// A section and key the reader can find: names not empty after trimming, a
// key that does not look like a section header and holds no "=".
bool usableNames(const std::string& section, const std::string& key) {
    const std::string s = trimmedBlanks(section);
    const std::string k = trimmedBlanks(key);
    return !s.empty() && s.find(']') == std::string::npos && !k.empty() && k.front() != '[' &&
           k.find('=') == std::string::npos;
}

// Any file: the value fits its buffer and comes from the file or the
// fallback. A file that begins with the section and key asked for gives
// that value, whatever follows.
void profile(Input& input) {
    static const std::size_t sizes[] = {0, 1, 2, 8, 256};
    const std::size_t size = sizes[input.byte() % 5];
    const std::string section = input.line();
    const std::string key = input.line();
    const std::string value = input.line();
    const bool known = usableNames(section, key);
    const std::string text = (known ? "[" + section + "]\n" + key + "=" + value + "\n" : "") + input.rest();
    const fs::path path = folder() / "profile.ini";
    write(path, text);

    constexpr std::size_t guard = 16;
    char buffer[256 + guard];
    std::memset(buffer, 0x5a, sizeof buffer);
    const char* fallback = "fallback";
    const std::string asked = known ? "  " + flippedCase(section) + " " : section;
    const std::string askedKey = known ? " " + flippedCase(key) + "  " : key;
    const std::size_t got =
        ulvo_os::readProfileString(asked.c_str(), askedKey.c_str(), fallback, buffer, size, path.c_str());
    for (std::size_t i = size; i < sizeof buffer; ++i)
        check(buffer[i] == 0x5a, "nothing is written past the buffer");
    if (size == 0) {
        check(got == 0, "no room gives nothing");
        return;
    }
    // A NUL byte inside the file is copied like any other character, so the
    // count, not strlen, says how much came.
    check(got < size && buffer[got] == '\0', "the value fits and ends with a NUL");
    const std::string result(buffer, got);
    check(text.find(result) != std::string::npos || std::string(fallback).compare(0, got, result) == 0,
          "the value comes from the file or the fallback");
    if (known) {
        const std::string expected = readValue(value).substr(0, size - 1);
        check(result == expected, "the first section and key give their value, trimmed, unquoted and cut");
    }
}

// A configuration entry "file.id": found in config\<file>.ini, section [id].
void configuration(Input& input) {
    const std::string file = input.line();
    const std::string id = input.line();
    const std::string key = input.line();
    const std::string value = input.line();
    const std::string entry = file + "." + id;
    // The file must be one the test can make: a plain name that fits the system.
    const bool known = !file.empty() && file.size() <= 64 &&
                       file.find_first_of("./\\") == std::string::npos && usableNames(id, key) &&
                       id.find('.') == std::string::npos && trimmedBlanks(id) == id;
    if (known)
        write(folder() / "studio" / "config" / (file + ".ini"), "[" + id + "]\n" + key + "=" + value + "\n");

    const ulvo_config config(entry.c_str());
    const ulvo_string got = config.attr(key.c_str());
    check(got.length() <= 255, "a value is at most 255 characters");
    if (known) check(got == readValue(value).substr(0, 255).c_str(), "an entry gives its attribute");
    const ulvo_config other(input.rest().c_str());
    check(other.attr(key.c_str()).length() <= 255, "any entry name reads safely");
    if (known) fs::remove(folder() / "studio" / "config" / (file + ".ini"));
}

// The integer an atoi-style reading gives, saturated at the 32-bit ends.
int32_t leadingNumber(const std::string& text) {
    std::size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos) return 0;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') ++at;
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > int64_t{1} << 32) break;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

class SilentScript final : public ulvo_script_helper {
public:
    SilentScript() : ulvo_script_helper(nullptr, "") {}
    void onButton(ButtonNotice&) override {}
    void onRevertive(RevertiveNotice&) override {}
    ulvo_string onParent(ParentNotice&) override { return {}; }
    void onTimer(int32_t) override {}
};

// A device's database size: key DatabaseSize_<database> of [Database] in
// config\system\dev_<device>.ini, read as a number; 0 when the path is too
// long for the system's path buffer.
void databaseSize(Input& input) {
    const int32_t device = input.raw();
    const int32_t database = input.raw();
    const std::string value = input.line();
    const bool longRoot = input.byte() & 1;
    char file[32];
    std::snprintf(file, sizeof file, "dev_%03d.ini", static_cast<int>(device));
    std::string root = folder().string();
    if (longRoot) {
        // A root of 250 characters makes the whole path longer than 259.
        root += "/" + std::string(250 - root.size() - 1, 'r');
        fs::create_directories(fs::path(root) / "studio" / "config" / "system");
    }
    const fs::path path = fs::path(root) / "studio" / "config" / "system" / file;
    write(path, "[Database]\nDatabaseSize_" + std::to_string(database) + "=" + value + "\n" + input.rest());
    setenv("QV_ROOT", root.c_str(), 1);

    SilentScript script;
    const int32_t size = script.readDatabaseSize(device, database);
    if (longRoot) {
        check(size == 0, "a path longer than 259 characters gives 0");
    } else {
        check(size == leadingNumber(readValue(value).substr(0, 255)),
              "the size is the value read as a number");
    }
    setenv("QV_ROOT", folder().c_str(), 1);
    fs::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    folder();
    Input input(data, size);
    switch (input.byte() % 3) {
        case 0:
            profile(input);
            break;
        case 1:
            configuration(input);
            break;
        default:
            databaseSize(input);
            break;
    }
    return 0;
}
