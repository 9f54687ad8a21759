// The host commands as data: every command a script may send (message type
// 0), its word, its fields in order with the kind of each, and what becomes
// of the host's result. The script's command builder writes its texts from
// this table, and whoever reads command texts (a host, a test host, a fuzz
// checker) reads them back with readHostCommand() against the same table.
//
// A command text is the word, then each field after one blank:
//   PS '1' 'HomePanel.ulvo_ui'          quoted texts
//   ET 2 500                            decimal numbers
//   RC 12 5 7 ',1,2,3,4' 0              a level list and a flag
// A quoted field ends at the next single quote, so a quote inside a text is
// sent as a grave accent (`); nothing else is escaped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// How one field of a command is written.
enum class FieldKind : uint8_t {
    text,    // a text between single quotes: '50'
    int32,   // a decimal number of 32 bits, bare: -12
    int64,   // a decimal number of 64 bits, bare: an index range computed from
             // outside numbers (first + 7) is sent as the number it is
    levels,  // a comma and the level list, between quotes: ',' or ',1,2,3,4'
    flag,    // 0 or 1, bare
    add,     // the quoted word 'ADD'
};

// What the host's result to a command is and what the script does with it.
enum class ReplyRule : uint8_t {
    none,        // nothing the script looks at
    status,      // a pointer tested against null, never handed back
    text,        // a NUL-terminated text owned by the host, or null; the script
                 // copies it and hands a non-null one back (type 5) within the
                 // operation that sent the command
    textAlways,  // as text, and handed back even when it is null
};

// The commands, in the order of the table below.
enum class HostCommand : uint8_t { PS, PI, PR, TP, TG, CE, CD, ET, RR, RP, RU, RC, RN, SD, XI, AS };
inline constexpr std::size_t hostCommandCount = static_cast<std::size_t>(HostCommand::AS) + 1;

struct CommandFieldForm {
    std::string_view name;  // what the field holds, as usage texts show it
    FieldKind kind;
};

struct HostCommandForm {
    static constexpr std::size_t maxFields = 5;

    HostCommand command;
    std::string_view word;
    std::array<CommandFieldForm, maxFields> fields;
    uint8_t count;     // fields the command can carry
    uint8_t required;  // the first `required` fields are always there; the rest may be left out from the end
    ReplyRule reply;
};

// The fields the commands carry, by what they hold.
namespace command_fields {
inline constexpr CommandFieldForm panel{"panel", FieldKind::text};
inline constexpr CommandFieldForm file{"file", FieldKind::text};
inline constexpr CommandFieldForm extra{"extra", FieldKind::text};
// "property=value", or a raw property text.
inline constexpr CommandFieldForm setting{"property=value", FieldKind::text};
inline constexpr CommandFieldForm control{"control", FieldKind::text};
inline constexpr CommandFieldForm property{"property", FieldKind::text};
inline constexpr CommandFieldForm instrument{"instrument", FieldKind::text};
inline constexpr CommandFieldForm prefix{"prefix", FieldKind::text};
inline constexpr CommandFieldForm timer{"timer", FieldKind::int32};
// Without an interval the timer stops.
inline constexpr CommandFieldForm interval{"interval", FieldKind::int32};
inline constexpr CommandFieldForm device{"device", FieldKind::int32};
inline constexpr CommandFieldForm first{"first", FieldKind::int64};
inline constexpr CommandFieldForm last{"last", FieldKind::int64};
inline constexpr CommandFieldForm add{"ADD", FieldKind::add};
inline constexpr CommandFieldForm source{"source", FieldKind::int32};
inline constexpr CommandFieldForm destination{"destination", FieldKind::int32};
inline constexpr CommandFieldForm levels{"levels", FieldKind::levels};
inline constexpr CommandFieldForm finalRoute{"final", FieldKind::flag};
inline constexpr CommandFieldForm database{"database", FieldKind::int32};
inline constexpr CommandFieldForm entryIndex{"index", FieldKind::int64};
}  // namespace command_fields

// Word, fields, how many there can be and how many must be, the result.
constexpr std::array<HostCommandForm, hostCommandCount> commandTable() {
    using namespace command_fields;
    using enum HostCommand;
    return {{
        {PS, "PS", {{panel, file, extra}}, 3, 2, ReplyRule::status},
        {PI, "PI", {{panel, file, extra}}, 3, 2, ReplyRule::status},
        {PR, "PR", {{panel}}, 1, 1, ReplyRule::status},
        {TP, "TP", {{setting, panel, control}}, 3, 3, ReplyRule::none},
        {TG, "TG", {{panel, control, property}}, 3, 3, ReplyRule::text},
        {CE, "CE", {{panel, control}}, 2, 2, ReplyRule::none},
        {CD, "CD", {{panel, control}}, 2, 2, ReplyRule::none},
        {ET, "ET", {{timer, interval}}, 2, 1, ReplyRule::none},
        {RR, "RR", {{device, first, last, add}}, 4, 3, ReplyRule::none},
        {RP, "RP", {{device, first, last}}, 3, 3, ReplyRule::none},
        {RU, "RU", {{device}}, 1, 1, ReplyRule::none},
        {RC, "RC", {{device, source, destination, levels, finalRoute}}, 5, 5, ReplyRule::none},
        {RN, "RN", {{device, database, entryIndex}}, 3, 3, ReplyRule::textAlways},
        {SD, "SD", {{instrument}}, 1, 1, ReplyRule::text},
        {XI, "XI", {{panel, prefix}}, 2, 2, ReplyRule::text},
        // The closing command, sent once by the script's destructor.
        {AS, "AS", {}, 0, 0, ReplyRule::none},
    }};
}
inline constexpr std::array<HostCommandForm, hostCommandCount> hostCommandForms = commandTable();

constexpr const HostCommandForm& formOf(HostCommand command) {
    return hostCommandForms[static_cast<std::size_t>(command)];
}

// Every command word is two capitals: the forms by their word, in a table
// that finds a command with one load; null where no command has that word.
namespace command_words {
inline constexpr std::size_t capitals = 26;
constexpr bool capital(char c) { return static_cast<unsigned char>(c - 'A') < capitals; }
constexpr bool twoCapitals(std::string_view word) {
    return word.size() == 2 && capital(word[0]) && capital(word[1]);
}
constexpr std::size_t slotOf(std::string_view word) {
    return static_cast<std::size_t>(word[0] - 'A') * capitals + static_cast<std::size_t>(word[1] - 'A');
}
inline constexpr auto formsByWord = [] {
    std::array<const HostCommandForm*, capitals * capitals> forms{};
    for (const auto& form : hostCommandForms) {
        if (!twoCapitals(form.word))
            throw "a command word that is not two capitals";  // refused as it is made
        forms[slotOf(form.word)] = &form;
    }
    return forms;
}();
}  // namespace command_words

// The form of a command word, or null for a word that is no command.
constexpr const HostCommandForm* findCommandForm(std::string_view word) {
    return command_words::twoCapitals(word) ? command_words::formsByWord[command_words::slotOf(word)]
                                            : nullptr;
}

// Whether the script hands the command's result back to the host.
constexpr bool handsBack(ReplyRule rule) { return rule == ReplyRule::text || rule == ReplyRule::textAlways; }

// The command's usage as a reader sees it: "PS 'panel' 'file' ['extra']".
std::string commandUsage(const HostCommandForm& form);

// One field of a command text as it was read: a quoted field without its
// quotes, a bare one as it stands. Views into the text that was read.
struct CommandFieldText {
    std::string_view text;
    bool quoted = false;
    int64_t number = 0;  // a number field's value, as readHostCommand() read it; 0 for any other
};

struct HostCommandText {
    const HostCommandForm* form = nullptr;
    std::array<CommandFieldText, HostCommandForm::maxFields> fields{};
    std::size_t count = 0;  // fields present; those after them are left as they were
};

// Reads a command text against the table: a known word, one blank before each
// field, quotes that open and close at field bounds, the number of fields its
// form allows and each field of its kind. Numbers are written as the builder
// writes them: an optional minus and digits without leading zeros, within the
// field's range. On failure returns false and `problem` says what is wrong.
bool readHostCommand(std::string_view text, HostCommandText& command, std::string& problem);
