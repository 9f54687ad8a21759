/*
 * Writes trace events to a stream, as readable lines or as one JSON object each. The JSON form
 * writes an event as soon as it is told of it. The readable form holds back messages that share a
 * key, and prints them, in full or shortened, once a message with another key or some other wanted
 * event comes, so its output can lag behind the events but keeps their order. traceText and
 * jsonString do the escaping for the two forms.
 */
#include "host/trace.h"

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

// Milliseconds as seconds with three decimals: 61005 gives "61.005s", 7 gives "0.007s".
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
    // "revertive R1 destination 5" gives "revertive R1", so one device's destinations fall into
    // one run. Without " destination " find gives npos and the whole text is the key. An empty
    // key, as returned above, means the event is not held.
    return event.text.substr(0, event.text.find(" destination "));
}

}  // namespace

std::string traceText(const std::string& text) {
    // Taken as unsigned char so that bytes from 0x80 up, as in UTF-8, count as plain; as a signed
    // char they would be negative and get escaped.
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
            // 0x1b becomes \x1b: four characters and the terminator, which fit in the eight.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown;
}

void TextTrace::flush() {
    // The summary prints the first and last message and counts those between: five held give "...
    // 3 more". Three or fewer are printed in full, since the summary itself takes three lines.
    constexpr std::size_t summarised = 4;
    if (held_.size() >= summarised) {
        print(held_.front());
        // substr(10) cuts off "revertive ", ten characters, with which each held text starts, as
        // only texts with a non-empty key are held.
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
    // With quiet set, messages stop here, so none is held.
    if (!wants(event.kind)) return;
    std::string key = runKey(event);
    if (!key.empty()) {
        // A change of key ends the run, so held_ has messages of a single key.
        if (!held_.empty() && heldKey_ != key) flush();
        held_.push_back(event);
        heldKey_ = std::move(key);
        return;
    }
    // The held messages came earlier, so they go out before this event.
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
            // A null reply shows as (null) without quotes, which tells it from an empty one, shown
            // as "".
            if (event.reading)
                out_ << "   = " << (event.reply ? "\"" + traceText(*event.reply) + "\"" : "(null)");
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

std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (const unsigned char c : text) {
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
    // The key is there only for a command that gets a reply; a null reply is JSON null, not "".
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
