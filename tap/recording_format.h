// How a recording writes what it saw: the words of the steps that only
// recordings use, the bounds on what it embeds, and the one way texts are
// written inside those steps. The tap writes with it and ulvo-host replay
// reads with it, so the two cannot drift apart.
//
// A recording is a scenario. Besides the usual steps (load, destroy, expect,
// expect-reply) it uses:
//
//   environment NAME "VALUE"|none                the variable as the script saw it
//   config-case any|exact                        how the recording's system looked up the
//                                                files' names: in any case, or exactly
//   config FILE LINE                             one line of a configuration file
//   deliver revertive DEVICE DATABASE INDEX VALUE "INFO"
//   deliver database DEVICE DATABASE INDEX VALUE "INFO"
//   deliver button PANEL CONTROL "EVENT"
//   deliver parent "TEXT"|none
//   deliver tick ID
//   deliver hostvalue
//   deliver release N|none|foreign               a parent reply handed back
//   deliver type N                               message type N with no data
//   reply "COMMAND" "TEXT"|none                  the host's answer to the command above
//   nested "COMMAND"                             the host delivered the message below
//   ...                                          inside this command, the one above;
//   end-nested                                   that message's own steps end here
//
// A command, a parent reply or a path text that cannot stand as the rest of
// its line (a line break in it, blanks at its ends, the reply "none") is
// written in double quotes instead, with the word's -quoted form:
//
//   load-quoted "PATH-TEXT"
//   expect-quoted "COMMAND"
//   expect-reply-quoted "TEXT"
#pragma once

#include <array>
#include <cctype>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace recording {

inline constexpr const char* environmentWord = "environment";
inline constexpr const char* configWord = "config";
inline constexpr const char* configCaseWord = "config-case";
inline constexpr const char* anyCaseWord = "any";
inline constexpr const char* exactCaseWord = "exact";
inline constexpr const char* deliverWord = "deliver";
inline constexpr const char* replyWord = "reply";
inline constexpr const char* nestedWord = "nested";
inline constexpr const char* endNestedWord = "end-nested";
inline constexpr const char* noneWord = "none";
inline constexpr const char* foreignWord = "foreign";  // a pointer the script never handed out
inline constexpr const char* loadQuotedWord = "load-quoted";
inline constexpr const char* expectQuotedWord = "expect-quoted";
inline constexpr const char* expectReplyQuotedWord = "expect-reply-quoted";

// How a recording ends. Once the host has destroyed the script the tap writes
// the closing line; when it stops recording while the session goes on (a
// write failed) it writes the given-up line with the reason, if the disk
// still takes it. A recording that ends at a whole line without either ended
// with its host (a crash, a hang ended by force); one that ends mid-line, or
// before the script is loaded, was cut short.
inline constexpr const char* closingLine = "# the script is destroyed; the session ends";
inline constexpr const char* givenUpLine = "# recording given up: ";  // then the reason

// What the script reads besides its messages is the configuration tree's
// two variables and the files of its config folder (ulvo_tree). Bounds on
// the configuration embedded: a larger file, or one past the
// total, is named in a comment instead; so is a file that is not text.
inline constexpr std::size_t configFileBound = 256 * 1024;
inline constexpr std::size_t configTotalBound = 2 * 1024 * 1024;
inline constexpr std::size_t configFileCount = 4096;

// Windows finds a configuration file whatever the case of its name
// (DEV_031.INI opened as dev_031.ini); the POSIX layer opens the name exactly.
#ifdef _WIN32
inline constexpr bool namesInAnyCase = true;
#else
inline constexpr bool namesInAnyCase = false;
#endif

// Texts inside the recording's own steps stand in double quotes. A quote, a
// percent sign and every control character are written as %XX (two hex
// digits), so that any text fits on one line and survives the scenario's
// reading of words; every other byte stands as it is, so that names and
// Windows paths stay readable.
inline constexpr auto escapedBytes = [] {
    std::array<bool, 256> bytes{};
    for (std::size_t c = 0; c < bytes.size(); ++c) bytes[c] = c < 0x20 || c == 0x7f || c == '"' || c == '%';
    return bytes;
}();
inline bool escaped(unsigned char c) { return escapedBytes[c]; }

// Texts are looked through sixteen bytes at a time where the processor
// compares sixteen at once, else eight at a time in a plain word; a text
// shorter than that a byte at a time. Each kind of byte looked for is a
// class with all three forms of its test.
namespace scan {
inline constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
// Whether any of eight bytes is below `bound` (at most 0x80), or is `byte`.
inline uint64_t below(uint64_t eight, unsigned char bound) { return (eight - ones * bound) & ~eight & highs; }
inline uint64_t holds(uint64_t eight, unsigned char byte) { return below(eight ^ (ones * byte), 1); }

#ifdef __SSE2__
using Sixteen = __m128i;
// The bytes of sixteen that are at most 0x1f, or are `byte`: 0xff in their place.
inline Sixteen control(Sixteen bytes) {
    return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1f)), bytes);
}
inline Sixteen equal(Sixteen bytes, char byte) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(byte)); }
#endif

// A byte that must be escaped inside quotes.
struct Escaped {
    static bool byte(unsigned char c) { return escaped(c); }
    // May find one where byte() finds none; never misses one.
    static uint64_t eight(uint64_t bytes) {
        return below(bytes, 0x20) | holds(bytes, 0x7f) | holds(bytes, '"') | holds(bytes, '%');
    }
#ifdef __SSE2__
    static Sixteen sixteen(Sixteen bytes) {
        return _mm_or_si128(_mm_or_si128(control(bytes), equal(bytes, 0x7f)),
                            _mm_or_si128(equal(bytes, '"'), equal(bytes, '%')));
    }
#endif
};
// A byte that keeps a text from standing as a bare word: escaped, or a blank.
struct NotInWord {
    static bool byte(unsigned char c) { return escaped(c) || c == ' '; }
    static uint64_t eight(uint64_t bytes) { return Escaped::eight(bytes) | holds(bytes, ' '); }
#ifdef __SSE2__
    static Sixteen sixteen(Sixteen bytes) { return _mm_or_si128(Escaped::sixteen(bytes), equal(bytes, ' ')); }
#endif
};
// A control character other than a tab: it keeps a text off the rest of a line.
struct NotOnLine {
    static bool byte(unsigned char c) { return c < 0x20 && c != '\t'; }
    static uint64_t eight(uint64_t bytes) { return below(bytes, 0x20); }
#ifdef __SSE2__
    static Sixteen sixteen(Sixteen bytes) { return _mm_andnot_si128(equal(bytes, '\t'), control(bytes)); }
#endif
};

// The first byte at or after `at` of the kind, or the text's size. The
// last sixteen (or eight) of the text are looked at overlapping those before.
template <typename Kind>
std::size_t first(std::string_view text, std::size_t at) {
    const std::size_t size = text.size();
    const char* const data = text.data();
    const auto eightAt = [&](std::size_t from) {
        uint64_t eight;
        std::memcpy(&eight, data + from, 8);
        return eight;
    };
#ifdef __SSE2__
    const auto picked = [](Sixteen bytes) {
        return static_cast<unsigned>(_mm_movemask_epi8(Kind::sixteen(bytes)));
    };
    for (; at + 16 <= size; at += 16)
        if (const unsigned found = picked(_mm_loadu_si128(reinterpret_cast<const Sixteen*>(data + at))))
            return at + static_cast<std::size_t>(__builtin_ctz(found));
    if (at == size) return size;
    if (size >= 16) {
        const std::size_t from = size - 16;
        const unsigned found =
            picked(_mm_loadu_si128(reinterpret_cast<const Sixteen*>(data + from))) & (~0u << (at - from));
        return found ? from + static_cast<std::size_t>(__builtin_ctz(found)) : size;
    }
    if (size - at >= 8) {
        // The eight at `at` and the last eight, which overlap them: one
        // found among the last eight lies past any among the first.
        const unsigned found = picked(
            _mm_set_epi64x(static_cast<long long>(eightAt(size - 8)), static_cast<long long>(eightAt(at))));
        if (found & 0xff) return at + static_cast<std::size_t>(__builtin_ctz(found));
        return found ? size - 16 + static_cast<std::size_t>(__builtin_ctz(found)) : size;
    }
#else
    while (at + 8 <= size) {
        if (!Kind::eight(eightAt(at))) {
            at += 8;
            continue;
        }
        for (const std::size_t end = at + 8; at < end; ++at)
            if (Kind::byte(static_cast<unsigned char>(data[at]))) return at;
    }
    if (at < size && size >= 8 && !Kind::eight(eightAt(size - 8))) return size;
#endif
    for (; at < size; ++at)
        if (Kind::byte(static_cast<unsigned char>(data[at]))) return at;
    return size;
}
}  // namespace scan

namespace scan {
// first(), copying the bytes it passes over to `to` on the way: `to` stands
// for the text's byte at `from` and has room for the rest of the text, and
// may be written past the byte found, up to there.
template <typename Kind>
[[gnu::always_inline]] inline std::size_t copyUpTo(char* to, std::string_view text, std::size_t from) {
#ifdef __SSE2__
    const std::size_t size = text.size();
    const char* const data = text.data();
    const auto copied = [&](std::size_t at, Sixteen bytes) {
        _mm_storeu_si128(reinterpret_cast<Sixteen*>(to + (at - from)), bytes);
        return static_cast<unsigned>(_mm_movemask_epi8(Kind::sixteen(bytes)));
    };
    const auto sixteenAt = [&](std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const Sixteen*>(data + at));
    };
    std::size_t at = from;
    for (; at + 16 <= size; at += 16)
        if (const unsigned found = copied(at, sixteenAt(at)))
            return at + static_cast<std::size_t>(__builtin_ctz(found));
    if (at == size) return size;
    if (size - from >= 16) {
        const std::size_t last = size - 16;
        const unsigned found = copied(last, sixteenAt(last)) & (~0u << (at - last));
        return found ? last + static_cast<std::size_t>(__builtin_ctz(found)) : size;
    }
    if (size - at >= 8) {
        uint64_t low, high;
        std::memcpy(&low, data + at, 8);
        std::memcpy(&high, data + size - 8, 8);
        std::memcpy(to, &low, 8);
        std::memcpy(to + (size - 8 - from), &high, 8);
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(
            Kind::sixteen(_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low)))));
        if (found & 0xff) return at + static_cast<std::size_t>(__builtin_ctz(found));
        return found ? size - 16 + static_cast<std::size_t>(__builtin_ctz(found)) : size;
    }
    for (; at < size; ++at) {
        to[at - from] = data[at];
        if (Kind::byte(static_cast<unsigned char>(data[at]))) return at;
    }
    return size;
#else
    const std::size_t at = first<Kind>(text, from);
    std::memcpy(to, text.data() + from, at - from);
    return at;
#endif
}

// A text that ends at its first NUL, copied to `to`, which has room for
// `room` bytes, up to its first byte of the kind (each kind holds the NUL):
// how many bytes stand before that byte, or more than `room` when the room
// ran out first (it takes room for the text, its NUL and fifteen bytes past).
// Its end is found in the same pass as it is copied, with no strlen before:
// past its first sixteen bytes (read where they do not reach into the next
// page) it is read in aligned sixteens, which never reach into a page past
// the one its NUL is in. What is read past the NUL is no part of the text,
// which the address checker cannot tell; nothing past the byte found is
// written, so that the room keeps what it held there (a recording's padding).
template <typename Kind>
[[gnu::no_sanitize_address]] inline std::size_t copyUntil(char* to, std::size_t room, const char* text) {
#ifdef __SSE2__
    constexpr std::size_t page = 4096;  // the smallest page of every system the tap runs on
    if (room < 16) return room + 1;
    const auto picked = [](Sixteen bytes) {
        return static_cast<unsigned>(_mm_movemask_epi8(Kind::sixteen(bytes)));
    };
    // The sixteen at `at`: the first `count` from `bytes`, the rest as they were.
    const auto storeFirst = [](char* at, Sixteen bytes, unsigned count) {
        const Sixteen kept =
            _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(count)),
                           _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        const Sixteen before = _mm_loadu_si128(reinterpret_cast<const Sixteen*>(at));
        _mm_storeu_si128(reinterpret_cast<Sixteen*>(at),
                         _mm_or_si128(_mm_and_si128(kept, bytes), _mm_andnot_si128(kept, before)));
    };
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    const std::size_t head = 16 - (address & 15);  // the text's bytes in its first aligned sixteen
    if (address % page <= page - 16) {
        const Sixteen bytes = _mm_loadu_si128(reinterpret_cast<const Sixteen*>(text));
        if (const unsigned found = picked(bytes)) {
            const auto size = static_cast<unsigned>(__builtin_ctz(found));
            storeFirst(to, bytes, size);
            return size;
        }
        _mm_storeu_si128(reinterpret_cast<Sixteen*>(to), bytes);
    } else {
        // Its first sixteen would reach into the next page: only those in this one.
        const Sixteen first = _mm_load_si128(reinterpret_cast<const Sixteen*>(text - (16 - head)));
        if (const unsigned found = picked(first) >> (16 - head)) {
            const auto size = static_cast<std::size_t>(__builtin_ctz(found));
            std::memcpy(to, text, size);
            return size;
        }
        std::memcpy(to, text, head);
    }
    for (std::size_t at = head;; at += 16) {
        if (at + 16 > room) return room + 1;
        const Sixteen bytes = _mm_load_si128(reinterpret_cast<const Sixteen*>(text + at));
        if (const unsigned found = picked(bytes)) {
            const auto size = static_cast<unsigned>(__builtin_ctz(found));
            storeFirst(to + at, bytes, size);
            return at + size;
        }
        _mm_storeu_si128(reinterpret_cast<Sixteen*>(to + at), bytes);
    }
#else
    const std::string_view whole(text);
    if (whole.size() >= room) return room + 1;
    return copyUpTo<Kind>(to, std::string_view(text, whole.size() + 1), 0);
#endif
}

// Whether `out` puts a text together in room it is given (RecordingLine):
// then a short text is looked at and copied in one pass, with one room check.
template <typename Text>
concept InRoom = requires(Text& out, std::size_t size) {
    { out.room(size) } -> std::same_as<char*>;
    out.wrote(size);
};
// Whether it also tells how much room it has without asking for more: then
// a text that ends at its first NUL is copied as its end is found.
template <typename Text>
concept WithSpare = InRoom<Text> && requires(Text& out) {
    { out.spare() } -> std::same_as<std::span<char>>;
};
// Texts up to this long take the pass above: room for three times their
// size (each byte escaped) is asked for at once.
inline constexpr std::size_t copiedInOnePass = 1024;
}  // namespace scan

// The first byte at or after `at` that must be escaped, or the text's size.
inline std::size_t nextEscaped(std::string_view text, std::size_t at) {
    return scan::first<scan::Escaped>(text, at);
}

template <typename Text>
void appendCode(Text& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const char code[3] = {'%', hex[byte >> 4], hex[byte & 15]};
    out.append(code, 3);
}

// The text as it stands between the quotes: each run of bytes that stand as
// they are copied at once (most texts are one such run).
namespace scan {
// Writes the text escaped at `to`, which has room for three times its
// size, returning the end.
inline char* escapedInto(char* to, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t run = 0;;) {
        const std::size_t at = copyUpTo<Escaped>(to, text, run);
        to += at - run;
        if (at == text.size()) return to;
        const auto byte = static_cast<unsigned char>(text[at]);
        to[0] = '%';
        to[1] = hex[byte >> 4];
        to[2] = hex[byte & 15];
        to += 3;
        run = at + 1;
    }
}
}  // namespace scan

template <typename Text>
void appendEscaped(Text& out, std::string_view text) {
    if constexpr (scan::InRoom<Text>) {
        if (text.size() <= scan::copiedInOnePass) {
            char* const start = out.room(text.size() * 3);
            if (start) out.wrote(static_cast<std::size_t>(scan::escapedInto(start, text) - start));
            return;
        }
    }
    std::size_t run = 0;
    for (std::size_t at = nextEscaped(text, 0); at < text.size(); at = nextEscaped(text, run)) {
        out.append(text.data() + run, at - run);
        appendCode(out, static_cast<unsigned char>(text[at]));
        run = at + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

template <typename Text>
void appendQuoted(Text& out, std::string_view text) {
    if constexpr (scan::InRoom<Text>) {
        if (text.size() <= scan::copiedInOnePass) {
            char* const start = out.room(text.size() * 3 + 2);
            if (!start) return;
            *start = '"';
            char* const end = scan::escapedInto(start + 1, text);
            *end = '"';
            return out.wrote(static_cast<std::size_t>(end + 1 - start));
        }
    }
    out += '"';
    appendEscaped(out, text);
    out += '"';
}

inline std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    appendQuoted(out, text);
    return out;
}

// Whether a text would not read as itself bare, whatever it holds: empty,
// or a word the steps give a meaning of their own.
inline bool readsAsAnother(std::string_view text) {
    return text.empty() || text == noneWord || text == foreignWord;
}

// A word that can stand without quotes: not empty, nothing escaped, no blank.
inline bool bare(std::string_view text) {
    return !readsAsAnother(text) && scan::first<scan::NotInWord>(text, 0) == text.size();
}

inline std::string word(std::string_view text) { return bare(text) ? std::string(text) : quoted(text); }

template <typename Text>
void appendWord(Text& out, std::string_view text) {
    if constexpr (scan::InRoom<Text>) {
        if (!readsAsAnother(text)) {
            char* const to = out.room(text.size());
            if (!to) return;
            if (scan::copyUpTo<scan::NotInWord>(to, text, 0) == text.size()) return out.wrote(text.size());
        }
    }
    if (bare(text))
        out += text;
    else
        appendQuoted(out, text);
}

// The inverse of quoted() on what stands between the quotes. A % not
// followed by two hex digits stays as it is.
inline std::string unescaped(std::string_view text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size()) {
            const int high = digit(text[at + 1]), low = digit(text[at + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                at += 2;
                continue;
            }
        }
        out += text[at];
    }
    return out;
}

// The inverse of quoted() for the -quoted steps, which no older recording
// has: there a % stands only for %XX, and anything else is refused (nothing).
inline std::optional<std::string> strictlyUnescaped(std::string_view text) {
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 3))
        if (at + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[at + 2])))
            return std::nullopt;
    return unescaped(text);
}

// Whether a command or a reply can stand as the rest of an expect line as
// it is: the scenario trims blanks at the ends and reads up to the line's end.
inline bool fitsOnLine(std::string_view text);
// Whether a text with nothing in it that keeps it off a line does: no
// blank at either end, and something between them.
inline bool endsStandOnLine(std::string_view text) {
    return !text.empty() && text.front() != ' ' && text.back() != ' ' && text.front() != '\t' &&
           text.back() != '\t';
}

// Appends the text if it fits on a line as it is (fitsOnLine()); false,
// with nothing appended, if it does not.
template <typename Text>
[[gnu::always_inline]] inline bool appendIfFitsOnLine(Text& out, std::string_view text) {
    if constexpr (scan::InRoom<Text>) {
        if (!endsStandOnLine(text)) return false;
        char* const to = out.room(text.size());
        if (!to) return true;  // the line is given up: nothing more goes in
        if (scan::copyUpTo<scan::NotOnLine>(to, text, 0) != text.size()) return false;
        out.wrote(text.size());
        return true;
    }
    if (!fitsOnLine(text)) return false;
    out += text;
    return true;
}

inline bool fitsOnLine(std::string_view text) {
    return endsStandOnLine(text) && scan::first<scan::NotOnLine>(text, 0) == text.size();
}

// The forms above for a text that ends at its first NUL, as the host's and
// the script's texts come: where the room holds it and it needs nothing
// done to it (most do), it is copied as its end is found; else it is
// measured and written as above. Each copies it into the room past what the
// line holds and keeps it only when it is whole.
namespace scan {
inline constexpr std::size_t notWhole = SIZE_MAX;
// The text's size where it is copied whole `before` bytes into the room,
// leaving `after` bytes of the room past it, with no byte of the kind before
// its NUL; else notWhole.
template <typename Kind>
std::size_t copiedWhole(std::span<char> room, const char* text, std::size_t before = 0,
                        std::size_t after = 0) {
    if (room.size() < before + after) return notWhole;
    const std::size_t size = copyUntil<Kind>(room.data() + before, room.size() - before - after, text);
    return size < room.size() - before - after && text[size] == '\0' ? size : notWhole;
}
}  // namespace scan

template <typename Text>
void appendEscaped(Text& out, const char* text) {
    if constexpr (scan::WithSpare<Text>) {
        if (const std::size_t size = scan::copiedWhole<scan::Escaped>(out.spare(), text);
            size != scan::notWhole)
            return out.wrote(size);
    }
    appendEscaped(out, std::string_view(text));
}

template <typename Text>
void appendQuoted(Text& out, const char* text) {
    if constexpr (scan::WithSpare<Text>) {
        const std::span<char> room = out.spare();
        if (const std::size_t size = scan::copiedWhole<scan::Escaped>(room, text, 1, 1);
            size != scan::notWhole) {
            room[0] = '"';
            room[size + 1] = '"';
            return out.wrote(size + 2);
        }
    }
    appendQuoted(out, std::string_view(text));
}

template <typename Text>
void appendWord(Text& out, const char* text) {
    if constexpr (scan::WithSpare<Text>) {
        const std::span<char> room = out.spare();
        if (const std::size_t size = scan::copiedWhole<scan::NotInWord>(room, text); size != scan::notWhole) {
            if (!readsAsAnother({room.data(), size})) return out.wrote(size);
        }
    }
    appendWord(out, std::string_view(text));
}

}  // namespace recording
