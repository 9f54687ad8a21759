#include "host/drive/step.h"

#include "platform/os/input_error.h"

bool nextWord(std::string_view line, std::size_t& at, Word& word, const std::string& where) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) return false;
    word = {};
    if (line[at] == '"') {
        const auto close = line.find('"', at + 1);
        if (close == std::string_view::npos)
            throw InputError(where, "expected a closing \" in " + std::string(line.substr(at)));
        word.text = line.substr(at + 1, close - at - 1);
        word.quoted = true;
        at = close + 1;
        return true;
    }
    const auto end = line.find_first_of(" \t", at);
    word.text = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? line.size() : end;
    return true;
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
