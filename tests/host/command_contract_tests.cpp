// The host commands as the framework writes them and the host reads them:
// every command the framework can build parses back to the fields it was
// built from, and the texts the table does not allow are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/host_contract.h"
#include "framework/ulvo_script_helper.h"
#include "host/studio/command_text.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The limits serve both as inputs and as expected values, so a case built on them sits exactly on
// the end of its range, and one step more is the first value outside it.
constexpr int32_t int32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

// Keeps every command text it is sent; answers nothing.
class CapturingHost final : public ulvo_client_callback {
public:
#if ULVO_MICROSOFT_LAYOUT
    // The Microsoft layout has this extra virtual function. It frees nothing, because the
    // CapturingHost here is a local of the test and goes with its scope.
    void* ULVO_THISCALL destroy(unsigned) override { return this; }
#endif
    // Called by the script for each thing it sends. The data is read as text only when the type is
    // ulvo_command; the null returned means that no operation gets a reply, so a case can check
    // what was sent but not what an answer would do.
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        // The vector gets a std::string of its own, not the pointer, because the test reads the
        // commands after the script that built them has been destroyed.
        if (type == ulvo_command) commands.emplace_back(static_cast<const char*>(data));
        return nullptr;
    }
    // In the order of sending: for a round trip, index 0 is the command of the case and index 1
    // the "AS" of the destructor.
    std::vector<std::string> commands;
};

// A script that only sends what a test tells it to.
class Builder final : public ulvo_script_helper {
public:
    // The path is what the base class puts before panel file names: "p1" turns HomePanel.ulvo_ui
    // into p1/HomePanel.ulvo_ui, and an empty path adds nothing, not even the slash.
    Builder(ulvo_client_callback* host, const char* path) : ulvo_script_helper(host, path) {}
    // The handlers stay empty so that no command comes from the script's own reactions; a command
    // from one of them would upset the count of two that the round trip asserts.
    void onButton(ButtonNotice&) override {}
    void onRevertive(RevertiveNotice&) override {}
    ulvo_string onParent(ParentNotice&) override { return {}; }
    void onTimer(int32_t) override {}
};

// One expected field, its text without the surrounding quotes. Whether it was quoted is kept
// apart, since '50' and 50 have the same text but are different fields to the parser.
struct Field {
    std::string text;
    bool quoted;
    // Compares text and quoting together; the comparison of whole field vectors rests on it.
    bool operator==(const Field&) const = default;
};
// A quoted field. The text is what should arrive after the builder's change, so a quote given to
// the builder is written here as a grave accent.
Field q(std::string text) { return {std::move(text), true}; }
// A number field. It takes 64 bits because index ranges may pass the 32-bit end, and
// std::to_string writes the plain decimal form, with no plus sign or leading zeros, which is the
// form the parser accepts.
Field n(int64_t number) { return {std::to_string(number), false}; }
// An unquoted field given as text, used for the closing 0 or 1 of RC.
Field bare(std::string text) { return {std::move(text), false}; }

// GoogleTest finds this by argument lookup and uses it in failure messages. The quotes are printed
// again so that a mismatch in quoting alone can be seen.
void PrintTo(const Field& field, std::ostream* out) {
    *out << (field.quoted ? "'" : "") << field.text << (field.quoted ? "'" : "");
}

// One row of the table: build makes a single call on a script created with scriptPath, and the
// command it sends must parse to word and fields.
struct RoundTrip {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    // Not owned. The pointer must stay valid until the tests run, which holds for literals and for
    // long255.c_str(), as long255 is a constant of the whole program run.
    const char* scriptPath;
    // Must send exactly one command, because the test expects that one and the destructor's "AS"
    // and nothing else.
    std::function<void(Builder&)> build;
    std::string word;
    // In the order of the command text, which need not be the order of the call's arguments:
    // textGet takes the property first, while TG carries it last.
    std::vector<Field> fields;
};

// Prints the name alone, as the std::function in the row has no readable form.
void PrintTo(const RoundTrip& test, std::ostream* out) { *out << test.name; }

// Has to stay above roundTrips: constants of one source file are initialised from top to bottom,
// and the table copies this text and takes its c_str() while it is being built.
const std::string long255(255, 'x');
// The halves differ, so a half that was lost, repeated or swapped would show in the comparison.
const std::string long1000 = std::string(500, 'a') + std::string(500, 'b');

// The fields are written from what each operation is given: a quote of a
// text's own comes back as a grave accent, nothing else changes.
const RoundTrip roundTrips[] = {
    {"show",
     "",
     [](Builder& s) { s.showPanel("1", "HomePanel.ulvo_ui", ""); },
     "PS",
     {q("1"), q("HomePanel.ulvo_ui")}},
    {"show_extra",
     "",
     [](Builder& s) { s.showPanel("1", "HomePanel.ulvo_ui", "x y"); },
     "PS",
     {q("1"), q("HomePanel.ulvo_ui"), q("x y")}},
    {"show_with_path",
     "p1",
     [](Builder& s) { s.showPanel("1", "HomePanel.ulvo_ui", ""); },
     "PS",
     {q("1"), q("p1/HomePanel.ulvo_ui")}},
    {"show_quoted_path",
     "C:\\it's",
     [](Builder& s) { s.showPanel("50", "a'b.ulvo_ui", "'"); },
     "PS",
     {q("50"), q("C:\\it`s/a`b.ulvo_ui"), q("`")}},
    {"load",
     "",
     [](Builder& s) { s.loadPanel("2", "PkgXYrouter.ulvo_ui", ""); },
     "PI",
     {q("2"), q("PkgXYrouter.ulvo_ui")}},
    {"load_long_path",
     long255.c_str(),
     [](Builder& s) { s.loadPanel("8", long1000, "e"); },
     "PI",
     {q("8"), q(long255 + "/" + long1000), q("e")}},
    {"remove", "", [](Builder& s) { s.removePanel("4"); }, "PR", {q("4")}},
    {"property",
     "",
     [](Builder& s) { s.setControlProperty("statesheet", "ZKSourceSelected", "50", "Pnl_1"); },
     "TP",
     {q("statesheet=ZKSourceSelected"), q("50"), q("Pnl_1")}},
    {"property_quotes",
     "",
     [](Builder& s) { s.setControlProperty("te'xt", "O'Brien's ''", "3", "Dest'Name"); },
     "TP",
     {q("te`xt=O`Brien`s ``"), q("3"), q("Dest`Name")}},
    {"property_empty",
     "",
     [](Builder& s) { s.setControlProperty("", "", "", ""); },
     "TP",
     {q("="), q(""), q("")}},
    {"text_255",
     "",
     [](Builder& s) { s.setControlText(long255, "8", "VidTally_1"); },
     "TP",
     {q(long255), q("8"), q("VidTally_1")}},
    {"text_1000",
     "",
     [](Builder& s) { s.setControlText(long1000, "8", "VidTally_1"); },
     "TP",
     {q(long1000), q("8"), q("VidTally_1")}},
    // A quote in each place the builder looks for one: in a full word of
    // eight characters, in the characters after the last full word, and at
    // the end of a text too long to be looked through eight at a time.
    {"text_quote_in_a_word",
     "",
     [](Builder& s) { s.setControlText("Monitor ' 12345678", "3", "Dest'"); },
     "TP",
     {q("Monitor ` 12345678"), q("3"), q("Dest`")}},
    {"text_quote_after_the_words",
     "",
     [](Builder& s) { s.setControlText(std::string(40, 'a') + "b'c", "3", "SrcName"); },
     "TP",
     {q(std::string(40, 'a') + "b`c"), q("3"), q("SrcName")}},
    {"text_quote_last_of_eight",
     "",
     [](Builder& s) { s.setControlText("1234567'", "3", "Dest"); },
     "TP",
     {q("1234567`"), q("3"), q("Dest")}},
    {"text_quote_at_the_end",
     "",
     [](Builder& s) { s.setControlText(long255 + "'", "8", "VidTally_1"); },
     "TP",
     {q(long255 + "`"), q("8"), q("VidTally_1")}},
    {"text_marks",
     "",
     [](Builder& s) { s.setControlText("button.001=released %1 \"a\",b", "2", "G"); },
     "TP",
     {q("button.001=released %1 \"a\",b"), q("2"), q("G")}},
    {"get",
     "",
     [](Builder& s) {
         // Room for the reply that the call requires. The row looks at the command sent and not at
         // what ends up here.
         ulvo_string ignored;
         s.textGet("value", "1", "alm_1", ignored);
     },
     "TG",
     {q("1"), q("alm_1"), q("value")}},
    {"enable", "", [](Builder& s) { s.enableControl("2", "Take"); }, "CE", {q("2"), q("Take")}},
    {"disable", "", [](Builder& s) { s.disableControl("2", "Take"); }, "CD", {q("2"), q("Take")}},
    {"timer", "", [](Builder& s) { s.startTimer(2, 500); }, "ET", {n(2), n(500)}},
    {"timer_extremes",
     "",
     [](Builder& s) { s.startTimer(int32Min, int32Max); },
     "ET",
     {n(int32Min), n(int32Max)}},
    {"timer_zero_interval", "", [](Builder& s) { s.startTimer(2, 0); }, "ET", {n(2)}},
    {"timer_stop", "", [](Builder& s) { s.stopTimer(int32Max); }, "ET", {n(int32Max)}},
    {"watch", "", [](Builder& s) { s.watchRouter(3, 1, 64); }, "RR", {n(3), n(1), n(64)}},
    {"watch_add", "", [](Builder& s) { s.watchRouter(3, 1, 64, true); }, "RR", {n(3), n(1), n(64), q("ADD")}},
    // The line's range past the 32-bit end, as a line entry of 2147483647 gives it.
    {"watch_line_range",
     "",
     [](Builder& s) { s.watchRouter(43, int32Max, int64_t{int32Max} + 7); },
     "RR",
     {n(43), n(int32Max), n(2147483654)}},
    {"watch_64_bit_ends",
     "",
     [](Builder& s) { s.watchRouter(int32Min, int64Min, int64Max, true); },
     "RR",
     {n(int32Min), n(int64Min), n(int64Max), q("ADD")}},
    {"poll",
     "",
     [](Builder& s) { s.pollRouter(43, int64_t{int32Min} - 4, int64_t{int32Max} + 7); },
     "RP",
     {n(43), n(int64_t{int32Min} - 4), n(int64_t{int32Max} + 7)}},
    {"unwatch", "", [](Builder& s) { s.unwatchRouter(-1); }, "RU", {n(-1)}},
    {"route",
     "",
     [](Builder& s) { s.makeRoute(12, 5, 7, "1,2,3,4", false); },
     "RC",
     {n(12), n(5), n(7), q(",1,2,3,4"), bare("0")}},
    {"route_no_levels_final",
     "",
     [](Builder& s) { s.makeRoute(int32Max, int32Min, 0, "", true); },
     "RC",
     {n(int32Max), n(int32Min), n(0), q(","), bare("1")}},
    {"route_quoted_levels",
     "",
     [](Builder& s) { s.makeRoute(1, 2, 3, "1' 2", false); },
     "RC",
     {n(1), n(2), n(3), q(",1` 2"), bare("0")}},
    {"name",
     "",
     [](Builder& s) {
         ulvo_string ignored;
         // The braces widen int32Max before the addition, giving 2147483654; in 32 bits the sum
         // would overflow, which is undefined for signed numbers.
         s.readDatabaseName(44, 1, int64_t{int32Max} + 7, ignored);
     },
     "RN",
     {n(44), n(1), n(2147483654)}},
    {"name_64_bit",
     "",
     [](Builder& s) {
         ulvo_string ignored;
         // The first two numbers stand at 32-bit ends and the last at a 64-bit end, matching the
         // widths the parser allows for the three fields of RN.
         s.readDatabaseName(int32Min, int32Max, int64Min, ignored);
     },
     "RN",
     {n(int32Min), n(int32Max), n(int64Min)}},
    {"look_up",
     "",
     [](Builder& s) { s.lookupDevice("CTA SDI Router", nullptr); },
     "SD",
     {q("CTA SDI Router")}},
    {"look_up_quote",
     "",
     [](Builder& s) { s.lookupDevice("O'Brien " + long255, nullptr); },
     "SD",
     {q("O`Brien " + long255)}},
    {"controls", "", [](Builder& s) { s.findControls("1", "alm_"); }, "XI", {q("1"), q("alm_")}},
};

// Hands one row to the TEST_P below. The plain TESTs that share its name do not use this class and
// have no parameter.
class CommandRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Builds the command with the framework, catches its text in the host and reads it back with the
// parser, so the two sides are checked against each other and both against the fields written in
// the table.
TEST_P(CommandRoundTrip, ParsesBackToTheFieldsItWasBuiltFrom) {
    const RoundTrip& test = GetParam();
    // Declared outside the block so that it outlives the script, whose destructor still sends a
    // command to it.
    CapturingHost host;
    {
        // The block ends the script's life before the checks; without it the closing "AS" would
        // not have been sent when the commands are counted.
        Builder script(&host, test.scriptPath);
        test.build(script);
    }
    // The command, then the closing "AS" of the script's destructor.
    ASSERT_EQ(host.commands.size(), 2u);
    EXPECT_EQ(host.commands[1], "AS");
    // The "AS" goes through the parser too. A text that fails stops the test here, so the result
    // for the first command can be dereferenced below without another check.
    for (const std::string& text : host.commands) {
        std::string problem;
        const auto command = parseCommand(text, problem);
        ASSERT_TRUE(command) << text << ": " << problem;
    }
    std::string problem;
    const auto command = parseCommand(host.commands[0], problem);
    EXPECT_EQ(command->word, test.word);
    // The parsed fields are copied into the table's own type, since Field has the comparison and
    // the printing that the check needs.
    std::vector<Field> fields;
    for (const CommandField& field : command->fields)
        fields.push_back({std::string(field.text), field.quoted});
    // Number, order, text and quoting of the fields are all settled in this one comparison.
    EXPECT_EQ(fields, test.fields) << host.commands[0];
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CommandRoundTrip, ::testing::ValuesIn(roundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// Ties the table of cases to hostCommandForms: a word added there without a row in roundTrips
// fails here.
TEST(CommandRoundTrip, CoversEveryCommandOfTheTable) {
    // "AS" is put in by hand because no row builds it; it is checked as the second command of each
    // round trip.
    std::set<std::string> built{"AS"};
    for (const RoundTrip& test : roundTrips) built.insert(test.word);
    for (const HostCommandForm& form : hostCommandForms)
        EXPECT_TRUE(built.count(std::string(form.word))) << form.word << " has no round trip";
}

// A number field beyond 32 bits reaches the host's handlers at the nearest
// end of the 32-bit range: no index of a studio lies beyond it.
TEST(CommandRoundTrip, WideIndexesReachTheHostAtTheEndOfTheRange) {
    // number() counts fields from zero after the word, so number(0) would be the device 43. The
    // first index is already the 32-bit maximum and stays, while 2147483654 lies 7 above it and is
    // brought down to it.
    std::string problem;
    const auto watch = parseCommand("RR 43 2147483647 2147483654", problem);
    ASSERT_TRUE(watch) << problem;
    EXPECT_EQ(watch->number(1), int32Max);
    EXPECT_EQ(watch->number(2), int32Max);
    // -2147483652 lies 4 below the 32-bit minimum and is raised to it. The -5 shows that a
    // negative number within the range is left alone.
    const auto poll = parseCommand("RP 43 -2147483652 -5", problem);
    ASSERT_TRUE(poll) << problem;
    EXPECT_EQ(poll->number(1), int32Min);
    EXPECT_EQ(poll->number(2), -5);
}

// Each text the host takes beside its near miss, which it must refuse, with
// what it says is wrong.
struct NearMiss {
    // The well-formed twin, which shows that the form itself is taken and the refusal comes from
    // the difference in the other text.
    const char* accepted;
    const char* refused;
    // A part of the message is enough; it is looked for as a substring.
    const char* problem;
};

// The refused text tells the rows apart, as several of them share the same accepted one.
void PrintTo(const NearMiss& test, std::ostream* out) { *out << test.refused; }

class CommandNearMiss : public ::testing::TestWithParam<NearMiss> {};

TEST_P(CommandNearMiss, IsRefusedWhereItsTwinIsTaken) {
    std::string problem;
    EXPECT_TRUE(parseCommand(GetParam().accepted, problem)) << GetParam().accepted << ": " << problem;
    // Emptied so that the message checked below can only come from the second parse.
    problem.clear();
    EXPECT_FALSE(parseCommand(GetParam().refused, problem)) << GetParam().refused;
    EXPECT_THAT(problem, HasSubstr(GetParam().problem));
}

// Messages count fields from one, unlike number() and text(), which count from zero. Width depends
// on the field: in RR the device must fit 32 bits while first and last may use 64, so 2147483654
// passes as last but 2147483648 is refused as device. Numbers have one spelling only, hence the
// refusal of 0500, -0 and +2.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandNearMiss,
    ::testing::Values(
        NearMiss{"ET 2 500", "ET 2 0500", "field 2 should be a decimal number of 32 bits"},
        NearMiss{"ET 0", "ET -0", "field 1 should be a decimal number of 32 bits"},
        NearMiss{"ET 2", "ET +2", "field 1 should be a decimal number"},
        NearMiss{"ET 2", "ET 2x", "field 1 should be a decimal number"},
        NearMiss{"ET 2147483647", "ET 2147483648", "field 1 should be a decimal number of 32 bits"},
        NearMiss{"ET -2147483648", "ET -2147483649", "field 1 should be a decimal number of 32 bits"},
        NearMiss{"ET 2", "ET '2'", "field 1 should be a decimal number"},
        NearMiss{"RR 43 2147483647 2147483654", "RR 2147483648 1 2",
                 "field 1 should be a decimal number of 32 bits"},
        NearMiss{"RR 3 1 9223372036854775807", "RR 3 1 9223372036854775808",
                 "field 3 should be a decimal number of 64 bits"},
        NearMiss{"RN 1 0 -9223372036854775808", "RN 1 -2147483649 0",
                 "field 2 should be a decimal number of 32 bits"},
        NearMiss{"RN 1 0 2147483654", "RN 1 0 -9223372036854775809",
                 "field 3 should be a decimal number of 64 bits"},
        NearMiss{"RR 3 1 64 'ADD'", "RR 3 1 64 'add'", "can only be 'ADD'"},
        NearMiss{"RR 3 1 64 'ADD'", "RR 3 1 64 ADD", "field 4 should be a quoted text"},
        NearMiss{"RR 3 1 64", "RR 3 1", "expected RR device first last ['ADD'], found 2 fields"},
        NearMiss{"RC 12 5 7 ',' 0", "RC 12 5 7 '' 0", "the level list, starts with a comma"},
        NearMiss{"RC 12 5 7 ',1' 1", "RC 12 5 7 ',1' '1'", "field 5 should be a decimal number"},
        NearMiss{"RC 12 5 7 ',1' 1", "RC 12 5 7 ',1' 2", "field 5 of RC is 0 or 1"},
        NearMiss{"RC 12 5 7 ',1' 1", "RC 12 5 7 ',1' 1 0", "found more than 5 fields"},
        NearMiss{"RC 12 5 7 ',1' 1", "RC 12 5 7 ,1 1", "field 4 should be a quoted text"},
        NearMiss{"PS '1' 'a'", "PS '1' a", "field 2 should be a quoted text"},
        NearMiss{"PS '1' 'a' 'b'", "PS '1' 'a' 'b' 'c'",
                 "expected PS 'panel' 'file' ['extra'], found 4 fields"},
        NearMiss{"TP 'a`b' '1' 'c'", "TP 'a'b' '1' 'c'", "a quoted field must end at a blank"},
        NearMiss{"TP '' '1' 'c'", "TP '' '1'",
                 "expected TP 'property=value' 'panel' 'control', found 2 fields"},
        NearMiss{"TP 'x' '1' 'c'", "TP 'x' '1' 'c", "unbalanced quote"},
        NearMiss{"SD 'x'", "SD  'x'", "single blanks"}, NearMiss{"SD 'x'", "SD 'x' ", "single blanks"},
        NearMiss{"XI '1' 'alm_'", "XI '1' 'alm_' ''", "expected XI 'panel' 'prefix', found 3 fields"},
        NearMiss{"CE '2' 'Take'", "ce '2' 'Take'", "unknown command word 'ce'"},
        NearMiss{"CD '2' 'Take'", "CX '2' 'Take'", "unknown command word 'CX'"},
        NearMiss{"PR '4'", "PR '4'x", "a quoted field must end at a blank"},
        NearMiss{"RU 3", "RU 3'", "unbalanced quote inside the field"},
        NearMiss{"AS", "AS ", "single blanks"}, NearMiss{"AS", "AS x", "expected AS, found 1 field"},
        NearMiss{"TG '1' 'c' 'value'", "TG", "expected TG 'panel' 'control' 'property', found 0 fields"}));

// The example studio with its line at the 32-bit end of the router: the
// script's registrations for the line reach past that end, and the host
// takes them as the well-formed commands they are.
TEST(CommandContract, TheExampleStudioWithItsLineAtTheEndOfTheRangeKeepsTheContract) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path studio = fs::temp_directory_path() / ("ulvo-line-studio-" + std::to_string(getpid()));
    // A folder left from an earlier process with the same id would make the copy fail, since
    // fs::copy reports an error for a file that already exists.
    fs::remove_all(studio);
    fs::copy(ULVO_EXAMPLE_STUDIO, studio, fs::copy_options::recursive);
    // The change is made in the copy, so the example studio that other tests read stays as it is.
    const fs::path names = studio / "STUDIO3" / "config" / "system" / "dev_042.ini";
    std::stringstream entries;
    entries << std::ifstream(names).rdbuf();
    std::string text = entries.str();
    // The newlines on both sides make this match the whole entry; a line such as 140=121,57 or
    // 40=121,570 is passed over.
    const auto line = text.find("\n40=121,57\n");
    ASSERT_NE(line, std::string::npos) << "the example studio's line entry has moved";
    // Only the first number of the entry changes, from 121 to 2147483647. The script's range for
    // the line ends 7 further on, at 2147483654, past what 32 bits hold.
    text.replace(line, std::string("\n40=121,57\n").size(), "\n40=2147483647,57\n");
    // The stream is a temporary, closed at the end of this statement, so the new text is in the
    // file before the host starts and reads it.
    std::ofstream(names, std::ios::trunc) << text;

    // The studio is the changed copy, while the scenario comes from the example folder. Standard
    // error joins standard output so that a violation reported on either is found in the text.
    const std::string command = std::string(ULVO_HOST_PROGRAM) + " run --library " + KAVRIN_LIBRARY +
                                " --studio " + studio.string() + " --panels " + ULVO_PANELS_FOLDER + " " +
                                ULVO_EXAMPLE_STUDIO + "/tour.scenario 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    // Reads until the host closes its end, so the host is not held up by a full pipe. The count
    // goes to append because fread puts no NUL after the bytes.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    // Waits for the command and returns a wait status, not an exit code, which is why the last
    // check takes it apart with WIFEXITED and WEXITSTATUS.
    const int status = pclose(pipe);
    fs::remove_all(studio);

    // Proves that the wide range was really sent; without this line the two checks below could
    // pass on a run that never reached it.
    EXPECT_THAT(output, HasSubstr("RR 43 2147483647 2147483654"));
    EXPECT_THAT(output, Not(HasSubstr("violation")));
    EXPECT_THAT(output, HasSubstr("1 scenario: 1 passed, 0 failed"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

}  // namespace
