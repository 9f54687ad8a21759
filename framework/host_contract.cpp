// Reading command texts back against the table of host commands.
#include "framework/host_contract.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace {

// Runs at compile time, so a command added to the enum but placed elsewhere in the table stops the
// build instead of making formOf() return another command's form. The count checks matter as well:
// a count above maxFields would let readers run past the fields array, and more required fields
// than possible ones would make every text of that command fail.
constexpr bool tableInCommandOrder() {
    for (std::size_t at = 0; at < std::size(hostCommandForms); ++at) {
        const HostCommandForm& form = hostCommandForms[at];
        if (static_cast<std::size_t>(form.command) != at || form.required > form.count ||
            form.count > HostCommandForm::maxFields)
            return false;
    }
    return true;
}
static_assert(tableInCommandOrder(), "formOf() indexes the table by HostCommand");

// Shared by checkField() and commandUsage(), so both agree on quoting. A kind not listed here is
// taken as bare.
bool isQuotedKind(FieldKind kind) {
    return kind == FieldKind::text || kind == FieldKind::levels || kind == FieldKind::add;
}

// The digits of a number as the builder writes it (an optional minus, then
// no leading zero), read into `magnitude`: false for anything else or for
// more digits than any 64-bit number has.
bool readDigits(std::string_view text, bool& negative, uint64_t& magnitude) {
    negative = !text.empty() && text[0] == '-';
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 19) return false;
    if (digits[0] == '0' && (digits.size() > 1 || negative)) return false;
    magnitude = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// The number a bare field is, written as the builder writes numbers, within
// [low, high]; false for anything else ("007", "+5", "-0", "5x", too large).
bool readNumber(std::string_view text, int64_t low, int64_t high, int64_t& number) {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!readDigits(text, negative, magnitude)) return false;
    constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (magnitude > largest + (negative ? 1 : 0)) return false;
    number = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return number >= low && number <= high;
}

std::string fieldPlace(std::size_t at, const HostCommandForm& form) {
    return "field " + std::to_string(at + 1) + " of " + std::string(form.word);
}

// The problem of field `at` that is not `what` its form says.
bool notOfKind(const char* what, std::size_t at, const HostCommandForm& form, std::string& problem) {
    problem = "field " + std::to_string(at + 1) + " should be " + what + " in " + commandUsage(form);
    return false;
}

// Whether a field read is of the kind its form gives it, for any field but a
// quoted text where the form wants one (readHostCommand() passes those).
// A number field's value goes into the field.
bool checkField(CommandFieldText& field, std::size_t at, const HostCommandForm& form, std::string& problem) {
    const FieldKind kind = form.fields[at].kind;
    const auto shouldBe = [&](const char* what) { return notOfKind(what, at, form, problem); };
    if (isQuotedKind(kind) != field.quoted)
        return shouldBe(field.quoted ? "a decimal number" : "a quoted text");
    switch (kind) {
        case FieldKind::text:
            return true;
        case FieldKind::int32:
            if (readNumber(field.text, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max(), field.number))
                return true;
            return shouldBe("a decimal number of 32 bits");
        case FieldKind::int64:
            if (readNumber(field.text, std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max(), field.number))
                return true;
            return shouldBe("a decimal number of 64 bits");
        case FieldKind::levels:
            if (!field.text.empty() && field.text[0] == ',') return true;
            problem = fieldPlace(at, form) + ", the level list, starts with a comma: ',' or ',1,2'";
            return false;
        case FieldKind::flag:
            field.number = field.text == "1";
            if (field.text == "0" || field.text == "1") return true;
            problem = fieldPlace(at, form) + " is 0 or 1";
            return false;
        case FieldKind::add:
            if (field.text == "ADD") return true;
            problem = fieldPlace(at, form) + " can only be 'ADD'";
            return false;
    }
    return false;
}

// The first single quote in [at, end), or null. Most quoted fields are short,
// so they are looked through eight bytes at a time in place of a call.
const char* nextQuote(const char* at, const char* const end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        constexpr uint64_t quotes = ones * static_cast<unsigned char>('\'');
        for (; end - at >= 8; at += 8) {
            uint64_t bytes = 0;
            std::memcpy(&bytes, at, 8);
            // A byte of `differ` is 0 where a quote is; the lowest byte so
            // marked is the first quote (a mark above it may be false).
            const uint64_t differ = bytes ^ quotes;
            const uint64_t marks = (differ - ones) & ~differ & highs;
            if (marks) return at + std::countr_zero(marks) / 8;
        }
    }
    for (; at != end; ++at)
        if (*at == '\'') return at;
    return nullptr;
}

// Splits the fields from `at` (the end of the word) at single blanks, keeping
// quoted fields whole. Each byte is looked at once; a quoted field's closing
// quote is searched for, not stepped to.
bool splitFields(const char* at, const char* const end, HostCommandText& command, std::string& problem) {
    std::size_t count = 0;
    while (at != end) {
        if (*at != ' ') {
            problem = "expected a single blank before each field";
            return false;
        }
        if (++at == end || *at == ' ') {
            problem = "fields are separated by single blanks";
            return false;
        }
        CommandFieldText field;
        if (*at == '\'') {
            const char* const open = at + 1;
            const char* const close = nextQuote(open, end);
            if (!close) {
                problem = "unbalanced quote: a field opened with ' is never closed";
                return false;
            }
            field.text = std::string_view(open, static_cast<std::size_t>(close - open));
            field.quoted = true;
            at = close + 1;
            if (at != end && *at != ' ') {
                problem = "a quoted field must end at a blank or at the end of the text";
                return false;
            }
        } else {
            const char* const start = at;
            bool quote = false;
            for (; at != end && *at != ' '; ++at) quote |= *at == '\'';
            field.text = std::string_view(start, static_cast<std::size_t>(at - start));
            if (quote) {
                problem = "unbalanced quote inside the field '" + std::string(field.text) + "'";
                return false;
            }
        }
        if (count == HostCommandForm::maxFields) {
            problem = "expected " + commandUsage(*command.form) + ", found more than " +
                      std::to_string(HostCommandForm::maxFields) + " fields";
            return false;
        }
        command.fields[count++] = field;
    }
    command.count = count;
    return true;
}

}  // namespace

std::string commandUsage(const HostCommandForm& form) {
    std::string usage(form.word);
    for (std::size_t at = 0; at < form.count; ++at) {
        const CommandFieldForm& field = form.fields[at];
        std::string shown(field.name);
        // Must come before the isQuotedKind() test, which is also true for levels and would drop
        // the comma.
        if (field.kind == FieldKind::levels)
            shown = "'," + shown + "'";
        else if (isQuotedKind(field.kind))
            shown = "'" + shown + "'";
        usage += at < form.required ? " " + shown : " [" + shown + "]";
    }
    return usage;
}

bool readHostCommand(std::string_view text, HostCommandText& command, std::string& problem) {
    command.count = 0;
    // Every word is two capitals, so a well-formed command has its first blank
    // (or its end) at 2.
    std::size_t blank = 2;
    if (text.size() < 2 || (text.size() > 2 && text[2] != ' ')) blank = std::min(text.find(' '), text.size());
    const std::string_view word(text.data(), blank);
    command.form = findCommandForm(word);
    if (!command.form) {
        problem = "unknown command word '" + std::string(word) + "'";
        return false;
    }
    const HostCommandForm& form = *command.form;
    if (!splitFields(text.data() + blank, text.data() + text.size(), command, problem)) return false;
    if (command.count < form.required || command.count > form.count) {
        problem = "expected " + commandUsage(form) + ", found " + std::to_string(command.count) + " field" +
                  (command.count == 1 ? "" : "s");
        return false;
    }
    for (std::size_t at = 0; at < command.count; ++at) {
        // Most fields are texts, which any quoted field is.
        if (form.fields[at].kind == FieldKind::text && command.fields[at].quoted) continue;
        if (!checkField(command.fields[at], at, form, problem)) return false;
    }
    return true;
}
