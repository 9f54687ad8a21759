// How a profile (INI) value is read, as one table of cases. The POSIX reader
// runs it; the Windows build runs the same table against the system's own
// function, so the two readers cannot drift apart. Every case is read into a
// buffer of 256 characters. Plain C++ on purpose: a cross-built test includes
// it without any test framework.
#pragma once

// Pairs one INI read with the text it must give, and gathers such pairs into a table with a row
// for each rule a reader has to keep. A row is a complete input: the file's whole text, the
// section, key and fallback asked for, and the result, so no row depends on another and their
// order is only grouping. A new row binds both readers at once, so it has to state what the
// system's own function really returns.
struct ProfileCase {
    // Has to be unique in the table as well when rows become parameterised tests, since GoogleTest
    // refuses duplicate names.
    const char* name;      // test name: letters, digits and underscores only
    // An empty string differs from nullptr: the file is then there but holds nothing. Line ends
    // are part of the case, so the text has to be written in binary mode; text mode on Windows
    // would turn "\r\n" into "\r\r\n".
    const char* fileText;  // whole INI file; nullptr = the file does not exist
    // Blanks around it are dropped and case is ignored, so " Database " finds [Database] and
    // "DATABASE" finds [database]. The whole name has to match: Database does not find
    // [Database2].
    const char* section;
    // Matched like the section name. A leading semicolon is an ordinary character of the name, so
    // ";Key" finds the line ;Key=commented while "Key" does not.
    const char* key;
    // Comes back when the file, section or key is missing, but not when the key is there with an
    // empty value. nullptr counts as empty text. It loses trailing blanks only, while a value from
    // the file loses them on both sides.
    const char* fallback;
    // Never nullptr, and at most 255 characters long: a value or a fallback of 300 characters
    // comes out as its first 255.
    const char* expected;
};

// The buffer every case reads into.
inline constexpr int profileBufferSize = 256;

// Several rows fix the order of steps. Blanks are trimmed before quotes are stripped, so the
// padded value loses its outer blanks, then one pair of quotes, and keeps the blanks inside. A
// pair needs two characters, so a lone quote stays. The value starts after the first equals sign,
// which keeps a=b whole. A header without its closing bracket opens no section, so Key=2 after [T
// still belongs to S. The search ends with the first matching section, even if only a later one of
// the same name holds the key.
inline constexpr ProfileCase profileCases[] = {
    // Names and layout.
    {"plain_value", "[Database]\nDatabaseSize_0=128\n", "Database", "DatabaseSize_0", "0", "128"},
    {"section_and_key_ignore_case", "[database]\ndatabasesize_1=64\n", "DATABASE", "DatabaseSize_1", "0",
     "64"},
    {"section_name_blanks_trimmed", "[ Database ]\nKey=v\n", "Database", "Key", "dflt", "v"},
    {"requested_names_trimmed", "[Database]\nKey=v\n", " Database ", " Key ", "dflt", "v"},
    {"key_and_value_blanks_trimmed", "[S]\n  Key  =  value  \n", "S", "Key", "dflt", "value"},
    {"value_tabs_trimmed", "[S]\nKey=\tvalue\t\n", "S", "Key", "dflt", "value"},
    {"inner_blanks_kept", "[S]\nMy Key = two  words\n", "S", "My Key", "dflt", "two  words"},
    {"crlf_line_endings", "[S]\r\nKey=value\r\n", "S", "Key", "dflt", "value"},
    {"indented_lines_and_blank_lines", "\n   [S]\n\n   Key = v\n\n", "S", "Key", "dflt", "v"},
    {"last_line_without_newline", "[S]\nKey=value", "S", "Key", "dflt", "value"},
    {"text_after_section_bracket_ignored", "[S] trailing\nKey=v\n", "S", "Key", "dflt", "v"},
    {"unterminated_header_is_no_section", "[S]\n[T\nKey=2\n", "S", "Key", "dflt", "2"},
    {"value_holding_equals_sign", "[S]\nKey=a=b\n", "S", "Key", "dflt", "a=b"},

    // Quotes: one pair of matching quotes around the whole value goes.
    {"double_quotes_stripped", "[S]\nKey=\"quoted value\"\n", "S", "Key", "dflt", "quoted value"},
    {"single_quotes_stripped", "[S]\nKey='quoted'\n", "S", "Key", "dflt", "quoted"},
    {"blanks_inside_quotes_kept", "[S]\nKey=  \" padded \"  \n", "S", "Key", "dflt", " padded "},
    {"only_one_pair_stripped", "[S]\nKey=\"\"twice\"\"\n", "S", "Key", "dflt", "\"twice\""},
    {"empty_quotes_give_empty_value", "[S]\nKey=\"\"\n", "S", "Key", "dflt", ""},
    {"unbalanced_quote_stays", "[S]\nKey=\"open\n", "S", "Key", "dflt", "\"open"},
    {"lone_quote_stays", "[S]\nKey=\"\n", "S", "Key", "dflt", "\""},
    {"mismatched_quotes_stay", "[S]\nKey=\"mixed'\n", "S", "Key", "dflt", "\"mixed'"},
    {"quotes_inside_value_stay", "[S]\nKey=a \"b\" c\n", "S", "Key", "dflt", "a \"b\" c"},

    // Nothing else is special.
    {"no_inline_comment", "[S]\nKey=5 ; note\n", "S", "Key", "dflt", "5 ; note"},
    {"hash_is_no_comment", "[S]\nKey=5 # note\n", "S", "Key", "dflt", "5 # note"},
    {"semicolon_line_hides_key", "[S]\n;Key=commented\n", "S", "Key", "dflt", "dflt"},
    {"semicolon_begins_key_name", "[S]\n;Key=commented\n", "S", ";Key", "dflt", "commented"},
    {"line_without_equals_holds_no_key", "[S]\nKey\n", "S", "Key", "dflt", "dflt"},
    {"empty_value_is_not_missing", "[S]\nKey=\n", "S", "Key", "dflt", ""},

    // The first match wins.
    {"first_matching_key_wins", "[S]\nKey=first\nKEY=second\n", "S", "Key", "dflt", "first"},
    {"first_matching_section_wins", "[S]\nKey=first\n[s]\nKey=second\n", "S", "Key", "dflt", "first"},
    {"repeated_section_not_searched", "[S]\nOther=1\n[T]\n[S]\nKey=later\n", "S", "Key", "dflt", "dflt"},
    {"key_of_other_section_not_found", "[A]\nKey=a\n[B]\nOther=b\n", "B", "Key", "dflt", "dflt"},
    {"key_before_any_section_not_found", "Key=loose\n[S]\nOther=1\n", "S", "Key", "dflt", "dflt"},

    // Missing things give the fallback.
    {"missing_file", nullptr, "S", "Key", "dflt", "dflt"},
    {"empty_file", "", "S", "Key", "dflt", "dflt"},
    {"missing_section", "[Other]\nKey=v\n", "S", "Key", "dflt", "dflt"},
    {"missing_key", "[S]\nOther=v\n", "S", "Key", "dflt", "dflt"},
    {"section_name_is_no_prefix", "[Database2]\nKey=v\n", "Database", "Key", "dflt", "dflt"},
    {"key_name_is_no_prefix", "[S]\nKey2=v\n", "S", "Key", "dflt", "dflt"},
    {"null_fallback_gives_empty", "[S]\nOther=v\n", "S", "Key", nullptr, ""},
    {"fallback_loses_trailing_blanks", nullptr, "S", "Key", "dflt  ", "dflt"},
    {"fallback_keeps_leading_blanks", nullptr, "S", "Key", "  dflt", "  dflt"},

    // Cut to the buffer: 255 characters and the NUL.
    {"value_of_255_fits",
     "[S]\nKey="
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234\n",
     "S", "Key", "dflt",
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234"},
    {"long_value_cut",
     "[S]\nKey="
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789\n",
     "S", "Key", "dflt",
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234"},
    {"long_fallback_cut", nullptr, "S", "Key",
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789",
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0123456789012345678901234567890123456789012345678901234"},
};
