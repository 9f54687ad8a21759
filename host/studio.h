// The simulated studio: instruments with device numbers, their name
// databases, and the crosspoints and watch registrations of the routers.
//
// A studio is read from a configuration tree in the platform's own layout,
// <root>/<system>/config/system/dev_NNN.ini, one file per device: the same
// files the script reads its database sizes from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Destinations first to last of a router that the script asked to hear about.
struct WatchRange {
    int32_t first = 0;
    int32_t last = 0;
};

struct Device {
    int32_t number = 0;
    std::string name;
    int32_t offset = 0;                // sent after the number in the "SD" reply when not 0
    bool router = false;               // has crosspoints: destinations 1 to size(1), sources 1 to size(0)
    std::map<int32_t, int32_t> sizes;  // database -> number of entries
    std::map<int32_t, std::map<int32_t, std::string>> databases;  // database -> index -> text
    std::map<int32_t, int32_t> crosspoints;                       // destination -> source
    std::vector<WatchRange> watches;

    int32_t size(int32_t database) const;
    // The entry's text, or null when the database holds none for it.
    const std::string* entry(int32_t database, int32_t index) const;
    // The source routed to `destination`, 0 when none.
    int32_t sourceOf(int32_t destination) const;
    // The name of source `source` (database 0), empty when it has none.
    std::string sourceName(int32_t source) const;
    bool hasDestination(int64_t destination) const {
        return router && destination >= 1 && destination <= size(1);
    }
    bool hasSource(int64_t source) const { return router && source >= 0 && source <= size(0); }
    bool watched(int32_t destination) const;
};

class Studio {
public:
    Studio() = default;  // a studio without instruments

    // Reads every dev_NNN.ini under <root>/<system>/config/system. An empty
    // `system` means the one folder under `root` that has config/system.
    // Throws InputError naming the file and line of what is wrong.
    static Studio load(const std::filesystem::path& root, const std::string& system = {});

    const std::filesystem::path& root() const { return root_; }
    const std::string& system() const { return system_; }

    Device* device(int32_t number);
    const Device* device(int32_t number) const;
    // The instrument called `name` (exactly), or null.
    Device* device(const std::string& name);
    const std::map<int32_t, Device>& devices() const { return devices_; }
    std::map<int32_t, Device>& devices() { return devices_; }
    Device& add(Device device);

private:
    std::filesystem::path root_;
    std::string system_;
    std::map<int32_t, Device> devices_;
};
