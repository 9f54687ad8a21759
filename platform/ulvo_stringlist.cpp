// ulvo_stringlist: the entries of a separated text, in order.

#include <cstring>
#include <string_view>

#include "platform/ulvo_platform.h"

// Cuts a text at each separator into entries and joins entries back with a separator between them,
// leaving the storage and copying of the texts to one vector.
ulvo_stringlist::ulvo_stringlist() = default;

ulvo_stringlist::ulvo_stringlist(const ulvo_stringlist& other) = default;

ulvo_stringlist::ulvo_stringlist(const char* text, char separator) {
    if (!text || *text == '\0') return;
    std::string_view rest(text);
    for (;;) {
        const std::size_t at = rest.find(separator);
        // Empty parts count: "a,,b" gives three entries and "a," gives two. When no separator is
        // left, at is npos and substr takes the whole rest.
        entries_.emplace_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
}

ulvo_stringlist::~ulvo_stringlist() = default;

ulvo_stringlist& ulvo_stringlist::operator=(const ulvo_stringlist& other) = default;

ulvo_stringlist& ulvo_stringlist::operator<<(const ulvo_string& entry) {
    entries_.push_back(entry);
    return *this;
}

ulvo_string ulvo_stringlist::toString(char separator) const {
    ulvo_string joined;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i != 0) joined += separator;
        joined += entries_[i];
    }
    return joined;
}
