/*
 * Turns a command's text into a CommandText through readHostCommand, and narrows its numbers to 32
 * bits when they are asked for.
 */
#include "host/studio/command_text.h"

#include <algorithm>
#include <limits>

int32_t CommandText::number(std::size_t at) const {
    const int64_t number = fields.at(at).number;
    // A number beyond the range stops at its limit: 3000000000 gives 2147483647, where a bare cast
    // would turn it negative.
    return static_cast<int32_t>(std::clamp<int64_t>(number, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool parseCommandInto(std::string_view text, CommandText& command, std::string& problem) {
    // On failure form and word keep their earlier values.
    if (!readHostCommand(text, command.fields.read, problem)) return false;
    command.form = command.fields.read.form;
    command.word = command.form->word;
    return true;
}

std::optional<CommandText> parseCommand(std::string_view text, std::string& problem) {
    CommandText command;
    if (!parseCommandInto(text, command, problem)) return std::nullopt;
    return command;
}

std::optional<CommandText> parseCommand(const char* text, std::string& problem) {
    return parseCommand(std::string_view(text), problem);
}
