// What every fuzz target shares: turning the input into texts, and stopping
// on a broken property with a message that says which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace fuzz {

// Stops the run when a property does not hold; libFuzzer then keeps the input.
inline void check(bool holds, const char* property) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// The input as a text: everything up to the first NUL, as a host would pass it.
inline std::string text(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

// The input read from its front: bytes, and numbers of four bytes; past its
// end every byte is 0. Each target reads its own kinds of piece on top.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    bool empty() const { return at_ >= end_; }
    uint8_t byte() { return at_ < end_ ? *at_++ : 0; }
    int32_t raw() {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n = n << 8 | byte();
        return static_cast<int32_t>(n);
    }

protected:
    const uint8_t* at_;
    const uint8_t* end_;
};

// This process's own folder for the files a target writes, in memory where
// the system has it; made on first use, removed when the process ends.
inline const std::filesystem::path& privateFolder(const std::string& target) {
    namespace fs = std::filesystem;
    static const fs::path path = [&] {
        const fs::path shm("/dev/shm");
        fs::path made = (fs::exists(shm) ? shm : fs::temp_directory_path()) /
                        ("ulvo-" + target + "-" + std::to_string(getpid()));
        fs::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        });
        return made;
    }();
    return path;
}

}  // namespace fuzz
