// The scenario parser on any text: every step it keeps is of a known form,
// in order, with its line; a wrong one is an input error at its own line.
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/drive/scenario.h"
#include "platform/os/input_error.h"

using fuzz::check;

namespace {

const std::string name = "fuzz.scenario";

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
        const int line = std::stoi(where.substr(name.size() + 1));
        check(line >= 1 && line <= lines, "the line is one of the text's");
        check(!error.message().empty(), "an error says what was expected");
        return 0;
    }
    check(scenario.path == name, "the scenario knows its name");
    int last = 0;
    for (const auto& step : scenario.steps) {
        check(step.line > last && step.line <= lines, "steps in the order of their lines");
        check(step.where == name + ":" + std::to_string(step.line), "a step's place is its file and line");
        check(!step.source.empty() && step.source[0] != '#', "a step is neither blank nor a comment");
        if (step.kind == StepKind::advance)
            check(step.amount >= 0 && step.amount <= int64_t{24} * 3600 * 1000, "a duration from 0 to a day");
        if (step.kind == StepKind::pick) check(step.amount >= 0, "an item from 1, or 0 for none");
        last = step.line;
    }
    // Parsing its own steps again gives the same steps.
    for (const auto& step : scenario.steps) {
        const auto again = parseStep(step.source, step.where, step.line);
        check(again && again->kind == step.kind && again->args == step.args && again->rest == step.rest &&
                  again->amount == step.amount,
              "a step's own text parses to the same step");
    }
    return 0;
}
