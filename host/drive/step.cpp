#include "host/drive/step.h"

#include <charconv>
#include <iterator>

#include "platform/os/input_error.h"

std::string StepPlace::text() const { return where_ ? *where_ : fileLine(*file_, line_); }

void unclosedQuote(std::string_view from, const StepPlace& place) {
    throw InputError(place.text(), "expected a closing \" in " + std::string(from));
}

bool nextWord(std::string_view line, std::size_t& at, WordView& word, const std::string& where) {
    return nextWord(line, at, word, StepPlace(where));
}

bool nextWord(std::string_view line, std::size_t& at, Word& word, const std::string& where) {
    WordView seen;
    if (!nextWord(line, at, seen, where)) return false;
    word.text = seen.text;
    word.quoted = seen.quoted;
    return true;
}

namespace {

// Writes the line's number after the first `prefix` bytes of `where`.
void numberAfter(std::string& where, std::size_t prefix, int line) {
    char digits[16];
    const std::size_t size =
        static_cast<std::size_t>(std::to_chars(digits, std::end(digits), line).ptr - digits);
    // As many digits as the number before, most often: written over them.
    if (where.size() != prefix + size) where.resize(prefix + size);
    char* at = where.data() + prefix;
    for (std::size_t digit = 0; digit < size; ++digit) at[digit] = digits[digit];
}

// The number after the first `prefix` bytes of `where` made one more in
// place, as most lines follow the one before; false when all its digits are
// nines, and it grows one.
bool countedOn(std::string& where, std::size_t prefix) {
    for (std::size_t at = where.size(); at-- > prefix;) {
        if (where[at] != '9') {
            ++where[at];
            return true;
        }
        where[at] = '0';
    }
    return false;
}

}  // namespace

void placeStep(Step& step, const std::string& file, int line) {
    std::string& where = step.where;
    const std::size_t prefix = file.size() + 1;
    if (where.size() < prefix || where[file.size()] != ':' || where.compare(0, file.size(), file) != 0)
        where.assign(file).append(1, ':');
    numberAfter(where, prefix, line);
    step.line = line;
}

void placeStepAgain(Step& step, const std::string& file, int line) {
    const std::size_t prefix = file.size() + 1;
    if (step.line > 0 && line > step.line && line - step.line == 1 && countedOn(step.where, prefix)) {
        step.line = line;
        return;
    }
    numberAfter(step.where, prefix, line);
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
