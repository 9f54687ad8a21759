/*
 * Reads a studio's folder of device files into Device records and answers the lookups made on
 * them. Studio::load settles which system to use, then passes each device file through
 * IniFile::read and readDevice, which turns its sections into sizes, database texts and
 * crosspoints. Bad input stops the load with an InputError naming the file or folder, and the line
 * where one is known, so no half-read studio is returned. The lookups don't throw for something
 * absent: they give 0, an empty string or null.
 */
#include "host/studio.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "host/ini_file.h"
#include "host/input_error.h"
#include "host/whole_number.h"

namespace fs = std::filesystem;

// A database with no DatabaseSize_ line counts as size 0, the same as one declared empty.
int32_t Device::size(int32_t database) const {
    const auto found = sizes.find(database);
    return found == sizes.end() ? 0 : found->second;
}

// Null means there is no such entry, which differs from an entry whose text is empty. The pointer
// leads into the device's own table, so it must not be kept across a change that removes the
// entry.
const std::string* Device::entry(int32_t database, int32_t index) const {
    const auto table = databases.find(database);
    if (table == databases.end()) return nullptr;
    const auto found = table->second.find(index);
    return found == table->second.end() ? nullptr : &found->second;
}

// 0 stands for a destination that has no crosspoint recorded.
int32_t Device::sourceOf(int32_t destination) const {
    const auto found = crosspoints.find(destination);
    return found == crosspoints.end() ? 0 : found->second;
}

// Database 0 holds the source names, and its declared size is the number of sources.
std::string Device::sourceName(int32_t source) const {
    const std::string* name = entry(0, source);
    return name ? *name : std::string();
}

// Both ends of a range count: a watch on 5 to 8 covers 5 and 8. Ranges may overlap, since one
// match is enough.
bool Device::watched(int32_t destination) const {
    return std::any_of(watches.begin(), watches.end(), [destination](const WatchRange& range) {
        return destination >= range.first && destination <= range.last;
    });
}

namespace {

// `lowest` is itself accepted. Callers pass 0 for sizes and sources, and INT32_MIN where any
// 32-bit number will do.
int32_t numberAt(const IniFile& file, const IniEntry& entry, int32_t lowest) {
    const auto value = wholeInt32(entry.value);
    if (!value || *value < lowest)
        throw InputError(fileLine(file.path, entry.line), "expected a whole number of at least " +
                                                              std::to_string(lowest) + " for " + entry.key +
                                                              ", found '" + entry.value + "'");
    return *value;
}

// A key naming one index ("7") or a range of them ("1-24").
std::pair<int32_t, int32_t> indexRange(const IniFile& file, const IniEntry& entry) {
    // The search starts at the second character so that a leading minus stays part of the number:
    // "-5" is one index, while "1-24" splits at its dash into 1 and 24.
    const auto dash = entry.key.find('-', 1);
    const auto first = wholeInt32(entry.key.substr(0, dash));
    const auto last = dash == std::string::npos ? first : wholeInt32(entry.key.substr(dash + 1));
    // Equal ends are accepted, so "7-7" means the same as "7"; a backward range such as "24-1" is
    // refused.
    if (!first || !last || *last < *first)
        throw InputError(fileLine(file.path, entry.line),
                         "expected an index or a range such as 1-24 before '=', found '" + entry.key + "'");
    return {*first, *last};
}

// "%n" in a range's text counts from 1 across the range; "%i" is the index.
std::string entryText(const std::string& pattern, int32_t index, int32_t first) {
    // With the range 5-8 and the pattern "CAM %n", index 7 gives 7 - 5 + 1 = 3, so "CAM 3"; "CAM
    // %i" gives "CAM 7".
    std::string text;
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        // A '%' that ends the pattern or comes before any other character is kept as it stands.
        if (pattern[at] == '%' && at + 1 < pattern.size() &&
            (pattern[at + 1] == 'n' || pattern[at + 1] == 'i')) {
            // The subtraction is done in 64 bits because a range from a negative index to a large
            // one would overflow 32.
            text += std::to_string(pattern[at + 1] == 'n' ? int64_t{index} - first + 1 : index);
            ++at;
        } else {
            text += pattern[at];
        }
    }
    return text;
}

// Any other word is an error rather than a no, so a misspelt value can't quietly turn a setting
// off.
bool yes(const IniFile& file, const IniEntry& entry) {
    if (sameName(entry.value, "yes") || entry.value == "1" || sameName(entry.value, "true")) return true;
    if (sameName(entry.value, "no") || entry.value == "0" || sameName(entry.value, "false")) return false;
    throw InputError(fileLine(file.path, entry.line), "expected yes or no for " + entry.key);
}

// Sections may come in any order, so checks that compare one section with another wait until all
// have been read.
Device readDevice(const IniFile& file, int32_t number) {
    Device device;
    device.number = number;
    const IniSection* identity = file.find("Device");
    if (!identity) throw InputError(file.path, "expected a [Device] section with the instrument's Name");
    for (const auto& entry : identity->entries) {
        if (sameName(entry.key, "Name")) {
            device.name = entry.value;
        } else if (sameName(entry.key, "Router")) {
            device.router = yes(file, entry);
        } else if (sameName(entry.key, "Offset")) {
            device.offset = numberAt(file, entry, INT32_MIN);
        } else {
            throw InputError(fileLine(file.path, entry.line),
                             "unknown key '" + entry.key + "' in [Device]; expected Name, Router or Offset");
        }
    }
    if (device.name.empty())
        throw InputError(fileLine(file.path, identity->line), "expected Name= in [Device]");
    for (const auto& section : file.sections) {
        if (sameName(section.name, "Database")) {
            for (const auto& entry : section.entries) {
                const std::string prefix = "DatabaseSize_";
                // The min keeps substr from throwing on a key shorter than the prefix. Such a key
                // leaves an empty rest here and is refused by the test below.
                const auto database = wholeInt32(entry.key.substr(std::min(prefix.size(), entry.key.size())));
                if (!sameName(entry.key.substr(0, prefix.size()), prefix) || !database || *database < 0)
                    throw InputError(fileLine(file.path, entry.line),
                                     "expected DatabaseSize_N=size in [Database], found '" + entry.key + "'");
                device.sizes[*database] = numberAt(file, entry, 0);
            }
        } else if (sameName(section.name.substr(0, 9), "Database_")) {
            const auto database = wholeInt32(section.name.substr(9));
            if (!database || *database < 0)
                throw InputError(fileLine(file.path, section.line),
                                 "expected a database number after Database_, found '" + section.name + "'");
            // Later lines overwrite earlier ones, so "1-24=CAM %n" followed by "7=VTR" names the
            // whole range and then replaces index 7 alone.
            auto& table = device.databases[*database];
            for (const auto& entry : section.entries) {
                const auto [first, last] = indexRange(file, entry);
                // The 64-bit counter lets a range end at the largest int32_t; a 32-bit one would
                // overflow on the last step.
                for (int64_t index = first; index <= last; ++index)
                    table[static_cast<int32_t>(index)] =
                        entryText(entry.value, static_cast<int32_t>(index), first);
            }
        } else if (sameName(section.name, "Crosspoints")) {
            for (const auto& entry : section.entries) {
                const auto [first, last] = indexRange(file, entry);
                // One source feeds the whole range: "1-24=5" puts source 5 on all 24 destinations.
                const int32_t source = numberAt(file, entry, 0);
                for (int64_t destination = first; destination <= last; ++destination)
                    device.crosspoints[static_cast<int32_t>(destination)] = source;
            }
        } else if (!sameName(section.name, "Device")) {
            throw InputError(fileLine(file.path, section.line),
                             "unknown section [" + section.name +
                                 "]; expected [Device], [Database], [Database_N] or [Crosspoints]");
        }
    }
    // Checked only now because [Crosspoints] may stand before [Database] in the file, when the
    // sizes are not yet known.
    if (device.router) {
        for (const auto& [destination, source] : device.crosspoints) {
            if (!device.hasDestination(destination) || !device.hasSource(source))
                throw InputError(file.path,
                                 "crosspoint " + std::to_string(destination) + "=" + std::to_string(source) +
                                     " is outside the router's sizes (DatabaseSize_1 destinations, "
                                     "DatabaseSize_0 sources)");
        }
    } else if (!device.crosspoints.empty()) {
        throw InputError(file.path, "[Crosspoints] needs Router=yes in [Device]");
    }
    return device;
}

// The device number of a file called dev_NNN.ini, or nothing.
std::optional<int32_t> deviceNumber(const std::string& fileName) {
    // 11 characters are "dev_", at least three digits and ".ini"; "dev_120.ini" passes and
    // "dev_12.ini" does not.
    if (fileName.size() < 11 || fileName.rfind("dev_", 0) != 0 ||
        fileName.substr(fileName.size() - 4) != ".ini")
        return std::nullopt;
    const std::string digits = fileName.substr(4, fileName.size() - 8);
    // Tested digit by digit so that a sign is refused before the text is read as a number.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return wholeInt32(digits);
}

}  // namespace

Studio Studio::load(const fs::path& root, const std::string& system) {
    std::error_code error;
    if (!fs::is_directory(root, error)) throw InputError(root.string(), "expected a studio folder (QV_ROOT)");
    Studio studio;
    studio.root_ = fs::absolute(root, error);
    studio.system_ = system;
    // Without a system name, the studio must hold exactly one folder that contains config/system;
    // none or several is an error, never a guess.
    if (system.empty()) {
        std::vector<std::string> found;
        for (const auto& item : fs::directory_iterator(root, error))
            if (fs::is_directory(item.path() / "config" / "system"))
                found.push_back(item.path().filename().string());
        if (found.size() != 1)
            throw InputError(root.string(), found.empty()
                                                ? "expected a folder SYSTEM/config/system in the studio"
                                                : "several systems in the studio; name one with --system");
        studio.system_ = found.front();
    }
    const fs::path folder = root / studio.system_ / "config" / "system";
    if (!fs::is_directory(folder, error))
        throw InputError(folder.string(), "expected the studio's device folder");
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder, error))
        if (deviceNumber(item.path().filename().string())) files.push_back(item.path());
    // Directory order is unspecified, so sorting makes the load order, and the file blamed for a
    // clash, the same on every run.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const IniFile file = IniFile::read(path.string());
        // Can be dereferenced because only names that gave a number were collected above.
        const int32_t number = *deviceNumber(path.filename().string());
        // Two file names can share a number through leading zeros, as dev_120.ini and dev_0120.ini
        // would.
        if (studio.devices_.count(number))
            throw InputError(path.string(), "device " + std::to_string(number) + " is described twice");
        Device device = readDevice(file, number);
        // Names must be unique because devices are also looked up by name, and that lookup returns
        // the first match.
        for (const auto& [other, known] : studio.devices_)
            if (known.name == device.name)
                throw InputError(path.string(),
                                 "the name '" + device.name + "' is already device " + std::to_string(other));
        studio.devices_.emplace(number, std::move(device));
    }
    return studio;
}

Device* Studio::device(int32_t number) {
    const auto found = devices_.find(number);
    return found == devices_.end() ? nullptr : &found->second;
}

const Device* Studio::device(int32_t number) const {
    const auto found = devices_.find(number);
    return found == devices_.end() ? nullptr : &found->second;
}

// The match is exact, including case. Null when no device has the name.
Device* Studio::device(const std::string& name) {
    for (auto& [number, device] : devices_)
        if (device.name == name) return &device;
    return nullptr;
}

// Replaces a device already stored under the same number, and makes none of load's checks on names
// or crosspoints. The returned reference is to the stored device, not to the argument.
Device& Studio::add(Device device) {
    const int32_t number = device.number;
    return devices_[number] = std::move(device);
}
