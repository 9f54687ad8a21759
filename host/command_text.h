// The command texts a script sends (message type 0): their words, their
// fields, and whether a text is well formed.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandField {
    std::string text;     // without the quotes
    bool quoted = false;  // was written between single quotes
};

struct CommandText {
    std::string word;  // "PS", "TP", ... "AS"
    std::vector<CommandField> fields;

    // Field `at` as a number; the caller has checked the text is well formed.
    int32_t number(std::size_t at) const;
    const std::string& text(std::size_t at) const { return fields.at(at).text; }
};

// Splits a command text and checks it against the form its word takes: the
// known words, single blanks between fields, balanced quotes, and the count
// and kind (quoted text or decimal number) of the fields. On failure, nothing
// is returned and `problem` says what is wrong.
std::optional<CommandText> parseCommand(const std::string& text, std::string& problem);
