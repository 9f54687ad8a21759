// The host's reading of the command texts a script sends, on any text: a text
// it accepts is exactly its word and fields written back (one blank before
// each, quotes around the text fields), of the form the word takes; a text it
// refuses comes with the reason.
#include <string>

#include "framework/host_contract.h"
#include "fuzz/fuzz_check.h"
#include "host/studio/command_text.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto command = parseCommand(text, problem);
    if (!command) {
        check(!problem.empty(), "a refused text comes with its reason");
        return 0;
    }
    check(command->form && command->form == findCommandForm(command->word), "the word is a command's");
    const HostCommandForm& form = *command->form;
    check(command->fields.size() >= form.required && command->fields.size() <= form.count,
          "as many fields as the form allows");
    std::string written(command->word);
    for (std::size_t at = 0; at < command->fields.size(); ++at) {
        const CommandField& field = command->fields[at];
        const FieldKind kind = form.fields[at].kind;
        const bool quoted = kind == FieldKind::text || kind == FieldKind::levels || kind == FieldKind::add;
        check(field.quoted == quoted, "a field is quoted exactly when its kind is");
        check(field.text.find('\'') == std::string::npos, "no quote inside a field");
        written += quoted ? " '" + std::string(field.text) + "'" : " " + std::string(field.text);
        if (kind == FieldKind::int32 || kind == FieldKind::int64 || kind == FieldKind::flag) {
            const int32_t number = command->number(at);
            if (kind == FieldKind::int32)
                check(std::to_string(number) == field.text, "a number reads as written");
            if (kind == FieldKind::flag) check(number == 0 || number == 1, "a flag is 0 or 1");
        }
        if (kind == FieldKind::levels)
            check(!field.text.empty() && field.text[0] == ',', "levels begin with a comma");
        if (kind == FieldKind::add) check(field.text == "ADD", "the add field is ADD");
    }
    check(written == text, "the fields written back are the text");
    return 0;
}
