/*
 * Turns a studio folder of ini files into devices held in memory, and answers lookups of names,
 * sizes and crosspoints in them. Studio::load finds the system, reads the device files in sorted
 * order and passes them through readDevice, which takes identity first, then database sizes, then
 * entries and crosspoints checked against those sizes. Names go into a NameTable, a map of runs
 * keyed by first index that never overlap, so a long range costs one run and its texts are made
 * when asked for. Input that cannot be accepted throws InputError; differences between what a file
 * says and what the script reads from it are kept as warnings.
 */
#include "host/studio/studio.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "host/studio/studio_file.h"
#include "host/studio/text.h"
#include "host/studio/whole_number.h"
#include "platform/os/bounded_file.h"
#include "platform/os/input_error.h"
#include "platform/os/ulvo_os.h"
#include "platform/ulvo_platform.h"

namespace fs = std::filesystem;

namespace {

// The longest path text the script opens a file by.
constexpr std::size_t longestPath = ulvo_tree::longestPath;

}  // namespace

// A database without a size counts as size 0. As entries run from 0 to the size inclusive,
// readDevice then accepts only entry 0 for it.
int32_t Device::size(int32_t database) const {
    const auto found = sizes.find(database);
    return found == sizes.end() ? 0 : found->second;
}

// Nothing comes back both when the device has no such table and when the table has no run over the
// index. An entry named with an empty text is still a value.
std::optional<std::string> Device::entry(int32_t database, int32_t index) const {
    const auto table = databases.find(database);
    if (table == databases.end()) return std::nullopt;
    return table->second.at(index);
}

// Does the same lookup as entry() but writes into the caller's string, so its room can be used
// again. On a miss the text is emptied, so no earlier name is left in it.
bool Device::entryInto(int32_t database, int32_t index, std::string& text) const {
    const auto table = databases.find(database);
    if (table != databases.end()) return table->second.nameInto(index, text);
    text.clear();
    return false;
}

// A destination with no crosspoint gives 0. Source 0 is also accepted in a studio file, so the
// result does not tell the two cases apart.
int32_t Device::sourceOf(int32_t destination) const {
    const auto found = crosspoints.find(destination);
    return found == crosspoints.end() ? 0 : found->second;
}

// Database 0 holds the source names. A source without one gives an empty string, not an error.
std::string Device::sourceName(int32_t source) const { return entry(0, source).value_or(std::string()); }

namespace {

// "%n" in a range's text counts from 1 across the range; "%i" is the index.
void entryText(const std::string& pattern, int32_t index, int32_t first, std::string& text) {
    // Clearing first means `text` must not be the same string as `pattern`.
    text.clear();
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        // A '%' at the very end, or before any other character, is copied as it stands. So "%%n"
        // gives a '%' followed by the count.
        if (pattern[at] == '%' && at + 1 < pattern.size() &&
            (pattern[at + 1] == 'n' || pattern[at + 1] == 'i')) {
            // For the range 5-8 and index 7, "%n" gives 7 - 5 + 1 = 3 and "%i" gives 7. The sum is
            // done in 64 bits, since a range beginning below zero could overflow 32.
            append(text, pattern[at + 1] == 'n' ? int64_t{index} - first + 1 : int64_t{index});
            ++at;
        } else {
            text += pattern[at];
        }
    }
}

}  // namespace

// Gives the indices `first` to `last` a new text, replacing whatever they had, and keeps the runs
// free of overlap, which runOf and forEach rely on. The caller must pass first <= last. Naming 5-8
// over a run 1-24 leaves the runs 1-4, 5-8 and 9-24.
void NameTable::name(int32_t first, int32_t last, const std::string& text, bool pattern) {
    // The run that begins before `first` and reaches into it keeps what lies
    // outside; so does one that begins inside and reaches past `last`.
    auto at = runs_.upper_bound(first);
    if (at != runs_.begin()) {
        auto before = std::prev(at);
        if (before->first < first && before->second.last >= first) {
            // The tail is copied before the next line shortens the run, or its end would be lost.
            // The copy keeps its old base, so with 1-24 split by 5-8, "%n" at index 9 still gives
            // 9. `last + 1` cannot overflow, as the run's own end is greater than `last`.
            if (before->second.last > last) runs_[last + 1] = before->second;
            before->second.last = first - 1;
        }
    }
    // The search is made again with lower_bound because upper_bound skipped a run beginning
    // exactly at `first`, which has to go too. A tail stored at `last + 1` lies past the loop's
    // limit and is left alone.
    for (at = runs_.lower_bound(first); at != runs_.end() && at->first <= last;) {
        if (at->second.last > last) runs_[last + 1] = at->second;
        at = runs_.erase(at);
    }
    // The base is `first`, the index at which "%n" gives 1. It stays with the run when a later
    // call cuts it.
    runs_[first] = Run{last, first, text, pattern};
}

// Only a run marked as a pattern has "%n" and "%i" filled in; in any other run they are plain
// text.
void NameTable::nameOf(int32_t index, const Run& run, std::string& name) const {
    if (run.pattern)
        entryText(run.text, index, run.base, name);
    else
        name.assign(run.text);
}

// upper_bound finds the first run beginning after the index, so the one before it is the only run
// that can hold it. With runs 1-4 and 9-24, index 6 steps back to 1-4, whose end 4 is less than 6,
// and gives null. The pointer refers into the map, so a later name() may change or erase what it
// points to.
const NameTable::Run* NameTable::runOf(int32_t index) const {
    auto found = runs_.upper_bound(index);
    if (found == runs_.begin()) return nullptr;
    --found;
    return found->second.last < index ? nullptr : &found->second;
}

std::optional<std::string> NameTable::at(int32_t index) const {
    std::string name;
    if (!nameInto(index, name)) return std::nullopt;
    return name;
}

// The lookup that at() and Device::entryInto share. The return value, not an empty `name`, tells a
// missing entry from one whose text is empty.
bool NameTable::nameInto(int32_t index, std::string& name) const {
    const Run* run = runOf(index);
    if (!run) {
        name.clear();
        return false;
    }
    nameOf(index, *run, name);
    return true;
}

// The map is ordered by first index, so its first run begins at the lowest named index.
std::optional<std::pair<int32_t, std::string>> NameTable::first() const {
    if (runs_.empty()) return std::nullopt;
    std::string name;
    nameOf(runs_.begin()->first, runs_.begin()->second, name);
    return std::make_pair(runs_.begin()->first, std::move(name));
}

// Visits the named indices from `from` to `to`, both included, in rising order, and passes over
// gaps. The text handed to `visit` is overwritten at the next index, so a visitor that keeps it
// must copy it. The visitor must not rename entries of this table, since name() can erase the run
// being walked.
void NameTable::forEach(int32_t from, int32_t to,
                        const std::function<void(int32_t, const std::string&)>& visit) const {
    // The run before the one found may reach into the range, so the walk begins there. If it ends
    // below `from`, the inner loop makes no turn for it.
    auto run = runs_.upper_bound(from);
    if (run != runs_.begin()) --run;
    for (; run != runs_.end() && run->first <= to; ++run) {
        const int64_t end = std::min<int64_t>(run->second.last, to);
        std::string name;
        // Counting in 64 bits lets the loop end when the last index is INT32_MAX, where a 32-bit
        // counter would overflow.
        for (int64_t index = std::max<int64_t>(run->first, from); index <= end; ++index) {
            nameOf(static_cast<int32_t>(index), run->second, name);
            visit(static_cast<int32_t>(index), name);
        }
    }
}

// Both ends of a watch range count as watched, and one range holding the destination is enough.
bool Device::watched(int32_t destination) const {
    return std::any_of(watches.begin(), watches.end(), [destination](const WatchRange& range) {
        return destination >= range.first && destination <= range.last;
    });
}

std::string deviceFileName(int32_t number) { return ulvo_tree::deviceFileName(number).c_str(); }

// Gives the path the script's reader uses, which load() measures against longestPath. The file
// itself is opened by the path found in the folder listing.
std::string studioDevicePath(const std::string& root, const std::string& system, int32_t number) {
    return ulvo_tree::deviceFilePath(root.c_str(), system.c_str(), number).c_str();
}

namespace {

using Section = StudioFile::Section;
using Key = StudioFile::Key;

// Text that is not a whole number and a number below `lowest` are refused with the same error.
// Passing INT32_MIN as `lowest` accepts any value that fits.
int32_t numberAt(const StudioFile& file, const Key& entry, int32_t lowest) {
    const auto value = wholeInt32(entry.value);
    if (!value || *value < lowest)
        throw InputError(file.where(entry.line), "expected a whole number of at least " +
                                                     std::to_string(lowest) + " for " + entry.name +
                                                     ", found '" + entry.value + "'");
    return *value;
}

// A key naming one index ("7") or a range of them ("1-24").
std::pair<int32_t, int32_t> indexRange(const StudioFile& file, const Key& key) {
    // The search begins at the second character, so a leading minus is read as a sign and not as
    // the separator. "1-24" gives 1 and 24; "7" has no dash and gives 7 for both ends.
    const auto dash = key.name.find('-', 1);
    const auto first = wholeInt32(key.name.substr(0, dash));
    const auto last = dash == std::string::npos ? first : wholeInt32(key.name.substr(dash + 1));
    // A range that runs backwards, such as 24-1, is refused here, which gives NameTable::name the
    // order of ends it needs.
    if (!first || !last || *last < *first)
        throw InputError(file.where(key.line),
                         "expected an index or a range such as 1-24 before '=', found '" + key.name + "'");
    return {*first, *last};
}

// Words are compared by the rule for profile names, and anything outside the two lists is an error
// instead of counting as no.
bool yes(const StudioFile& file, const Key& entry) {
    const auto is = [&](const char* word) { return ulvo_os::sameProfileName(entry.value, word); };
    if (is("yes") || is("1") || is("true")) return true;
    if (is("no") || is("0") || is("false")) return false;
    throw InputError(file.where(entry.line), "expected yes or no for " + entry.name);
}

// The database a [Database] key gives the size of: the key the script asks
// for is "DatabaseSize_" and the number in plain decimal, nothing else.
int32_t sizedDatabase(const StudioFile& file, const Key& key) {
    const std::string prefix = "DatabaseSize_";
    // The cut is held to the name's length because substr throws when it starts past the end. A
    // short key then yields an empty number and is refused below with its line.
    const auto database = wholeInt32(key.name.substr(std::min(prefix.size(), key.name.size())));
    if (!ulvo_os::sameProfileName(key.name.substr(0, prefix.size()), prefix) || !database || *database < 0)
        throw InputError(file.where(key.line),
                         "expected DatabaseSize_N=size in [Database], found '" + key.name + "'");
    // Building the key again from its number refuses other spellings: "DatabaseSize_01" does not
    // equal "DatabaseSize_1", the key the script would ask for.
    if (!ulvo_os::sameProfileName(key.name, prefix + std::to_string(*database)))
        throw InputError(file.where(key.line), "the script reads database " + std::to_string(*database) +
                                                   "'s size from DatabaseSize_" + std::to_string(*database) +
                                                   ", not from " + key.name);
    return *database;
}

// Reads each size twice, strictly through numberAt and then as the script converts it, and stores
// the script's reading so that host and script agree. Where the two differ, the entry gets a
// warning instead of an error.
void readSizes(const StudioFile& file, const Section& section, const std::string& readerPath, Device& device,
               std::vector<std::string>& warnings) {
    for (const auto& entry : section.keys) {
        const int32_t database = sizedDatabase(file, entry);
        const int32_t size = numberAt(file, entry, 0);
        // As ulvo_tree::databaseSize reads it: no file at all past the longest path.
        device.sizes[database] =
            readerPath.size() > longestPath ? 0 : ulvo_string(entry.value.c_str()).toInt();
        // The larger of the two readings is held to the limit, so neither the written size nor the
        // one in use can exceed it.
        const int32_t read = std::max(size, device.sizes[database]);
        if (read > largestDatabase)
            throw InputError(file.where(entry.line), entry.name + "=" + std::to_string(read) +
                                                         " is more than the " +
                                                         std::to_string(largestDatabase) +
                                                         " entries a database of the studio may have");
        if (entry.quoted)
            warnings.push_back(file.where(entry.line) + ": " + entry.name +
                               " is a number in quotes: the script takes the quotes off and reads " +
                               std::to_string(size));
        // With a path past the limit the stored size is 0 whatever the file says. load() has
        // already warned of that once for the whole file, so it is not repeated for each entry.
        if (readerPath.size() <= longestPath && device.sizes[database] != size)
            warnings.push_back(file.where(entry.line) + ": the script reads " + entry.name + " as " +
                               std::to_string(device.sizes[database]) + ", and so does the host");
    }
}

Device readDevice(const StudioFile& file, int32_t number, const std::string& readerPath,
                  std::vector<std::string>& warnings) {
    Device device;
    device.number = number;
    // [Device] is read ahead of the loop over the sections, so the router flag is known when
    // [Crosspoints] is met, wherever that stands in the file.
    const Section* identity = file.find("Device");
    if (!identity) throw InputError(file.path(), "expected a [Device] section with the instrument's Name");
    for (const auto& entry : identity->keys) {
        if (ulvo_os::sameProfileName(entry.name, "Name")) {
            device.name = entry.value;
        } else if (ulvo_os::sameProfileName(entry.name, "Router")) {
            device.router = yes(file, entry);
        } else if (ulvo_os::sameProfileName(entry.name, "Offset")) {
            // An offset may be negative, so no lower bound is set.
            device.offset = numberAt(file, entry, INT32_MIN);
        } else {
            throw InputError(file.where(entry.line),
                             "unknown key '" + entry.name + "' in [Device]; expected Name, Router or Offset");
        }
    }
    // Catches both a missing Name and one with an empty value.
    if (device.name.empty()) throw InputError(file.where(identity->line), "expected Name= in [Device]");
    // The sizes first, wherever [Database] stands: every range is checked
    // against them before it is filled in.
    if (const Section* sizes = file.find("Database")) readSizes(file, *sizes, readerPath, device, warnings);
    for (const auto& section : file.sections()) {
        if (ulvo_os::sameProfileName(section.name.substr(0, 9), "Database_")) {
            const auto database = wholeInt32(section.name.substr(9));
            if (!database || *database < 0)
                throw InputError(file.where(section.line),
                                 "expected a database number after Database_, found '" + section.name + "'");
            // The table is created even when the section has no keys; its lookups then find
            // nothing.
            auto& table = device.databases[*database];
            for (const auto& entry : section.keys) {
                const auto [first, last] = indexRange(file, entry);
                // Index 0 is allowed beside 1 to the size, so a database of size 24 takes 25
                // indices. The size compared is the one the script reads, not always the one
                // written.
                if (first < 0 || last > device.size(*database))
                    throw InputError(
                        file.where(entry.line),
                        "entries " + entry.name + " lie outside database " + std::to_string(*database) +
                            ", which holds entries 0 to DatabaseSize_" + std::to_string(*database) + " (" +
                            std::to_string(device.size(*database)) + ")");
                // Ranges are applied in file order and a later one wins where they overlap: "1-24"
                // followed by "5" leaves 5 with its own text. Texts from a studio file are
                // patterns, with "%n" counted from the start of their range.
                table.name(first, last, entry.value, true);
            }
        } else if (ulvo_os::sameProfileName(section.name, "Crosspoints")) {
            if (!device.router)
                throw InputError(file.where(section.line), "[Crosspoints] needs Router=yes in [Device]");
            for (const auto& entry : section.keys) {
                const auto [first, last] = indexRange(file, entry);
                const int32_t source = numberAt(file, entry, 0);
                // Checking the two ends is enough, because valid destinations form one unbroken
                // stretch.
                if (!device.hasDestination(first) || !device.hasDestination(last) ||
                    !device.hasSource(source))
                    throw InputError(file.where(entry.line),
                                     "crosspoint " + entry.name + "=" + entry.value +
                                         " is outside the router's sizes (destinations 1 to DatabaseSize_1, "
                                         "sources 0 to DatabaseSize_0)");
                // Unlike names, crosspoints are stored one by one, so "1-24=3" makes 24 entries,
                // and a later line replaces an earlier one for the same destination.
                for (int64_t destination = first; destination <= last; ++destination)
                    device.crosspoints[static_cast<int32_t>(destination)] = source;
            }
        } else if (!ulvo_os::sameProfileName(section.name, "Device") &&
                   !ulvo_os::sameProfileName(section.name, "Database")) {
            // A misspelt section is an error, so its contents are not silently dropped. [Device]
            // and [Database] pass because they were read above.
            throw InputError(file.where(section.line),
                             "unknown section [" + section.name +
                                 "]; expected [Device], [Database], [Database_N] or [Crosspoints]");
        }
    }
    return device;
}

// The device a file describes; the host running out of memory on it is an
// error of that file, not a crash for the script to be blamed for.
Device readDeviceWithin(const StudioFile& file, int32_t number, const std::string& readerPath,
                        std::vector<std::string>& warnings) {
    try {
        // Only running out of memory is reworded here; an InputError from readDevice passes
        // through with its own line.
        return readDevice(file, number, readerPath, warnings);
    } catch (const std::bad_alloc&) {
        throw InputError(file.path(), "not enough memory to read this studio file");
    }
}

// The files of `folder` (not of the folders in it) whose names end in `ending`;
// a folder that cannot be listed is an error, never a folder with no files.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& ending, const std::string& what) {
    std::error_code error;
    std::vector<fs::path> files;
    fs::directory_iterator at(folder, error);
    // A failed increment ends the loop with `error` set, and the check after the loop turns it
    // into an exception, so a partial list is never returned.
    for (const fs::directory_iterator end; !error && at != end; at.increment(error)) {
        const std::string name = at->path().filename().string();
        // The length is compared first because the subtraction is unsigned and would wrap for a
        // name shorter than the ending.
        if (name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            files.push_back(at->path());
    }
    if (error) throw InputError(folder.string(), "cannot list " + what + ": " + error.message());
    return files;
}

// The device number of a file called dev_NNN.ini, or nothing.
std::optional<int32_t> deviceNumber(const std::string& fileName) {
    // Eleven characters are "dev_", at least three digits and ".ini". For "dev_007.ini" the digits
    // are the 11 - 8 = 3 characters from position 4, "007".
    if (fileName.size() < 11 || fileName.rfind("dev_", 0) != 0 ||
        fileName.substr(fileName.size() - 4) != ".ini")
        return std::nullopt;
    const std::string digits = fileName.substr(4, fileName.size() - 8);
    // Testing the characters one by one also refuses a sign, so "dev_-07.ini" is not a device
    // file.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return wholeInt32(digits);
}

}  // namespace

Studio Studio::load(const fs::path& root, const std::string& system) {
    std::error_code error;
    if (!fs::is_directory(root, error)) throw InputError(root.string(), "expected a studio folder (QV_ROOT)");
    Studio studio;
    // The root is made absolute, so the studio's paths do not depend on a later change of working
    // folder. It also makes the script's path longer than a relative one, which matters for the
    // length check below.
    studio.root_ = fs::absolute(root, error);
    studio.system_ = system;
    // With no system named, the root's folders that contain a device folder are gathered, and
    // exactly one must be found; with several, the choice is left to the user.
    if (system.empty()) {
        std::vector<std::string> found;
        for (const auto& item : fs::directory_iterator(root, error))
            if (fs::is_directory(item.path() / ulvo_tree::configFolder / ulvo_tree::deviceFolder))
                found.push_back(item.path().filename().string());
        if (found.size() != 1)
            throw InputError(root.string(), found.empty()
                                                ? "expected a folder SYSTEM/config/system in the studio"
                                                : "several systems in the studio; name one with --system");
        studio.system_ = found.front();
    }
    const fs::path folder = root / studio.system_ / ulvo_tree::configFolder / ulvo_tree::deviceFolder;
    if (!fs::is_directory(folder, error))
        throw InputError(folder.string(), "expected the studio's device folder");
    // The script reads its entry files (torvale.ini) itself: a device, a FIFO or a file past the
    // bound there would stop or exhaust it, so they are checked here, as the device files are.
    for (const fs::path& file : filesIn(folder.parent_path(), ".ini", "the studio's config folder"))
        checkedFileSize(file.string(), file_kinds::studioFile);
    std::vector<fs::path> files;
    // Other .ini files in the folder are passed over without an error. The filter is also why the
    // number can be taken below without a check.
    for (const fs::path& file : filesIn(folder, ".ini", "the studio's device folder"))
        if (deviceNumber(file.filename().string())) files.push_back(file);
    // A folder listing comes in no set order. Sorting makes the warnings, and which of two files
    // with the same device name is blamed, the same on every run.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        const int32_t number = *deviceNumber(path.filename().string());
        // Digits can spell one number in several ways, for example with more leading zeros.
        // Accepting only the script's own spelling leaves at most one file for a number, so the
        // emplace below has no earlier device to collide with.
        if (path.filename() != deviceFileName(number))
            throw InputError(path.string(), "the script reads device " + std::to_string(number) + " from " +
                                                deviceFileName(number) + ", not from this file");
        const std::string readerPath = studioDevicePath(studio.root_.string(), studio.system_, number);
        const StudioFile file = StudioFile::read(path.string(), studio.warnings_);
        if (readerPath.size() > longestPath)
            studio.warnings_.push_back(path.string() + ": the script's path to this file is " +
                                       std::to_string(readerPath.size()) +
                                       " characters long, more than the " + std::to_string(longestPath) +
                                       " it reads: it takes every database size as 0, and so does the host");
        Device device = readDeviceWithin(file, number, readerPath, studio.warnings_);
        // Names are compared exactly, case included, as the lookup by name does. A duplicate would
        // be out of reach there, since that lookup stops at the first match.
        for (const auto& [other, known] : studio.devices_)
            if (known.name == device.name)
                throw InputError(path.string(),
                                 "the name '" + device.name + "' is already device " + std::to_string(other));
        studio.devices_.emplace(number, std::move(device));
    }
    return studio;
}

// Gives null for an unknown number. The pointer is to the studio's own device, so changes made
// through it are seen by later lookups.
Device* Studio::device(int32_t number) {
    const auto found = devices_.find(number);
    return found == devices_.end() ? nullptr : &found->second;
}

const Device* Studio::device(int32_t number) const {
    const auto found = devices_.find(number);
    return found == devices_.end() ? nullptr : &found->second;
}

// Goes through the devices one by one and returns the first whose name matches exactly, or null.
Device* Studio::device(std::string_view name) {
    for (auto& [number, device] : devices_)
        if (device.name == name) return &device;
    return nullptr;
}

// A device already stored under the number is replaced whole, with its names and crosspoints.
// Names are not compared here as they are in load(), so the caller has to keep them distinct for
// the lookup by name to reach every device.
Device& Studio::add(Device device) {
    const int32_t number = device.number;
    return devices_[number] = std::move(device);
}
