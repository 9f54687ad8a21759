#include "host/studio/trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "host/studio/text.h"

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

// The virtual clock as the trace shows it: "12.345s".
void appendClock(std::string& line, int64_t time) {
    if (time < 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%lld.%03llds", static_cast<long long>(time / 1000),
                      static_cast<long long>(time % 1000));
        line += text;
        return;
    }
    const int64_t milliseconds = time % 1000;
    append(line, time / 1000, '.');
    line += static_cast<char>('0' + milliseconds / 100);
    line += static_cast<char>('0' + milliseconds / 10 % 10);
    line += static_cast<char>('0' + milliseconds % 10);
    line += 's';
}

// The part of a message's text that messages of one run share.
std::string_view runKey(const TraceEvent& event) {
    constexpr std::string_view revertive = "revertive ";
    if (event.kind != TraceKind::message || !event.text.starts_with(revertive)) return {};
    return std::string_view(event.text).substr(0, event.text.find(" destination "));
}

bool plain(unsigned char c) { return c >= 0x20 && c != 0x7f; }

// Whether every byte of `text` is plain: eight bytes at a time, each word
// told to hold a byte below 0x20 or one of 0x7f by the borrows of a
// subtraction (bytes from 0x80 up are plain).
bool allPlain(std::string_view text) {
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const char* at = text.data();
    std::size_t left = text.size();
    for (; left >= 8; at += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        const uint64_t control = (word - ones * 0x20) & ~word & highs;
        const uint64_t deleted = word ^ (ones * 0x7f);
        if (control | ((deleted - ones) & ~deleted & highs)) return false;
    }
    for (; left > 0; ++at, --left)
        if (!plain(static_cast<unsigned char>(*at))) return false;
    return true;
}

}  // namespace

void appendTraceText(std::string& line, std::string_view text) {
    // Nearly every text is shown as it is.
    if (allPlain(text)) {
        line += text;
        return;
    }
    for (const unsigned char c : text) {
        if (plain(c)) {
            line += static_cast<char>(c);
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            line += escaped;
        }
    }
}

std::string traceText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    appendTraceText(shown, text);
    return shown;
}

void TextTrace::writeLine() {
    const auto size = static_cast<std::streamsize>(line_.size());
    // A line a call: the stream's guard around a write cost as much as the
    // copy. Handed straight to its buffer when the guard would do nothing
    // (a good stream, tied to none, not flushed at every write).
    std::streambuf* buffer = out_.rdbuf();
    if (buffer && out_.good() && !out_.tie() && !(out_.flags() & std::ios_base::unitbuf)) {
        if (buffer->sputn(line_.data(), size) != size) out_.setstate(std::ios_base::badbit);
    } else {
        out_.write(line_.data(), size);
    }
    line_.clear();
}

void TextTrace::flush() {
    constexpr std::size_t summarised = 4;
    if (heldCount_ >= summarised) {
        print(held_.front());
        append(line_, "  >> ... ", heldCount_ - 2, " more revertives from ",
               std::string_view(heldKey_).substr(10), ", none answered with a command\n");
        writeLine();
        print(held_.back());
    } else {
        for (std::size_t at = 0; at < heldCount_; ++at) print(held_[at]);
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
        if (heldCount_ > 0 && heldKey_ != key) flush();
        held_[std::min(heldCount_, held_.size() - 1)] = event;
        ++heldCount_;
        heldKey_.assign(key);
        return;
    }
    flush();
    print(event);
}

void TextTrace::print(const TraceEvent& event) {
    std::string& line = line_;
    const auto where = [&] {
        if (event.where.empty()) return;
        appendTraceText(line, event.where);
        line += ": ";
    };
    switch (event.kind) {
        case TraceKind::step:
            line += '\n';
            appendTraceText(line, event.where);
            line += "  ";
            appendTraceText(line, event.text);
            line += '\n';
            break;
        case TraceKind::message:
            line += "  >> ";
            appendTraceText(line, event.text);
            line += "   [";
            appendClock(line, event.time);
            line += "]\n";
            break;
        case TraceKind::command:
            line += "  << ";
            appendTraceText(line, event.text);
            if (event.reading) {
                line += "   = ";
                if (event.reply) {
                    line += '"';
                    appendTraceText(line, *event.reply);
                    line += '"';
                } else {
                    line += "(null)";
                }
            }
            line += '\n';
            break;
        case TraceKind::debug:
            line += "  debug: ";
            appendTraceText(line, event.text);
            line += '\n';
            break;
        case TraceKind::note:
            line += "  .. ";
            appendTraceText(line, event.text);
            line += '\n';
            break;
        case TraceKind::violation:
            where();
            line += "violation: ";
            appendTraceText(line, event.text);
            line += '\n';
            break;
        case TraceKind::picture:
            for (const auto& shown : event.lines) {
                appendTraceText(line, shown);
                line += '\n';
            }
            break;
        case TraceKind::failure:
            where();
            appendTraceText(line, event.text);
            line += '\n';
            for (const auto& shown : event.lines) {
                line += "  ";
                appendTraceText(line, shown);
                line += '\n';
            }
            break;
    }
    writeLine();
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
