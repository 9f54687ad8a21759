// The command texts a script sends (message type 0), read back against the
// framework's table of host commands into the fields the host acts on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/host_contract.h"

struct CommandField {
    std::string text;     // without the quotes
    bool quoted = false;  // was written between single quotes
};

struct CommandText {
    std::string word;                       // "PS", "TP", ... "AS"
    const HostCommandForm* form = nullptr;  // the word's entry in the table
    std::vector<CommandField> fields;

    // Field `at` as a number; the text was read as well formed. A 64-bit
    // field (an index range) beyond the 32 bits of every index the studio
    // has is taken at the nearest end of that range.
    int32_t number(std::size_t at) const;
    const std::string& text(std::size_t at) const { return fields.at(at).text; }
};

// Reads a command text with readHostCommand(). On failure, nothing is
// returned and `problem` says what is wrong.
std::optional<CommandText> parseCommand(const std::string& text, std::string& problem);
// The same into `command`, whose room (its fields and their texts) is used
// again: false, with `problem`, for a text that is not well formed.
bool parseCommandInto(std::string_view text, CommandText& command, std::string& problem);
