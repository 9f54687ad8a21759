#include "host/drive/step.h"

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
    const std::size_t prefix = file.size() + 1;
    if (where.size() < prefix || where[file.size()] != ':' || where.compare(0, file.size(), file) != 0)
        where.assign(file).append(1, ':');
    // The number's digits written where they go, the last first: a step costs no text put together.
    unsigned value = line < 0 ? 0u - static_cast<unsigned>(line) : static_cast<unsigned>(line);
    std::size_t digits = 1;
    for (unsigned rest = value / 10; rest; rest /= 10) ++digits;
    const std::size_t sign = line < 0 ? 1 : 0;
    where.resize(prefix + sign + digits);
    char* at = where.data() + where.size();
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    if (sign) *--at = '-';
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
