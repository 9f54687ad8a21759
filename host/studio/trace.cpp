#include "host/studio/trace.h"

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>

const char* traceKindName(TraceKind kind) {
    switch (kind) {
        case TraceKind::step:
            return "step";
        case TraceKind::message:
            return "message";
        case TraceKind::command:
            return "command";
        case TraceKind::debug:
            return "debug";
        case TraceKind::note:
            return "note";
        case TraceKind::violation:
            return "violation";
        case TraceKind::picture:
            return "picture";
        case TraceKind::failure:
            return "failure";
    }
    return "event";
}

namespace {

// A line is written into room made for it beforehand, each piece copied once
// to the place it ends up in: put* write at `at` and give back where they end.

template <std::size_t size>
char* put(char* at, const char (&text)[size]) {
    std::memcpy(at, text, size - 1);
    return at + size - 1;
}

char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* put(char* at, char c) {
    *at = c;
    return at + 1;
}

// At most the digits of the longest number and its sign.
constexpr std::size_t numberRoom = 24;

template <std::integral Number>
char* putNumber(char* at, Number number) {
    return std::to_chars(at, at + numberRoom, number).ptr;
}

// The virtual clock as the trace shows it: "12.345s".
constexpr std::size_t clockRoom = numberRoom + 8;

char* putClock(char* at, int64_t time) {
    if (time < 0) {
        const int written = std::snprintf(at, clockRoom, "%lld.%03llds", static_cast<long long>(time / 1000),
                                          static_cast<long long>(time % 1000));
        return at + written;
    }
    const int64_t milliseconds = time % 1000;
    at = putNumber(at, time / 1000);
    at[0] = '.';
    at[1] = static_cast<char>('0' + milliseconds / 100);
    at[2] = static_cast<char>('0' + milliseconds / 10 % 10);
    at[3] = static_cast<char>('0' + milliseconds % 10);
    at[4] = 's';
    return at + 5;
}

// The part of a message's text that messages of one run share.
std::string_view runKey(const TraceEvent& event) {
    constexpr std::string_view revertive = "revertive ";
    if (event.kind != TraceKind::message || !event.text.starts_with(revertive)) return {};
    return std::string_view(event.text).substr(0, event.text.find(" destination "));
}

bool plain(unsigned char c) { return c >= 0x20 && c != 0x7f; }

// The high bit of each byte of `word` set when some byte is below 0x20 or is
// 0x7f, told by the borrows of a subtraction (bytes from 0x80 up are plain);
// zero when every byte is plain.
template <typename Word>
Word controls(Word word) {
    constexpr Word ones = static_cast<Word>(0x0101010101010101u), highs = ones * 0x80;
    const Word deleted = word ^ (ones * 0x7f);
    return (((word - ones * 0x20) & ~word) | ((deleted - ones) & ~deleted)) & highs;
}

// Copies the `Word`s of `text` from `from`, the last one reaching its end
// (over the one before it when the size is no multiple of the word), and
// tells whether some byte was a control character.
template <typename Word>
bool copyWords(char* at, const char* from, std::size_t size) {
    Word found = 0;
    const auto copy = [&](std::size_t offset) {
        Word word;
        std::memcpy(&word, from + offset, sizeof word);
        std::memcpy(at + offset, &word, sizeof word);
        found |= controls(word);
    };
    std::size_t offset = 0;
    for (; offset + sizeof(Word) <= size; offset += sizeof(Word)) copy(offset);
    if (offset < size) copy(size - sizeof(Word));
    return found != 0;
}

// Sixteen bytes at a time, in one vector register where there is one.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Mask16 = signed char __attribute__((vector_size(16)));

// copyWords of sixteen bytes.
bool copyBytes16(char* at, const char* from, std::size_t size) {
    Mask16 found{};
    const auto copy = [&](std::size_t offset) {
        Bytes16 bytes;
        std::memcpy(&bytes, from + offset, sizeof bytes);
        std::memcpy(at + offset, &bytes, sizeof bytes);
        found |= (bytes < 0x20) | (bytes == 0x7f);
    };
    std::size_t offset = 0;
    for (; offset + sizeof(Bytes16) <= size; offset += sizeof(Bytes16)) copy(offset);
    if (offset < size) copy(size - sizeof(Bytes16));
    uint64_t halves[2];
    std::memcpy(halves, &found, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The room `text` can take as the trace shows it: "\xNN" for each byte at most.
constexpr std::size_t shownRoom(std::size_t size) { return 4 * size; }

char* putEscaped(char* at, std::string_view text) {
    constexpr char digits[] = "0123456789abcdef";
    for (const unsigned char c : text) {
        if (plain(c)) {
            *at++ = static_cast<char>(c);
        } else if (c == '\n') {
            at = put(at, "\\n");
        } else if (c == '\r') {
            at = put(at, "\\r");
        } else if (c == '\t') {
            at = put(at, "\\t");
        } else {
            at = put(at, "\\x");
            at = put(at, digits[c >> 4]);
            at = put(at, digits[c & 0xf]);
        }
    }
    return at;
}

// `text` as the trace shows it, in one pass over a text with no control
// character, which is nearly every one; shownRoom(text.size()) bytes at `at`.
char* putShown(char* at, std::string_view text) {
    const char* from = text.data();
    const std::size_t size = text.size();
    bool escapes = false;
    if (size >= sizeof(Bytes16)) {
        escapes = copyBytes16(at, from, size);
    } else if (size >= sizeof(uint64_t)) {
        escapes = copyWords<uint64_t>(at, from, size);
    } else if (size >= sizeof(uint32_t)) {
        escapes = copyWords<uint32_t>(at, from, size);
    } else {
        for (std::size_t offset = 0; offset < size; ++offset) {
            at[offset] = from[offset];
            escapes |= !plain(static_cast<unsigned char>(from[offset]));
        }
    }
    return escapes ? putEscaped(at, text) : at + size;
}

}  // namespace

std::string traceText(std::string_view text) {
    std::string shown(shownRoom(text.size()), '\0');
    shown.resize(static_cast<std::size_t>(putShown(shown.data(), text) - shown.data()));
    return shown;
}

TextTrace::~TextTrace() {
    flush();
    writeOut();
}

char* TextTrace::Lines::room(std::size_t size) {
    if (bytes.size() - used < size) bytes.resize(std::max(2 * bytes.size(), used + size));
    return bytes.data() + used;
}

void TextTrace::writeOut() {
    if (lines_.used == 0) return;
    const auto size = static_cast<std::streamsize>(lines_.used);
    lines_.used = 0;
    // An event's lines in one call: the stream's guard around a write cost as
    // much as the copy. Handed straight to its buffer when the guard would do
    // nothing (a good stream, tied to none, not flushed at every write).
    std::streambuf* buffer = out_.rdbuf();
    if (buffer && out_.good() && !out_.tie() && !(out_.flags() & std::ios_base::unitbuf)) {
        if (buffer->sputn(lines_.bytes.data(), size) != size) out_.setstate(std::ios_base::badbit);
    } else {
        out_.write(lines_.bytes.data(), size);
    }
}

void TextTrace::flush() {
    constexpr std::size_t summarised = 4;
    if (heldCount_ >= summarised) {
        constexpr char more[] = "  >> ... ", from[] = " more revertives from ",
                       none[] = ", none answered with a command\n";
        const std::string_view device = std::string_view(heldKey_).substr(10);
        const std::string_view first = held_.front().written(), last = held_.back().written();
        char* at = lines_.room(first.size() + sizeof more + numberRoom + sizeof from + device.size() +
                               sizeof none + last.size());
        at = put(at, first);
        at = put(at, more);
        at = putNumber(at, heldCount_ - 2);
        at = put(at, from);
        at = put(at, device);
        at = put(at, none);
        lines_.took(put(at, last));
    } else {
        for (std::size_t at = 0; at < heldCount_; ++at) {
            const std::string_view held = held_[at].written();
            lines_.took(put(lines_.room(held.size()), held));
        }
    }
    heldCount_ = 0;
}

bool TextTrace::wants(TraceKind kind) const {
    return !quiet_ || kind == TraceKind::picture || kind == TraceKind::violation ||
           kind == TraceKind::failure;
}

void TextTrace::onTrace(const TraceEvent& event) {
    if (!wants(event.kind)) return;
    const std::string_view key = runKey(event);
    if (!key.empty()) {
        if (heldCount_ > 0 && heldKey_ != key) {
            flush();
            writeOut();
        }
        if (heldCount_ == 0) heldKey_.assign(key);
        Lines& held = held_[std::min(heldCount_, held_.size() - 1)];
        held.used = 0;
        print(event, held);
        ++heldCount_;
        return;
    }
    if (heldCount_ > 0) flush();
    if (writeLent(event)) return;
    print(event, lines_);
    writeOut();
}

bool TextTrace::writeLent(const TraceEvent& event) {
    // Only where the stream's guard would do nothing: a good stream, tied to
    // none, not flushed at every write.
    std::streambuf* buffer = out_.rdbuf();
    if (buffer != seenBuffer_) {
        seenBuffer_ = buffer;
        lender_ = dynamic_cast<RoomLender*>(buffer);
        if (lender_) lent_ = lender_->lentRoom();
    }
    if (!lender_ || !out_.good() || out_.tie() || (out_.flags() & std::ios_base::unitbuf)) return false;
    const std::size_t size = lines_.used + roomFor(event);
    if (size > lent_.size) return false;
    if (size > lent_.size - *lent_.used && !lender_->emptyRoom()) {
        out_.setstate(std::ios_base::badbit);
        lines_.used = 0;
        return true;
    }
    char* at = lent_.text + *lent_.used;
    if (lines_.used > 0) {
        at = put(at, lines_.written());
        lines_.used = 0;
    }
    *lent_.used = static_cast<std::size_t>(print(event, at) - lent_.text);
    return true;
}

std::size_t TextTrace::roomFor(const TraceEvent& event) {
    // `where` and `lines` are counted whether the kind shows them or not.
    std::size_t shown = event.where.size() + event.text.size() + (event.reply ? event.reply->size() : 0);
    for (const auto& line : event.lines) shown += line.size();
    constexpr std::size_t marks = 32;  // the marks around a line's texts, each line's "  " and '\n'
    return shownRoom(shown) + clockRoom + marks * (event.lines.size() + 1);
}

char* TextTrace::print(const TraceEvent& event, char* at) {
    const auto where = [&] {
        if (event.where.empty()) return;
        at = putShown(at, event.where);
        at = put(at, ": ");
    };
    switch (event.kind) {
        case TraceKind::step:
            at = put(at, '\n');
            at = putShown(at, event.where);
            at = put(at, "  ");
            at = putShown(at, event.text);
            at = put(at, '\n');
            break;
        case TraceKind::message:
            at = put(at, "  >> ");
            at = putShown(at, event.text);
            at = put(at, "   [");
            at = putClock(at, event.time);
            at = put(at, "]\n");
            break;
        case TraceKind::command:
            at = put(at, "  << ");
            at = putShown(at, event.text);
            if (event.reading) {
                at = put(at, "   = ");
                if (event.reply) {
                    at = put(at, '"');
                    at = putShown(at, *event.reply);
                    at = put(at, '"');
                } else {
                    at = put(at, "(null)");
                }
            }
            at = put(at, '\n');
            break;
        case TraceKind::debug:
            at = put(at, "  debug: ");
            at = putShown(at, event.text);
            at = put(at, '\n');
            break;
        case TraceKind::note:
            at = put(at, "  .. ");
            at = putShown(at, event.text);
            at = put(at, '\n');
            break;
        case TraceKind::violation:
            where();
            at = put(at, "violation: ");
            at = putShown(at, event.text);
            at = put(at, '\n');
            break;
        case TraceKind::picture:
            for (const auto& line : event.lines) {
                at = putShown(at, line);
                at = put(at, '\n');
            }
            break;
        case TraceKind::failure:
            where();
            at = putShown(at, event.text);
            at = put(at, '\n');
            for (const auto& line : event.lines) {
                at = put(at, "  ");
                at = putShown(at, line);
                at = put(at, '\n');
            }
            break;
    }
    return at;
}

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes
// there are none (a stray continuation byte, a cut or overlong sequence, a
// surrogate, beyond U+10FFFF).
std::size_t utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0u;
    };
    const unsigned lead = byte(0);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || length == 0) return 0;
    for (std::size_t next = 1; next < length; ++next)
        if ((byte(next) & 0xC0) != 0x80) return 0;
    const unsigned second = byte(1);
    if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
    if (lead == 0xED && second >= 0xA0) return 0;  // a surrogate
    if (lead == 0xF0 && second < 0x90) return 0;   // overlong
    if (lead == 0xF4 && second >= 0x90) return 0;  // beyond U+10FFFF
    return length;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            // JSON is UTF-8: a byte that is not part of a character (a name
            // written in another encoding) is shown as the replacement character.
            const std::size_t length = utf8Length(text, at);
            json += length ? text.substr(at, length) : "\\ufffd";
            at += length ? length - 1 : 0;
            continue;
        }
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    json += escaped;
                } else {
                    json += static_cast<char>(c);
                }
        }
    }
    return json + "\"";
}

void JsonTrace::onTrace(const TraceEvent& event) {
    out_ << "{\"event\":\"" << traceKindName(event.kind) << "\",\"time\":" << event.time;
    if (!event.where.empty()) out_ << ",\"where\":" << jsonString(event.where);
    out_ << ",\"text\":" << jsonString(event.text);
    if (event.kind == TraceKind::command && event.reading)
        out_ << ",\"reply\":" << (event.reply ? jsonString(*event.reply) : "null");
    if (!event.lines.empty()) {
        out_ << ",\"lines\":[";
        for (std::size_t at = 0; at < event.lines.size(); ++at)
            out_ << (at ? "," : "") << jsonString(event.lines[at]);
        out_ << "]";
    }
    out_ << "}\n";
}
