// The scenario parser on any text: every step it keeps is of a known form,
// in order, with its line; a wrong one is an input error at its own line.
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "host/drive/scenario.h"
#include "platform/os/input_error.h"

using fuzz::check;

namespace {

// Only a label here, as the text is parsed from memory. Every expected place below is rebuilt from
// it as name, colon, line number.
const std::string name = "fuzz.scenario";

// Counts one more than the newlines, so an empty text has 1 line and "a\nb\n" has 3. The result is
// the upper bound for every line number checked below.
int linesIn(const uint8_t* data, std::size_t size) {
    int lines = 1;
    for (std::size_t at = 0; at < size; ++at) lines += data[at] == '\n';
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int lines = linesIn(data, size);
    Scenario scenario;
    try {
        scenario = parseScenarioText(text, name);
    } catch (const InputError& error) {
        const std::string& where = error.where();
        check(where.rfind(name + ":", 0) == 0, "an error names the scenario and a line");
        // stoi throws when no digit follows the colon; that exception is not an InputError and
        // nothing here catches it, so such a place also ends the run as a finding.
        const int line = std::stoi(where.substr(name.size() + 1));
        check(line >= 1 && line <= lines, "the line is one of the text's");
        check(!error.message().empty(), "an error says what was expected");
        // The reading of one line that a pass does finds the lines before it right and says the same of it.
        std::size_t begin = 0;
        // Walks the text up to the refused line, giving parseStep one line at a time: those before
        // it must read, and the refused one must throw.
        for (int number = 1; number <= line; ++number) {
            const std::size_t feed = text.find('\n', begin);
            // On a last line without a newline feed is npos, and substr cuts the oversized length
            // at the end of the text. For "a\nb", begin goes 0, 2, 3 and the lines are "a" and
            // "b".
            std::string_view one = std::string_view(text).substr(begin, feed - begin);
            begin = feed == std::string::npos ? text.size() : feed + 1;
            if (number == 1 && one.substr(0, 3) == "\xEF\xBB\xBF") one.remove_prefix(3);
            const std::string place = name + ":" + std::to_string(number);
            if (number < line) {
                try {
                    parseStep(one, place, number);
                } catch (const InputError&) {
                    check(false, "a line the check let pass reads as a step");
                }
                continue;
            }
            try {
                parseStep(one, place, number);
                check(false, "the line the check stopped at is wrong to the reading too");
            } catch (const InputError& again) {
                // Both errors were given the same name and line, so the whole what() text can be
                // compared.
                check(std::string(again.what()) == error.what(), "the check and the reading say the same");
            }
        }
        return 0;
    }
    check(scenario.path == name, "the scenario knows its name");
    int last = 0;
    for (const auto& step : scenario.steps) {
        // With last starting at 0, the strict comparison also demands a first line of at least 1
        // and no two steps on one line.
        check(step.line > last && step.line <= lines, "steps in the order of their lines");
        check(step.where == name + ":" + std::to_string(step.line), "a step's place is its file and line");
        check(!step.source.empty() && step.source[0] != '#', "a step is neither blank nor a comment");
        // The upper bound is 86400000, a day counted in milliseconds.
        if (step.kind == StepKind::advance)
            check(step.amount >= 0 && step.amount <= int64_t{24} * 3600 * 1000, "a duration from 0 to a day");
        if (step.kind == StepKind::pick) check(step.amount >= 0, "an item from 1, or 0 for none");
        last = step.line;
    }
    // Parsing its own steps again gives the same steps.
    for (const auto& step : scenario.steps) {
        // The result is tested before it is dereferenced, so a source that yields no step fails
        // the check.
        const auto again = parseStep(step.source, step.where, step.line);
        check(again && again->kind == step.kind && again->args == step.args && again->rest == step.rest &&
                  again->amount == step.amount,
              "a step's own text parses to the same step");
    }
    return 0;
}
