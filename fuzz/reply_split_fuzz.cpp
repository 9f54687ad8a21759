// The splitter of host replies. Two kinds of input: any text with any quote
// character, checked for what holds of every split; and a reply built from
// words and quoted texts, whose fields are known in advance.
#include <cstring>
#include <string>
#include <vector>

#include "framework/ulvo_script_helper.h"
#include "fuzz/fuzz_check.h"

namespace {

using fuzz::check;

// What every split keeps: at most 32 fields in order inside the copy, none
// holding the quote, together the reply without its quotes and without the
// blanks outside them (cut short when the 32 fields ran out).
void checkAnySplit(const std::string& reply, char quote) {
    const decodeULVOString split(reply.c_str(), quote);
    check(split.count >= 0 && split.count <= decodeULVOString::maxFields, "at most 32 fields");
    for (int i = split.count; i < decodeULVOString::maxFields; ++i)
        check(*split.fields[i] == '\0', "unfilled fields are empty");
    if (reply.empty()) {
        check(split.count == 0 && split.buffer == nullptr, "an empty reply has no field");
        return;
    }
    check(split.count >= 1 && split.fields[0] == split.buffer, "field 0 starts the copy");

    std::string kept;
    bool inside = false;
    for (char c : reply) {
        if (c == quote) {
            inside = !inside;
        } else if (c != ' ' || inside) {
            kept += c;
        }
    }
    std::string joined;
    const char* end = split.buffer;
    for (int i = 0; i < split.count; ++i) {
        const char* field = split.fields[i];
        check(field >= end && field <= split.buffer + reply.size(), "fields lie in order inside the copy");
        check(std::strchr(field, quote) == nullptr || quote == '\0', "no field holds the quote");
        joined += field;
        end = field + std::strlen(field);
    }
    if (split.count < decodeULVOString::maxFields) {
        check(joined == kept, "the fields are the reply without quotes and separating blanks");
    } else {
        check(kept.compare(0, joined.size(), joined) == 0, "the 32 fields begin the reply");
    }
}

// A reply of words and quoted texts separated by single blanks: field 0 is
// empty when the reply begins with a quote, then one field per piece.
void checkBuiltReply(const uint8_t* data, std::size_t size) {
    std::vector<std::string> pieces;
    std::vector<bool> quoted;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\t') {
            // A newline ends a word, a tab ends a quoted text.
            if (c == '\n' && current.empty()) continue;
            pieces.push_back(current);
            quoted.push_back(c == '\t');
            current.clear();
        } else if (c != '\'' && c != ' ' && c != '\0') {
            current += c;
        } else if (c == ' ') {
            current += '_';
        }
    }
    if (pieces.empty()) return;
    std::string reply;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) reply += ' ';
        std::string piece = pieces[i];
        if (quoted[i]) {
            // Blanks stay inside quotes.
            for (char& c : piece) c = c == '_' ? ' ' : c;
            reply += '\'' + piece + '\'';
        } else {
            reply += piece;
        }
        expected.push_back(piece);
    }
    if (quoted[0]) expected.insert(expected.begin(), std::string());
    if (expected.size() > decodeULVOString::maxFields) expected.resize(decodeULVOString::maxFields);

    const decodeULVOString split(reply.c_str(), '\'');
    check(split.count == static_cast<int>(expected.size()), "one field per word or quoted text, at most 32");
    for (int i = 0; i < split.count; ++i)
        check(expected[static_cast<std::size_t>(i)] == split.fields[i],
              "each field is its word or quoted text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
        case 0:
            checkAnySplit(fuzz::text(data + 1, size - 1), '\'');
            break;
        case 1:
            if (size >= 2) checkAnySplit(fuzz::text(data + 2, size - 2), static_cast<char>(data[1]));
            break;
        default:
            checkBuiltReply(data + 1, size - 1);
            break;
    }
    return 0;
}
