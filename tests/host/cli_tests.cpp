// The ulvo-host command line: exit status and output of each command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

using ::testing::HasSubstr;

namespace {

struct CliRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

CliRun ulvoHost(const std::string& arguments, const std::string& input = "") {
    std::string command = std::string(ULVO_HOST_PROGRAM) + " " + arguments + " 2>&1";
    if (!input.empty()) command = "printf '" + input + "' | " + command;
    CliRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string kavrin = std::string("--library ") + KAVRIN_LIBRARY + " --studio " + ULVO_TEST_STUDIO;
const std::string cli = std::string(ULVO_TEST_SOURCES) + "/cli/";

struct CliCase {
    const char* name;
    std::string arguments;
    int status;
    std::string output;
};

void PrintTo(const CliCase& test, std::ostream* out) { *out << test.name; }

class Cli : public ::testing::TestWithParam<CliCase> {};

TEST_P(Cli, ExitsWithItsStatusAndSaysWhy) {
    const CliRun run = ulvoHost(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    EXPECT_THAT(run.output, HasSubstr(GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Cli,
    ::testing::Values(
        CliCase{"passing", "run --quiet " + kavrin + " " + ULVO_TEST_SOURCES + "/scenarios/parent.scenario",
                0, "1 scenario: 1 passed, 0 failed"},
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
                ULVO_TEST_STUDIO + " --panels " + ULVO_FIXTURE_PANELS + " " + cli + "fixture_crash.scenario",
            1,
            "the script crashed: Segmentation fault (signal 11) during " + cli + "fixture_crash.scenario:3"},
        CliCase{"unknown_option", "run --fast x.scenario", 2, "unknown option --fast"},
        CliCase{"unknown_command", "play x.scenario", 2, "unknown command 'play'"},
        CliCase{"no_command", "", 2, "expected a command"},
        CliCase{"help", "help", 0, "ulvo-host validate LIBRARY"},
        CliCase{"help_steps", "help steps", 0, "expect-some COMMAND"},
        CliCase{"bad_studio", "run --studio /nonexistent " + cli + "impossible_step.scenario", 2,
                "/nonexistent: expected a studio folder"},
        CliCase{"validate",
                std::string("validate ") + KAVRIN_LIBRARY + " --steps 2000 --studio " + ULVO_TEST_STUDIO, 0,
                "no violation"},
        CliCase{"validate_wrong_script",
                std::string("validate ") + ULVO_FIXTURE_FOLDER + "/libfixture_forgets_release.so --panels " +
                    ULVO_FIXTURE_PANELS + " --studio " + ULVO_TEST_STUDIO,
                1, "was not handed back (type 5) before the entry point returned"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliRun, ShowsTheScriptsDebuggerOutputWithItsMessage) {
    const CliRun run = ulvoHost(std::string("run --library ") + ULVO_FIXTURE_FOLDER +
                                "/libfixture_good.so --studio " + ULVO_TEST_STUDIO + " --panels " +
                                ULVO_FIXTURE_PANELS + " " + cli + "fixture_debug.scenario");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("  >> button panel 1 control Go event button=released   [0.000s]\n"
                                      "  << TP 'text=going' '1' 'Display'\n"
                                      "  << ET 1 100\n"
                                      "  debug: Go pressed\n"));
}

TEST(CliShow, PicturesAPanelAfterAStep) {
    const CliRun run =
        ulvoHost("show " + kavrin + " --after 18 " + ULVO_TEST_SOURCES + "/scenarios/video_xy.scenario 3");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("+== panel 3  CTA video X-Y  (VideoXY.ulvo_ui)  shown"));
    EXPECT_THAT(run.output, HasSubstr("Destination     : 5"));
    EXPECT_THAT(run.output, HasSubstr("Current name    : Camera 12"));
    EXPECT_THAT(run.output, HasSubstr("New name        : Camera 7"));
    EXPECT_THAT(run.output, HasSubstr("[ TAKE ]  enabled  (low)"));
    EXPECT_THAT(run.output, HasSubstr(">5   Monitor 5"));
}

TEST(CliJson, PrintsOneObjectAnEvent) {
    const CliRun run =
        ulvoHost("run --json " + kavrin + " " + ULVO_TEST_SOURCES + "/scenarios/parent.scenario");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(
        run.output,
        HasSubstr("{\"event\":\"command\",\"time\":0,\"where\":\"" + std::string(ULVO_TEST_SOURCES) +
                  "/scenarios/parent.scenario:3\",\"text\":\"SD 'CTA ULVO Packager'\",\"reply\":\"11\"}"));
    EXPECT_THAT(run.output, HasSubstr("\"event\":\"message\""));
}

TEST(CliShell, RunsTypedStepsAndHelps) {
    const CliRun run = ulvoHost(
        "shell " + kavrin, "load\\npress 50 Pnl_3\\nexpect-shown 3 50\\nhelp\\nprss 1\\nhistory\\nquit\\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("<< PS '3' 'VideoXY.ulvo_ui'"));
    EXPECT_THAT(run.output, HasSubstr("routes DEVICE"));
    EXPECT_THAT(run.output, HasSubstr("shell:5: unknown step 'prss'"));
    EXPECT_THAT(run.output, HasSubstr("  2  press 50 Pnl_3"));
    EXPECT_THAT(run.output, HasSubstr("<< AS"));
}

}  // namespace
