#include "host/studio/command_text.h"

#include <algorithm>
#include <limits>

int32_t CommandText::number(std::size_t at) const {
    const int64_t number = commandNumber({fields.at(at).text, false});
    return static_cast<int32_t>(std::clamp<int64_t>(number, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool parseCommandInto(std::string_view text, CommandText& command, std::string& problem) {
    HostCommandText read;
    if (!readHostCommand(text, read, problem)) return false;
    command.word.assign(read.form->word);
    command.form = read.form;
    command.fields.resize(read.count);
    for (std::size_t at = 0; at < read.count; ++at) {
        command.fields[at].text.assign(read.fields[at].text);
        command.fields[at].quoted = read.fields[at].quoted;
    }
    return true;
}

std::optional<CommandText> parseCommand(const std::string& text, std::string& problem) {
    CommandText command;
    if (!parseCommandInto(text, command, problem)) return std::nullopt;
    return command;
}
