#include "host/studio/trace.h"

#include <algorithm>
#include <cstdio>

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

std::string clock(int64_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03llds", static_cast<long long>(time / 1000),
                  static_cast<long long>(time % 1000));
    return text;
}

// The part of a message's text that messages of one run share.
std::string runKey(const TraceEvent& event) {
    const std::string revertive = "revertive ";
    if (event.kind != TraceKind::message || event.text.rfind(revertive, 0) != 0) return {};
    return event.text.substr(0, event.text.find(" destination "));
}

}  // namespace

std::string traceText(const std::string& text) {
    const auto plain = [](unsigned char c) { return c >= 0x20 && c != 0x7f; };
    // Nearly every text is shown as it is.
    if (std::all_of(text.begin(), text.end(), plain)) return text;
    std::string shown;
    shown.reserve(text.size());
    for (const unsigned char c : text) {
        if (plain(c)) {
            shown += static_cast<char>(c);
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown;
}

void TextTrace::flush() {
    constexpr std::size_t summarised = 4;
    if (held_.size() >= summarised) {
        print(held_.front());
        out_ << "  >> ... " << held_.size() - 2 << " more revertives from "
             << runKey(held_.front()).substr(10) << ", none answered with a command\n";
        print(held_.back());
    } else {
        for (const auto& event : held_) print(event);
    }
    held_.clear();
}

bool TextTrace::wants(TraceKind kind) const {
    return !quiet_ || kind == TraceKind::picture || kind == TraceKind::violation ||
           kind == TraceKind::failure;
}

void TextTrace::onTrace(const TraceEvent& event) {
    if (!wants(event.kind)) return;
    std::string key = runKey(event);
    if (!key.empty()) {
        if (!held_.empty() && heldKey_ != key) flush();
        held_.push_back(event);
        heldKey_ = std::move(key);
        return;
    }
    flush();
    print(event);
}

void TextTrace::print(const TraceEvent& event) {
    const std::string text = traceText(event.text);
    const auto where = [&] { return event.where.empty() ? std::string() : traceText(event.where) + ": "; };
    switch (event.kind) {
        case TraceKind::step:
            out_ << "\n" << traceText(event.where) << "  " << text << "\n";
            break;
        case TraceKind::message:
            out_ << "  >> " << text << "   [" << clock(event.time) << "]\n";
            break;
        case TraceKind::command:
            out_ << "  << " << text;
            if (event.reading)
                out_ << "   = "
                     << (event.reply ? std::string("\"").append(traceText(*event.reply)).append("\"")
                                     : "(null)");
            out_ << "\n";
            break;
        case TraceKind::debug:
            out_ << "  debug: " << text << "\n";
            break;
        case TraceKind::note:
            out_ << "  .. " << text << "\n";
            break;
        case TraceKind::violation:
            out_ << where() << "violation: " << text << "\n";
            break;
        case TraceKind::picture:
            for (const auto& line : event.lines) out_ << traceText(line) << "\n";
            break;
        case TraceKind::failure:
            out_ << where() << text << "\n";
            for (const auto& line : event.lines) out_ << "  " << traceText(line) << "\n";
            break;
    }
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
