// ulvo_string: a text held inline while it is short, on the heap beyond.

#include <cstring>
#include <limits>
#include <new>

#include "platform/ulvo_platform.h"

namespace {

// Lengths are int and arg's ranges 32-bit, so no text may outgrow them.
constexpr std::size_t maxSize = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// Takes the six characters that count as white space in the C locale. NUL is not among them, so
// the blank-skipping loop in toInt stops at the end of the text.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits from `text` up to the first non-digit, stopping the growth at
// `limit` so that no text can overflow.
int64_t readDigits(const char* text, int64_t limit) {
    // Sixty-four bits are enough because the value is at most limit before each step: from
    // 2147483648 the next digit gives at most 21474836489. "2147483650" read with limit 2147483647
    // returns 2147483647.
    int64_t value = 0;
    for (; isDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > limit) return limit;
    }
    return value;
}

// Calls found(position, n) for each marker %1 to %9 of the string's own
// text, in order; the ranges that arg inserted (sorted, apart) are text, so
// a marker must lie wholly between them. Skips to each '%' with memchr:
// debugger messages carry whole host replies, tens of thousands of
// characters, through nine arg calls.
template <typename Found>
void forEachMarker(std::string_view text, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& filled,
                   Found found) {
    std::size_t begin = 0;
    for (std::size_t range = 0; range <= filled.size(); ++range) {
        const std::size_t end = range < filled.size() ? filled[range].first : text.size();
        for (std::size_t i = begin; i + 1 < end;) {
            const void* percent = std::memchr(text.data() + i, '%', end - 1 - i);
            if (!percent) break;
            i = static_cast<std::size_t>(static_cast<const char*>(percent) - text.data());
            const char digit = text[i + 1];
            if (digit >= '1' && digit <= '9') {
                found(i, digit - '0');
                i += 2;
            } else {
                ++i;
            }
        }
        if (range < filled.size()) begin = filled[range].second;
    }
}

}  // namespace

// The inline array has no initialiser, so the terminator must be written here for c_str() to be
// valid.
ulvo_string::ulvo_string() { inline_[0] = '\0'; }

ulvo_string::ulvo_string(const char* text) { assign(text ? text : "", text ? std::strlen(text) : 0); }

ulvo_string::ulvo_string(std::string_view text) { assign(text.data(), text.size()); }

ulvo_string::ulvo_string(const ulvo_string& other) : filled_(other.filled_) {
    assign(other.c_str(), other.size_);
}

ulvo_string::ulvo_string(ulvo_string&& other) noexcept { take(other); }

// For example, -42 with fill '0' and width 6 uses three characters, gets three of padding and
// becomes -00042; with a blank fill, three blanks come first and then -42.
ulvo_string::ulvo_string(int32_t number, char fill, int width, int base) : ulvo_string() {
    if (base < 2 || base > 36) base = 10;
    if (fill == 0) fill = ' ';
    const bool negative = number < 0;
    // Unsigned magnitude, so INT32_MIN has one too.
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    // Base 2 needs the most digits, 32. They are stored lowest first, so the last loop writes them
    // out backwards. The do loop runs once even for 0, which gives "0".
    char digits[33];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint32_t>(base)];
        magnitude /= static_cast<uint32_t>(base);
    } while (magnitude != 0);

    const int used = count + (negative ? 1 : 0);
    const int padding = width > used ? width - used : 0;
    reserve(static_cast<std::size_t>(used) + static_cast<std::size_t>(padding));
    // Zeros go between the sign and the digits, as printf pads; any other
    // fill goes before the sign.
    if (negative && fill == '0') append("-", 1);
    for (int i = 0; i < padding; ++i) append(&fill, 1);
    if (negative && fill != '0') append("-", 1);
    while (count > 0) append(&digits[--count], 1);
}

ulvo_string::~ulvo_string() { delete[] heap_; }

ulvo_string& ulvo_string::operator=(const char* text) {
    assign(text ? text : "", text ? std::strlen(text) : 0);
    // Text assigned from a pointer is the string's own, so a %1 in it is a marker again; old
    // ranges would cover the wrong characters.
    filled_.clear();
    return *this;
}

ulvo_string& ulvo_string::operator=(const ulvo_string& other) {
    if (this != &other) {
        assign(other.c_str(), other.size_);
        filled_ = other.filled_;
    }
    return *this;
}

ulvo_string& ulvo_string::operator=(ulvo_string&& other) noexcept {
    if (this != &other) {
        // take overwrites heap_ without freeing it, and leaves it alone when other is inline, so
        // the old block must be freed and the pointer cleared first. Without the self check this
        // would free the very text about to be taken.
        delete[] heap_;
        heap_ = nullptr;
        take(other);
    }
    return *this;
}

ulvo_string& ulvo_string::operator+=(const ulvo_string& other) {
    // What arg inserted into `other` stays inserted text in the joined one.
    const auto shift = static_cast<std::uint32_t>(size_);
    // Counted before the loop adds any, so that s += s ends. "ab" with range [0,2) added to itself
    // gets shift 2 and ends with [0,2) and [2,4).
    const std::size_t ranges = other.filled_.size();
    append(other.c_str(), other.size_);
    filled_.reserve(filled_.size() + ranges);
    for (std::size_t i = 0; i < ranges; ++i) {
        filled_.emplace_back(other.filled_[i].first + shift, other.filled_[i].second + shift);
    }
    return *this;
}

ulvo_string& ulvo_string::operator+=(const char* text) {
    // Text added from a pointer gets no range, so a marker in it is open to later arg calls.
    if (text) append(text, std::strlen(text));
    return *this;
}

ulvo_string& ulvo_string::operator+=(char c) {
    append(&c, 1);
    return *this;
}

ulvo_string operator+(const ulvo_string& a, const ulvo_string& b) {
    ulvo_string joined(a);
    joined += b;
    return joined;
}

ulvo_string operator+(const ulvo_string& a, const char* b) {
    ulvo_string joined(a);
    joined += b;
    return joined;
}

ulvo_string operator+(const char* a, const ulvo_string& b) {
    ulvo_string joined(a);
    joined += b;
    return joined;
}

bool ulvo_string::operator==(const char* text) const { return view() == std::string_view(text ? text : ""); }

bool ulvo_string::operator==(const ulvo_string& other) const { return view() == other.view(); }

bool ulvo_string::operator!=(const ulvo_string& other) const { return !(*this == other); }

bool ulvo_string::operator!=(const char* text) const { return !(*this == text); }

bool operator==(const char* text, const ulvo_string& s) { return s == text; }

bool operator!=(const char* text, const ulvo_string& s) { return s != text; }

int32_t ulvo_string::toInt() const {
    const char* at = c_str();
    while (isBlank(*at)) ++at;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    constexpr int64_t max = std::numeric_limits<int32_t>::max();
    // The limit is one above the maximum so that -2147483648 is read exactly; a positive value
    // that reaches it is cut to 2147483647 below.
    const int64_t value = readDigits(at, max + 1);
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value > max ? max : value);
}

int32_t ulvo_string::firstInt() const {
    const char* at = c_str();
    while (*at && !isDigit(*at)) ++at;
    return static_cast<int32_t>(readDigits(at, std::numeric_limits<int32_t>::max()));
}

bool ulvo_string::startsWith(const ulvo_string& prefix) const {
    // substr cuts its count to the text's length, so a prefix longer than the text compares
    // unequal; an empty prefix matches any text.
    return view().substr(0, prefix.size_) == prefix.view();
}

int ulvo_string::split(char separator, ulvo_string& before, ulvo_string& after) const {
    // Both results may be this string itself, so build them first.
    const std::string_view text = view();
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        ulvo_string whole(text);
        before = std::move(whole);
        after = "";
        return 1;
    }
    // "a.b.c" split at '.' gives "a" and "b.c". The parts are built from plain views and carry no
    // filled_ ranges.
    ulvo_string head(text.substr(0, at));
    ulvo_string tail(text.substr(at + 1));
    before = std::move(head);
    after = std::move(tail);
    return 2;
}

ulvo_string ulvo_string::arg(const char* text) const {
    const std::string_view insert(text ? text : "");
    const std::string_view self = view();

    int lowest = 10;
    forEachMarker(self, filled_, [&](std::size_t, int marker) {
        if (marker < lowest) lowest = marker;
    });
    if (lowest == 10) return *this;

    // Copy with every occurrence replaced, moving the earlier ranges along
    // and adding one range for each insertion.
    ulvo_string result;
    result.reserve(self.size() + insert.size());
    std::size_t copied = 0;
    std::size_t range = 0;
    auto copyUpTo = [&](std::size_t until) {
        while (copied < until) {
            if (range < filled_.size() && filled_[range].first == copied) {
                const auto begin = static_cast<std::uint32_t>(result.size_);
                result.append(self.data() + copied, filled_[range].second - filled_[range].first);
                result.filled_.emplace_back(begin, static_cast<std::uint32_t>(result.size_));
                copied = filled_[range++].second;
                continue;
            }
            std::size_t next = until;
            if (range < filled_.size() && filled_[range].first < next) next = filled_[range].first;
            result.append(self.data() + copied, next - copied);
            copied = next;
        }
    };
    forEachMarker(self, filled_, [&](std::size_t at, int marker) {
        if (marker != lowest) return;
        copyUpTo(at);
        const auto begin = static_cast<std::uint32_t>(result.size_);
        result.append(insert.data(), insert.size());
        if (!insert.empty()) result.filled_.emplace_back(begin, static_cast<std::uint32_t>(result.size_));
        copied = at + 2;
    });
    copyUpTo(self.size());
    return result;
}

ulvo_string ulvo_string::arg(int32_t number, char fill, int width, int base) const {
    return arg(ulvo_string(number, fill, width, base).c_str());
}

void ulvo_string::assign(const char* text, std::size_t size) {
    // capacity_ leaves out the terminator, hence the extra byte below. The new block is filled
    // before the old one is freed, so a failed allocation leaves the string as it was.
    if (size > capacity_) {
        if (size > maxSize) throw std::bad_alloc();
        char* grown = new char[size + 1];
        std::memcpy(grown, text, size);
        delete[] heap_;
        heap_ = grown;
        capacity_ = size;
    } else if (size != 0) {
        // An empty string_view may hold a null pointer, so size 0 skips the copy. memmove allows
        // text to lie in this string's own storage.
        std::memmove(data(), text, size);
    }
    size_ = size;
    data()[size_] = '\0';
}

void ulvo_string::append(const char* text, std::size_t size) {
    // Compared by subtraction so that the sum cannot overflow; size_ is at most maxSize, so the
    // difference does not wrap.
    if (size > maxSize - size_) throw std::bad_alloc();
    const std::size_t needed = size_ + size;
    if (needed > capacity_) {
        // `text` may lie in the old storage: copy it before freeing that.
        std::size_t capacity = capacity_ * 2;
        // Doubling keeps repeated one-character appends cheap: 255 grows to 510, then 1020. A
        // larger need wins, so adding 600 characters to an empty inline string allocates for 600.
        if (capacity < needed) capacity = needed;
        if (capacity > maxSize) capacity = maxSize;
        char* grown = new char[capacity + 1];
        std::memcpy(grown, c_str(), size_);
        if (size != 0) std::memcpy(grown + size_, text, size);
        delete[] heap_;
        heap_ = grown;
        capacity_ = capacity;
    } else if (size != 0) {
        std::memmove(data() + size_, text, size);
    }
    size_ = needed;
    data()[size_] = '\0';
}

void ulvo_string::reserve(std::size_t size) {
    if (size <= capacity_) return;
    if (size > maxSize) throw std::bad_alloc();
    char* grown = new char[size + 1];
    // Copies the terminator too, so the string must already be terminated; the number constructor
    // delegates to the default one for this.
    std::memcpy(grown, c_str(), size_ + 1);
    delete[] heap_;
    heap_ = grown;
    capacity_ = size;
}

void ulvo_string::take(ulvo_string& other) noexcept {
    if (other.heap_) {
        heap_ = other.heap_;
        capacity_ = other.capacity_;
        other.heap_ = nullptr;
        other.capacity_ = inlineCapacity;
    } else {
        // Copies the characters in use and the terminator, since the rest of the array may be
        // unwritten.
        std::memcpy(inline_, other.inline_, other.size_ + 1);
        capacity_ = inlineCapacity;
    }
    size_ = other.size_;
    filled_ = std::move(other.filled_);
    other.filled_.clear();
    other.size_ = 0;
    other.inline_[0] = '\0';
}
