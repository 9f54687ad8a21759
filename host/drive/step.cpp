#include "host/drive/step.h"

#include <charconv>

#include "platform/os/input_error.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool nextWord(std::string_view line, std::size_t& at, WordView& word, const std::string& where) {
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at >= line.size()) return false;
    if (line[at] == '"') {
        const auto close = line.find('"', at + 1);
        if (close == std::string_view::npos)
            throw InputError(where, "expected a closing \" in " + std::string(line.substr(at)));
        word = {line.substr(at + 1, close - at - 1), true};
        at = close + 1;
        return true;
    }
    const std::size_t begin = at;
    while (at < line.size() && !isBlank(line[at])) ++at;
    word = {line.substr(begin, at - begin), false};
    return true;
}

bool nextWord(std::string_view line, std::size_t& at, Word& word, const std::string& where) {
    WordView seen;
    if (!nextWord(line, at, seen, where)) return false;
    word.text = seen.text;
    word.quoted = seen.quoted;
    return true;
}

void placeStep(Step& step, const std::string& file, int line) {
    std::string& where = step.where;
    if (where.size() > file.size() && where[file.size()] == ':' && where.compare(0, file.size(), file) == 0)
        where.resize(file.size() + 1);
    else
        where.assign(file).append(1, ':');
    char digits[16];
    where.append(digits, std::to_chars(digits, digits + sizeof digits, line).ptr);
    step.line = line;
}

bool isExpectation(StepKind kind) {
    switch (kind) {
        case StepKind::expect:
        case StepKind::expectSome:
        case StepKind::expectNone:
        case StepKind::expectReply:
        case StepKind::expectProperty:
        case StepKind::expectEnabled:
        case StepKind::expectRoute:
        case StepKind::expectShown:
        case StepKind::expectTimers:
        case StepKind::show:
            return true;
        default:
            return false;
    }
}
