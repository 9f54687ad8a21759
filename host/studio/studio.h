// The simulated studio: instruments with device numbers, their name
// databases, and the crosspoints and watch registrations of the routers.
//
// A studio is read from a configuration tree in the platform's own layout
// (ulvo_tree), the tree the script reads too: of each device's file the
// script reads [Database] DatabaseSize_N, the host everything else README.md
// describes; the script's named entries (torvale.ini) the host does not read.
// Where the host needs a value the script reads, it reads it through the
// same path text and the same reader; studioDevicePath says what it opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The most entries a database of the studio may have: a poll or a grid of
// the largest still runs in memory and time a test can afford.
constexpr int32_t largestDatabase = 1'000'000;

// Destinations first to last of a router that the script asked to hear about.
struct WatchRange {
    int32_t first = 0;
    int32_t last = 0;
};

// A database's names, kept as the ranges the studio gives them however long:
// each run of entries is named by a text as it stands or by a pattern, in
// which "%n" counts from 1 across the range it was given for and "%i" is the
// entry's index.
class NameTable {
public:
    // Names entries first to last, over whatever named them before.
    void name(int32_t first, int32_t last, const std::string& text, bool pattern = false);
    // The name of entry `index`, or nothing when it has none.
    std::optional<std::string> at(int32_t index) const;
    // The same into `name`, whose room is used again: false, `name` empty,
    // when the entry has none.
    bool nameInto(int32_t index, std::string& name) const;
    // The first named entry and its name, or nothing when none is.
    std::optional<std::pair<int32_t, std::string>> first() const;
    // Calls `visit` with each named entry from `from` to `to`, in order.
    void forEach(int32_t from, int32_t to,
                 const std::function<void(int32_t, const std::string&)>& visit) const;

private:
    struct Run {
        int32_t last;
        int32_t base;  // the first entry of the range the text was given for
        std::string text;
        bool pattern;
    };
    void nameOf(int32_t index, const Run& run, std::string& name) const;
    // The run that holds `index`, or null.
    const Run* runOf(int32_t index) const;
    std::map<int32_t, Run> runs_;  // by first entry; no two overlap
};

struct Device {
    int32_t number = 0;
    std::string name;
    int32_t offset = 0;                // sent after the number in the "SD" reply when not 0
    bool router = false;               // has crosspoints: destinations 1 to size(1), sources 1 to size(0)
    std::map<int32_t, int32_t> sizes;  // database -> number of entries
    std::map<int32_t, NameTable> databases;  // database -> its names
    std::map<int32_t, int32_t> crosspoints;  // destination -> source
    std::vector<WatchRange> watches;

    int32_t size(int32_t database) const;
    // The entry's text, or nothing when the database holds none for it.
    std::optional<std::string> entry(int32_t database, int32_t index) const;
    // The same into `text`, whose room is used again: false, `text` empty,
    // when the database holds none.
    bool entryInto(int32_t database, int32_t index, std::string& text) const;
    // The source routed to `destination`, 0 when none.
    int32_t sourceOf(int32_t destination) const;
    // The name of source `source` (database 0), empty when it has none.
    std::string sourceName(int32_t source) const;
    void sourceNameInto(int32_t source, std::string& name) const { entryInto(0, source, name); }
    bool hasDestination(int64_t destination) const {
        return router && destination >= 1 && destination <= size(1);
    }
    bool hasSource(int64_t source) const { return router && source >= 0 && source <= size(0); }
    bool watched(int32_t destination) const;
};

// The name of device `number`'s file: dev_007.ini, dev_1234.ini.
std::string deviceFileName(int32_t number);
// The path text the script builds for that file, '\' between the folders.
std::string studioDevicePath(const std::string& root, const std::string& system, int32_t number);

class Studio {
public:
    Studio() = default;  // a studio without instruments

    // Reads every device file under <root>/<system>/config/system. An empty
    // `system` means the one folder under `root` that has config/system.
    // Throws InputError naming the file and line of what is wrong.
    static Studio load(const std::filesystem::path& root, const std::string& system = {});

    const std::filesystem::path& root() const { return root_; }
    const std::string& system() const { return system_; }
    // What the files say otherwise than a user may expect, each once as
    // "file:line: text"; the studio is as the script sees it.
    const std::vector<std::string>& warnings() const { return warnings_; }

    Device* device(int32_t number);
    const Device* device(int32_t number) const;
    // The instrument called `name` (exactly), or null.
    Device* device(std::string_view name);
    const std::map<int32_t, Device>& devices() const { return devices_; }
    std::map<int32_t, Device>& devices() { return devices_; }
    Device& add(Device device);

private:
    std::filesystem::path root_;
    std::string system_;
    std::map<int32_t, Device> devices_;
    std::vector<std::string> warnings_;
};
