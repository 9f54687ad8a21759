#include "host/studio/command_text.h"

#include <algorithm>
#include <limits>

int32_t CommandText::number(std::size_t at) const {
    const int64_t number = commandNumber({fields.at(at).text, false});
    return static_cast<int32_t>(std::clamp<int64_t>(number, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::optional<CommandText> parseCommand(const std::string& text, std::string& problem) {
    HostCommandText read;
    if (!readHostCommand(text, read, problem)) return std::nullopt;
    CommandText command;
    command.word = read.form->word;
    command.form = read.form;
    command.fields.reserve(read.count);
    for (std::size_t at = 0; at < read.count; ++at)
        command.fields.push_back({std::string(read.fields[at].text), read.fields[at].quoted});
    return command;
}
