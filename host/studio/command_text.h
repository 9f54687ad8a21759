// The command texts a script sends (message type 0), read back against the
// framework's table of host commands into the fields the host acts on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "framework/host_contract.h"

// A field as read: a view into the command's text, without its quotes.
using CommandField = CommandFieldText;

// The fields of one command, in order: readHostCommand()'s reading itself.
struct CommandFields {
    HostCommandText read;

    std::size_t size() const { return read.count; }
    const CommandField* begin() const { return read.fields.data(); }
    const CommandField* end() const { return read.fields.data() + read.count; }
    const CommandField& operator[](std::size_t at) const { return read.fields[at]; }
    const CommandField& at(std::size_t at) const {
        if (at >= read.count) throw std::out_of_range("the command has no such field");
        return read.fields[at];
    }
};

// A command as read. Its word and fields are views into the text it was read
// from, which must outlive it: the host reads each command where the script
// sent it, copying nothing.
struct CommandText {
    std::string_view word;                  // "PS", "TP", ... "AS"
    const HostCommandForm* form = nullptr;  // the word's entry in the table
    CommandFields fields;

    // Field `at` as a number; the text was read as well formed. A 64-bit
    // field (an index range) beyond the 32 bits of every index the studio
    // has is taken at the nearest end of that range.
    int32_t number(std::size_t at) const;
    std::string_view text(std::size_t at) const { return fields.at(at).text; }
};

// Reads a command text with readHostCommand() into `command`: false, with
// `problem`, for a text that is not well formed.
bool parseCommandInto(std::string_view text, CommandText& command, std::string& problem);
// The same, as a value; nothing for a text that is not well formed. The
// reading views into `text`, so a temporary string cannot be read this way.
std::optional<CommandText> parseCommand(std::string_view text, std::string& problem);
std::optional<CommandText> parseCommand(const char* text, std::string& problem);
std::optional<CommandText> parseCommand(std::string&& text, std::string& problem) = delete;
