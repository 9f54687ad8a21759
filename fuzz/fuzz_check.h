// What every fuzz target shares: turning the input into texts, and stopping
// on a broken property with a message that says which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

}  // namespace fuzz
