// The ulvo-host command line: exit status and output of each command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run_host.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The host's test studio: the TEST system of the scenario suite's tree.
const std::string testStudio = std::string(ULVO_TEST_STUDIO) + " --system " + ULVO_TEST_SYSTEM;
// Options shared by the tests that need a working script. The --studio value must come straight
// before testStudio's text, because testStudio starts with the folder and brings its own --system
// option along. The string starts and ends without a space, so a caller adds one on each side.
const std::string kavrin = std::string("--library ") + KAVRIN_LIBRARY + " --studio " + testStudio +
                           " --panels " + ULVO_PANELS_FOLDER;
// Ends in a slash, so a scenario's file name is appended directly. Expected outputs are built from
// the same string, since the host names a scenario by the path it was given.
const std::string cli = std::string(ULVO_TEST_SOURCES) + "/cli/";

// One command line and what must come of it. The name becomes the end of the test's name, so it
// may hold only letters, digits and underscores and must be unique within its suite. The status is
// compared exactly, while output is only a piece that must occur somewhere in what the host
// printed.
struct CliCase {
    const char* name;
    std::string arguments;
    int status;
    std::string output;
};

// GoogleTest finds this by argument type and prints the case's name in its messages, in place of a
// dump of the struct.
void PrintTo(const CliCase& test, std::ostream* out) { *out << test.name; }

// Holds no state: each case is a host run of its own, so cases can run in any order. The Commands
// and Usage suites below both feed this one test body.
class Cli : public ::testing::TestWithParam<CliCase> {};

TEST_P(Cli, ExitsWithItsStatusAndSaysWhy) {
    // The arguments travel as one string, so a value that is empty or has spaces must carry its
    // own quotes, as --listen '' does.
    const CliRun run = ulvoHost(GetParam().arguments);
    // The whole output goes into the failure message, as the status alone would not tell which
    // error the host met.
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    // A plain substring match, with newlines included: an expected text of several lines must
    // occur with exactly those line breaks. Error messages, reports and help are all looked for in
    // this one string.
    EXPECT_THAT(run.output, HasSubstr(GetParam().output));
}

// Statuses in this table follow one pattern: 0 when the command did its work, 1 when the script is
// at fault (a failed expectation, a crash, a violation), 2 when the input or the command line
// cannot be used. An impossible step is therefore 2, not 1. A case such as
// serve_answer_limit_too_long can name a library that does not exist, because the option's value
// is what the error must be about.
INSTANTIATE_TEST_SUITE_P(
    Commands, Cli,
    ::testing::Values(
        CliCase{"passing", "run --quiet " + kavrin + " " + cli + "parent.scenario", 0,
                "1 scenario: 1 passed, 0 failed"},
        CliCase{"failing_expectation", "run --quiet " + kavrin + " " + cli + "wrong_expectation.scenario", 1,
                "wrong_expectation.scenario:7: expected command not sent next\n"
                "  expected next: TP 'text=Monitor 6' '3' 'DestName'\n"
                "  actual:        TP 'text=Monitor 5' '3' 'DestName'"},
        CliCase{"impossible_step", "run --quiet " + kavrin + " " + cli + "impossible_step.scenario", 2,
                "impossible_step.scenario:4: step failed: item 20 is not on the page SourceBtn shows (page 1 "
                "of 2)"},
        CliCase{"missing_scenario", "run " + kavrin + " /nonexistent.scenario", 2,
                "/nonexistent.scenario: cannot read this scenario"},
        CliCase{"missing_library",
                "run --library /nonexistent/libscript.so " + cli + "impossible_step.scenario", 2,
                "cannot load this script library"},
        CliCase{"no_entry_point",
                std::string("run --library ") + ULVO_FIXTURE_FOLDER + "/libfixture_no_entry_point.so " + cli +
                    "impossible_step.scenario",
                2, "the library has no entry point load_ulvo_client_script"},
        CliCase{
            "crash",
            std::string("run --library ") + ULVO_FIXTURE_FOLDER + "/libfixture_crashes.so --studio " +
                testStudio + " --panels " + ULVO_FIXTURE_PANELS + " " + cli + "fixture_crash.scenario",
            1,
            "the script crashed: Segmentation fault (signal 11) during " + cli + "fixture_crash.scenario:3"},
        CliCase{"unknown_option", "run --fast x.scenario", 2, "not expected: --fast"},
        CliCase{"unknown_command", "play x.scenario", 2, "unknown command 'play'"},
        CliCase{"no_command", "", 2, "expected a command"}, CliCase{"help", "help", 0, "--steps N"},
        CliCase{"version", "--version", 0, std::string("ulvo-host ") + ULVO_VERSION + "\n"},
        CliCase{"version_in_help", "help", 0, "--version"},
        CliCase{"help_steps", "help steps", 0, "expect-some COMMAND"},
        CliCase{"help_serve", "serve --help", 0, "exit status: 0 when stopped by Ctrl-C or SIGTERM"},
        CliCase{"help_serve_topic", "help serve", 0,
                "1 when\nthe server kept crashing and gave up or was ended"},
        CliCase{"help_serve_answer_limit", "help serve", 0, "--answer-limit S"},
        CliCase{"serve_answer_limit_too_long", "serve --answer-limit 3601 x.so", 2, "--answer-limit"},
        CliCase{"bad_studio", "run --studio /nonexistent " + cli + "impossible_step.scenario", 2,
                "/nonexistent: expected a studio folder"},
        CliCase{"validate",
                std::string("validate ") + KAVRIN_LIBRARY + " --steps 2000 --studio " + testStudio +
                    " --panels " + ULVO_PANELS_FOLDER,
                0, "no violation"},
        CliCase{"validate_wrong_script",
                std::string("validate ") + ULVO_FIXTURE_FOLDER + "/libfixture_forgets_release.so --panels " +
                    ULVO_FIXTURE_PANELS + " --studio " + testStudio + " --no-shrink",
                1, "was not handed back (type 5) before the entry point returned"}),
    [](const auto& info) { return std::string(info.param.name); });

// Words the command line must refuse before any command runs (status 2, with
// what was expected), beside the nearest ones it takes.
INSTANTIATE_TEST_SUITE_P(
    Usage, Cli,
    ::testing::Values(
        CliCase{"after_beyond_32_bits", "show --after 4294967298 x.scenario", 2,
                "--after: expected a whole number from 1 to 2147483647, found '4294967298'"},
        CliCase{"after_zero", "show --after 0 x.scenario", 2, "found '0'"},
        CliCase{"after_at_its_bound", "show " + kavrin + " --after 2147483647 " + cli + "parent.scenario", 0,
                "+== panel"},
        CliCase{"seed_negative", "validate --seed -1 lib.so", 2,
                "--seed: expected a whole number from 0 to 18446744073709551615, found '-1'"},
        CliCase{"steps_beyond_64_bits", "validate --steps 18446744073709551616 lib.so", 2,
                "found '18446744073709551616'"},
        CliCase{"steps_in_hex", "validate --steps 0x10 lib.so", 2, "found '0x10'"},
        CliCase{"seed_at_its_bound",
                std::string("validate ") + KAVRIN_LIBRARY +
                    " --seed 18446744073709551615 --steps 10 --studio " + testStudio + " --panels " +
                    ULVO_PANELS_FOLDER,
                0, "seed 18446744073709551615, 10 steps"},
        CliCase{"steps_with_a_leading_zero_are_decimal",
                std::string("validate ") + KAVRIN_LIBRARY + " --steps 010 --studio " + testStudio +
                    " --panels " + ULVO_PANELS_FOLDER,
                0, "seed 1, 10 steps"},
        CliCase{"time_limit_a_word", "run --time-limit soon x.scenario", 2,
                "--time-limit: expected a whole number"},
        CliCase{"port_beyond_range", "serve --port 65536 lib.so", 2,
                "--port: expected a whole number from 0 to 65535, found '65536'"},
        CliCase{"listen_empty", "serve --listen '' lib.so", 2, "--listen"},
        CliCase{"option_given_twice_takes_the_last",
                std::string("validate ") + KAVRIN_LIBRARY + " --steps 5 --steps 7 --studio " + testStudio +
                    " --panels " + ULVO_PANELS_FOLDER,
                0, "seed 1, 7 steps"},
        CliCase{"option_without_value", "run --studio", 2, "--studio"},
        CliCase{"run_without_scenario", "run --quiet", 2, "SCENARIO is required"},
        CliCase{"validate_two_libraries", "validate a.so b.so", 2, "not expected: b.so"},
        CliCase{"serve_without_library", "serve --paused", 2, "LIBRARY is required"},
        CliCase{"help_unknown_topic", "help nothing", 2, "no help on 'nothing'"},
        CliCase{"help_on_a_command", "help validate", 0, "Usage: ulvo-host validate [OPTIONS] [LIBRARY]"},
        CliCase{"validate_list", "validate --list", 0,
                "no-timer-left           no timer is left running when the script is destroyed\n"},
        CliCase{"validate_without_library", "validate --seed 2", 2,
                "expected the script library to validate"},
        CliCase{"validate_unknown_rule", "validate --rule no-timers lib.so", 2,
                "--rule: unknown rule 'no-timers'; ulvo-host validate --list lists them"},
        CliCase{"validate_rule_without_name", "validate lib.so --rule", 2, "--rule"},
        CliCase{"command_help", "run --help", 0, "Usage: ulvo-host run [OPTIONS] SCENARIO..."},
        CliCase{"usage_error_points_to_help", "show --after x x.scenario", 2, "try: ulvo-host help show"}),
    [](const auto& info) { return std::string(info.param.name); });

// The "reproduce with" line, run as it is printed, gives the same report.
TEST(CliValidate, ThePrintedLineReproducesTheRun) {
    // Named by its full path in the arguments, so the reproduced run can find the same file.
    const std::string messages = testing::TempDir() + "ulvo-cli-parent-messages";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the host reads it.
    std::ofstream(messages) << "_events\nsecret=from the file\n";
    const std::string fixtures = ULVO_FIXTURE_FOLDER;
    // Two kinds of failing run. The first carries many options, among them a repeated --rule and a
    // script path with a space: if the printed line lost the quotes around 'a path', the second
    // run would see two words. The second run is a script that crashes, whose report must be just
    // as repeatable.
    const std::string runs[] = {
        "validate " + fixtures + "/libfixture_secret_command.so --studio " + testStudio + " --system TEST" +
            " --panels " + ULVO_FIXTURE_PANELS + " --script-path 'a path' --seed 5 --steps 40" +
            " --rule well-formed-command --rule close-once --parent-messages " + messages + " --no-shrink",
        "validate " + fixtures + "/libfixture_crashes.so --studio " + testStudio + " --panels " +
            ULVO_FIXTURE_PANELS + " --seed 8 --steps 300 --no-shrink",
    };
    for (const auto& arguments : runs) {
        // Names the arguments in any failure below, since both runs pass through the same checks.
        SCOPED_TRACE(arguments);
        const CliRun first = ulvoHost(arguments);
        EXPECT_EQ(first.status, 1) << first.output;
        // Includes the program's name and the space after it, because ulvoHost is given only the
        // arguments.
        const std::string prefix = "reproduce with: ulvo-host ";
        const auto at = first.output.find(prefix);
        // Must stop the test here: adding the prefix's length to npos would wrap around to a small
        // offset, and an unrelated piece of the output would be run as arguments.
        ASSERT_NE(at, std::string::npos) << first.output;
        const auto end = first.output.find('\n', at);
        // Cuts out the text between the prefix and the line's end. The prefix is 26 characters
        // long, so with at = 100 and end = 180 the cut starts at 126 and takes 180 - 100 - 26 = 54
        // characters.
        const CliRun again = ulvoHost(first.output.substr(at + prefix.size(), end - at - prefix.size()));
        EXPECT_EQ(again.status, first.status);
        // The whole output is compared, the "reproduce with" line included, so the second run must
        // print the same line again. Anything that varies from run to run, such as a clock time or
        // a process id, would break this if it entered the report.
        EXPECT_EQ(again.output, first.output);
    }
    // Only after the loop, as the reproduced run reads the file too.
    std::remove(messages.c_str());
}

TEST(CliValidate, StudioWarningsComeOnceBeforeTheReport) {
    const std::string root = testing::TempDir() + "ulvo-cli-studio";
    // The folders must exist first: an ofstream does not create them and would fail without a
    // word. S is the only system in this tree, and the command below names none.
    std::filesystem::create_directories(root + "/S/config/system");
    std::ofstream(root + "/S/config/system/dev_012.ini")
        << "[Device]\nName=CTA SDI Router\nRouter=yes\n[Database]\nDatabaseSize_1=\"4\"\nDatabaseSize_1=9\n";
    const CliRun run =
        ulvoHost(std::string("validate ") + ULVO_FIXTURE_FOLDER + "/libfixture_good.so --studio " + root +
                 " --panels " + ULVO_FIXTURE_PANELS + " --steps 20");
    // Warnings about the studio leave the status at 0.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output,
                HasSubstr("warning: " + root +
                          "/S/config/system/dev_012.ini:6: DatabaseSize_1 again in [Database] (first at "
                          "line 5): the script reads the first, so this one is ignored\n"));
    // The first entry gets a warning of its own, for its quotes. Only the start of that message is
    // fixed here.
    EXPECT_THAT(run.output,
                HasSubstr("warning: " + root +
                          "/S/config/system/dev_012.ini:5: DatabaseSize_1 is a number in quotes"));
    std::filesystem::remove_all(root);
}

TEST(CliRun, ShowsTheScriptsDebuggerOutputWithItsMessage) {
    const CliRun run =
        ulvoHost(std::string("run --library ") + ULVO_FIXTURE_FOLDER + "/libfixture_good.so --studio " +
                 testStudio + " --panels " + ULVO_FIXTURE_PANELS + " " + cli + "fixture_debug.scenario");
    EXPECT_EQ(run.status, 0) << run.output;
    // One unbroken piece, so order matters: the message in (>>), the commands it caused (<<), then
    // the debugger text, with no other line between them.
    EXPECT_THAT(run.output, HasSubstr("  >> button panel 1 control Go event button=released   [0.000s]\n"
                                      "  << TP 'text=going' '1' 'Display'\n"
                                      "  << ET 1 100\n"
                                      "  debug: Go pressed\n"));
}

// A step's text with a newline in it (here from the scenario's file name)
// is escaped in the crash report as in the trace: nothing after it can pose
// as a line of the host's own.
TEST(CliRun, CrashReportEscapesTheStepText) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("ulvo_cli_crash_report_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The part after the newline is worded like a line of the host's own, so an unescaped name
    // would show up as a false success message.
    const std::string name = "fixture\nulvo-host: all scenarios passed.scenario";
    // Overwriting lets the copy succeed when an earlier run left the file behind.
    std::filesystem::copy_file(cli + "fixture_crash.scenario", folder / name,
                               std::filesystem::copy_options::overwrite_existing);
    // Here the newline is two characters, a backslash and an n, as the report must show it. The 3
    // is the scenario line whose step crashes.
    const std::string escaped = "fixture\\nulvo-host: all scenarios passed.scenario:3";
    // Both commands run the scenario and can report the crash, so both must escape the name.
    for (const char* command : {"run", "show"}) {
        // Single quotes keep the path, with its spaces and its real newline, one argument.
        const CliRun run = ulvoHost(std::string(command) + " --library " + ULVO_FIXTURE_FOLDER +
                                    "/libfixture_crashes.so --studio " + testStudio + " --panels " +
                                    ULVO_FIXTURE_PANELS + " '" + (folder / name).string() + "'");
        EXPECT_EQ(run.status, 1) << command << ": " << run.output;
        EXPECT_THAT(run.output, HasSubstr("the script crashed: Segmentation fault (signal 11) during " +
                                          folder.string() + "/" + escaped))
            << command;
        // The leading newline is what counts: the words themselves do occur in the escaped name,
        // but must not begin a line.
        EXPECT_THAT(run.output, ::testing::Not(HasSubstr("\nulvo-host: all scenarios passed"))) << command;
    }
    std::filesystem::remove_all(folder);
}

TEST(CliRun, KeepsTheTraceWrittenBeforeTheScriptCrashed) {
    // The trace is held in memory the parent writes out when the child dies.
    const CliRun run =
        ulvoHost(std::string("run --library ") + ULVO_FIXTURE_FOLDER + "/libfixture_crashes.so --studio " +
                 testStudio + " --panels " + ULVO_FIXTURE_PANELS + " " + cli + "fixture_crash.scenario");
    EXPECT_EQ(run.status, 1) << run.output;
    const auto message = run.output.find("  >> button panel 1 control Route event button=released");
    const auto crash = run.output.find("the script crashed: Segmentation fault");
    ASSERT_NE(message, std::string::npos) << run.output;
    // Needed before the comparison: npos is the largest value of its type, so a missing crash line
    // would otherwise count as coming after the message.
    ASSERT_NE(crash, std::string::npos) << run.output;
    EXPECT_LT(message, crash);
    // The command was sent before the crash and must survive it as well.
    EXPECT_THAT(run.output, HasSubstr("  << PS '1' 'Fixture.ulvo_ui'"));
}

// An interrupt is the user's, not a fault of the script: the host ends by it
// (status 128 + 2 as the shell tells it), after the trace and where it stopped.
TEST(CliRun, AnInterruptedScriptLeavesItsTraceAndWhereItStopped) {
    // As Ctrl-C does: the signal to the whole process group, while the script hangs.
    const CliRun run =
        ulvoHost(std::string("run --library ") + ULVO_FIXTURE_FOLDER + "/libfixture_hangs.so --studio " +
                     testStudio + " --panels " + ULVO_FIXTURE_PANELS + " " + cli + "fixture_crash.scenario",
                 "", "timeout --preserve-status -s INT 1 ");
    // 130 is the host's own status. Without --preserve-status, timeout would give 124 for a
    // command it had to stop.
    EXPECT_EQ(run.status, 128 + 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr("  >> button panel 1 control Route event button=released"));
    EXPECT_THAT(run.output, HasSubstr("ulvo-host: ended by Interrupt (signal 2) during " + cli +
                                      "fixture_crash.scenario:3"));
    // The same kind of ending by a signal is told as a crash elsewhere, so the wording is checked
    // to be absent here.
    EXPECT_THAT(run.output, Not(HasSubstr("crashed")));
}

TEST(CliShow, PicturesAPanelAfterAStep) {
    // The 3 after the scenario picks the panel to picture, as the heading checked below shows.
    const CliRun run =
        ulvoHost("show " + kavrin + " --after 20 " + ULVO_SCENARIO_FOLDER + "/router_xy.scenario 3");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("+== panel 3  CTA video X-Y  (VideoXY.ulvo_ui)  shown"));
    EXPECT_THAT(run.output, HasSubstr("Destination     : 5"));
    EXPECT_THAT(run.output, HasSubstr("Current name    : Camera 12"));
    EXPECT_THAT(run.output, HasSubstr("New name        : Camera 7"));
    EXPECT_THAT(run.output, HasSubstr("[ TAKE ]  enabled  (low)"));
    // The marked row in the list has to agree with the destination shown above, 5.
    EXPECT_THAT(run.output, HasSubstr(">5   Monitor 5"));
}

TEST(CliJson, PrintsOneObjectAnEvent) {
    const CliRun run = ulvoHost("run --json " + kavrin + " " + cli + "parent.scenario");
    EXPECT_EQ(run.status, 0) << run.output;
    // Compared as text, so the order of the keys and the lack of spaces are part of what is
    // checked. The time is a bare number, and the place is the scenario's path and line, as in the
    // other reports.
    EXPECT_THAT(run.output,
                HasSubstr("{\"event\":\"command\",\"time\":0,\"where\":\"" + cli +
                          "parent.scenario:4\",\"text\":\"SD 'CTA ULVO Packager'\",\"reply\":\"11\"}"));
    EXPECT_THAT(run.output, HasSubstr("\"event\":\"message\""));
}

TEST(CliShell, RunsTypedStepsAndHelps) {
    const CliRun run = ulvoHost(
        "shell " + kavrin, "load\\npress 50 Pnl_3\\nexpect-shown 3 50\\nhelp\\nprss 1\\nhistory\\nquit\\n");
    // A mistyped step is reported but neither ends the session nor changes its status: history
    // still answers after it.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("<< PS '3' 'VideoXY.ulvo_ui'"));
    EXPECT_THAT(run.output, HasSubstr("routes DEVICE"));
    EXPECT_THAT(run.output, HasSubstr("shell:5: unknown step 'prss'"));
    // The history numbers the steps from 1, so the press typed after load is entry 2.
    EXPECT_THAT(run.output, HasSubstr("  2  press 50 Pnl_3"));
    EXPECT_THAT(run.output, HasSubstr("<< AS"));
}

}  // namespace
