#include "host/command_text.h"

#include <cstdlib>

#include "host/whole_number.h"

namespace {

// The form of each command: 'q' a quoted text, 'n' a decimal number; the
// fields after `required` may be left out.
struct CommandForm {
    const char* word;
    const char* fields;
    std::size_t required;
    const char* meaning;
};

constexpr CommandForm commandForms[] = {
    {"PS", "qqq", 2, "PS 'panel' 'file' ['extra']"},
    {"PI", "qqq", 2, "PI 'panel' 'file' ['extra']"},
    {"PR", "q", 1, "PR 'panel'"},
    {"TP", "qqq", 3, "TP 'property=value' 'panel' 'control'"},
    {"TG", "qqq", 3, "TG 'panel' 'control' 'property'"},
    {"CE", "qq", 2, "CE 'panel' 'control'"},
    {"CD", "qq", 2, "CD 'panel' 'control'"},
    {"ET", "nn", 1, "ET timer [interval]"},
    {"RR", "nnnq", 3, "RR device first last ['ADD']"},
    {"RP", "nnn", 3, "RP device first last"},
    {"RU", "n", 1, "RU device"},
    {"RC", "nnnqn", 5, "RC device source destination ',levels' final"},
    {"RN", "nnn", 3, "RN device database index"},
    {"SD", "q", 1, "SD 'instrument'"},
    {"XI", "qq", 2, "XI 'panel' 'prefix'"},
    {"AS", "", 0, "AS"},
};

bool isNumber(const std::string& text) {
    return wholeInt32(text) && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9'));
}

// Splits at single blanks, keeping quoted fields whole.
bool splitFields(const std::string& text, std::size_t at, std::vector<CommandField>& fields,
                 std::string& problem) {
    while (at < text.size()) {
        if (text[at] != ' ') {
            problem = "expected a single blank before each field";
            return false;
        }
        ++at;
        if (at >= text.size() || text[at] == ' ') {
            problem = "fields are separated by single blanks";
            return false;
        }
        CommandField field;
        if (text[at] == '\'') {
            const auto close = text.find('\'', at + 1);
            if (close == std::string::npos) {
                problem = "unbalanced quote: a field opened with ' is never closed";
                return false;
            }
            field.text = text.substr(at + 1, close - at - 1);
            field.quoted = true;
            at = close + 1;
            if (at < text.size() && text[at] != ' ') {
                problem = "a quoted field must end at a blank or at the end of the text";
                return false;
            }
        } else {
            const auto end = text.find(' ', at);
            field.text = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (field.text.find('\'') != std::string::npos) {
                problem = "unbalanced quote inside the field '" + field.text + "'";
                return false;
            }
            at = end == std::string::npos ? text.size() : end;
        }
        fields.push_back(std::move(field));
    }
    return true;
}

}  // namespace

int32_t CommandText::number(std::size_t at) const {
    return static_cast<int32_t>(std::strtol(fields.at(at).text.c_str(), nullptr, 10));
}

std::optional<CommandText> parseCommand(const std::string& text, std::string& problem) {
    CommandText command;
    const auto blank = text.find(' ');
    command.word = text.substr(0, blank);
    const CommandForm* form = nullptr;
    for (const auto& known : commandForms)
        if (command.word == known.word) form = &known;
    if (!form) {
        problem = "unknown command word '" + command.word + "'";
        return std::nullopt;
    }
    if (blank != std::string::npos && !splitFields(text, blank, command.fields, problem)) return std::nullopt;
    const std::string fields = form->fields;
    if (command.fields.size() < form->required || command.fields.size() > fields.size()) {
        problem = "expected " + std::string(form->meaning) + ", found " +
                  std::to_string(command.fields.size()) + " field" + (command.fields.size() == 1 ? "" : "s");
        return std::nullopt;
    }
    for (std::size_t at = 0; at < command.fields.size(); ++at) {
        const CommandField& field = command.fields[at];
        const bool wantsText = fields[at] == 'q';
        if (wantsText != field.quoted || (!wantsText && !isNumber(field.text))) {
            problem = "field " + std::to_string(at + 1) + " should be " +
                      (wantsText ? "a quoted text" : "a decimal number") + " in " + form->meaning;
            return std::nullopt;
        }
    }
    if (command.word == "RR" && command.fields.size() == 4 && command.fields[3].text != "ADD") {
        problem = "the fourth field of RR can only be 'ADD'";
        return std::nullopt;
    }
    if (command.word == "RC" && (command.fields[3].text.empty() || command.fields[3].text[0] != ',')) {
        problem = "the level field of RC starts with a comma: ',' or ',1,2'";
        return std::nullopt;
    }
    if (command.word == "RC" && command.fields[4].text != "0" && command.fields[4].text != "1") {
        problem = "the last field of RC is 0 or 1";
        return std::nullopt;
    }
    return command;
}
