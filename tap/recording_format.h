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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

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

// Texts are looked through eight bytes at a time: whether any of the eight
// is below `bound` (at most 0x80), or is `byte`.
namespace eights {
inline constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
inline uint64_t below(uint64_t eight, unsigned char bound) { return (eight - ones * bound) & ~eight & highs; }
inline uint64_t holds(uint64_t eight, unsigned char byte) { return below(eight ^ (ones * byte), 1); }
inline uint64_t escaped(uint64_t eight) {
    return below(eight, 0x20) | holds(eight, 0x7f) | holds(eight, '"') | holds(eight, '%');
}

// The first byte at or after `at` that `byte` picks, or the text's size:
// eight bytes are passed over at once where `some` finds none among them
// (it may find one where `byte` picks none), the last eight of the text
// overlapping those before.
template <typename Some, typename Byte>
std::size_t first(std::string_view text, std::size_t at, Some some, Byte byte) {
    const auto load = [&](std::size_t from) {
        uint64_t eight;
        std::memcpy(&eight, text.data() + from, 8);
        return eight;
    };
    while (at + 8 <= text.size()) {
        if (!some(load(at))) {
            at += 8;
            continue;
        }
        for (const std::size_t end = at + 8; at < end; ++at)
            if (byte(static_cast<unsigned char>(text[at]))) return at;
    }
    if (at < text.size() && text.size() >= 8 && !some(load(text.size() - 8))) return text.size();
    for (; at < text.size(); ++at)
        if (byte(static_cast<unsigned char>(text[at]))) return at;
    return text.size();
}
}  // namespace eights

// The first byte at or after `at` that must be escaped, or the text's size.
inline std::size_t nextEscaped(std::string_view text, std::size_t at) {
    return eights::first(
        text, at, [](uint64_t eight) { return eights::escaped(eight); },
        [](unsigned char c) { return escaped(c); });
}

template <typename Text>
void appendCode(Text& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const char code[3] = {'%', hex[byte >> 4], hex[byte & 15]};
    out.append(code, 3);
}

// The text as it stands between the quotes: each run of bytes that stand as
// they are copied at once (most texts are one such run).
template <typename Text>
void appendEscaped(Text& out, std::string_view text) {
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

// A word that can stand without quotes: not empty, nothing escaped, no blank.
inline bool bare(std::string_view text) {
    if (text.empty() || text == noneWord || text == foreignWord) return false;
    return eights::first(
               text, 0, [](uint64_t eight) { return eights::escaped(eight) | eights::holds(eight, ' '); },
               [](unsigned char c) { return escaped(c) || c == ' '; }) == text.size();
}

inline std::string word(std::string_view text) { return bare(text) ? std::string(text) : quoted(text); }

template <typename Text>
void appendWord(Text& out, std::string_view text) {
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
inline bool fitsOnLine(std::string_view text) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
        text.back() == '\t')
        return false;
    return eights::first(
               text, 0, [](uint64_t eight) { return eights::below(eight, 0x20); },
               [](unsigned char c) { return c < 0x20 && c != '\t'; }) == text.size();
}

}  // namespace recording
