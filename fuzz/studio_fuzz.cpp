// The offline host's studio reader on any device files: it either reads a
// studio that holds together or refuses it with an input error that names
// the file (and a line from 1 on); nothing else escapes, nothing crashes, and
// no file makes it hold more than its bounds.
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/studio/studio.h"
#include "platform/os/input_error.h"

using fuzz::check;
namespace fs = std::filesystem;

namespace {

const fs::path& devices() {
    static const fs::path folder = [] {
        fs::path made = fuzz::privateFolder("studio-fuzz") / "SYS" / "config" / "system";
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

}  // namespace

// The input: up to four files, each a device number byte and the file's text,
// ended by a 0xFF byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    for (const auto& file : fs::directory_iterator(devices())) fs::remove(file.path());
    std::size_t at = 0;
    std::set<int32_t> written;
    for (int file = 0; file < 4 && at < size; ++file) {
        const int32_t number = data[at++] % 8;
        std::size_t end = at;
        while (end < size && data[end] != 0xFF) ++end;
        std::ofstream(devices() / deviceFileName(number), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(end - at));
        written.insert(number);
        at = end + 1;
    }
    const fs::path root = fuzz::privateFolder("studio-fuzz");
    Studio studio;
    try {
        studio = Studio::load(root);
    } catch (const InputError& error) {
        const std::string& where = error.where();
        check(where.rfind(root.string(), 0) == 0 || where.rfind(devices().string(), 0) == 0,
              "an error names the studio or one of its files");
        const auto colon = where.find(".ini:");
        if (colon != std::string::npos) {
            const std::string line = where.substr(colon + 5);
            check(!line.empty() && line[0] >= '1' && line[0] <= '9' &&
                      line.find_first_not_of("0123456789") == std::string::npos,
                  "the line is a number from 1 on");
        }
        check(!error.message().empty(), "an error says what was expected");
        return 0;
    }
    std::set<std::string> names;
    for (const auto& [number, device] : studio.devices()) {
        check(written.count(number) == 1 && device.number == number, "each device from its own file");
        check(!device.name.empty() && names.insert(device.name).second, "each device has a name of its own");
        for (const auto& [database, size] : device.sizes)
            check(database >= 0 && size >= 0 && size <= largestDatabase, "sizes from 0 to the bound");
        for (const auto& [destination, source] : device.crosspoints)
            check(device.hasDestination(destination) && device.hasSource(source),
                  "crosspoints within the sizes");
    }
    return 0;
}
