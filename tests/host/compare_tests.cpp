// compare: two builds through the same sessions, where they part, and the
// shrunk scenario that tells them apart; its refusals of bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "run_host.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// This tail of options starts with a space, so it can be appended straight after a library path or
// another option. A test that appends more options after it must start those with a space too.
const std::string onFixtureStudio = std::string(" --studio ") + ULVO_TEST_STUDIO + " --system " +
                                    ULVO_TEST_SYSTEM + " --panels " + ULVO_FIXTURE_PANELS;
// Unlike the fixture tail, this one passes no --system.
const std::string onExampleStudio =
    std::string(" --studio ") + ULVO_EXAMPLE_STUDIO + " --panels " + ULVO_PANELS_FOLDER;

// library("good") gives ULVO_FIXTURE_FOLDER followed by /libfixture_good.so. The name must match a
// fixture built under that pattern, since nothing here checks that the file exists.
std::string library(const std::string& fixture) {
    return std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_" + fixture + ".so";
}

// A file that cannot be opened reads as an empty text, so a scenario that was never written shows
// up as a failed HasSubstr and not as an exception.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the test's own for the scenarios it writes, removed after.
class Compare : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same moment out of each other's folder.
    // Tests inside one process share the name, which works because each removes the folder before
    // the next creates it.
    Compare() : folder(fs::temp_directory_path() / ("ulvo-compare-" + std::to_string(getpid()))) {
        fs::create_directories(folder);
    }
    // This runs after a failed test as well, so the written scenarios are gone by then. That is
    // why the checks print the output of the run with <<.
    ~Compare() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(Compare, AScriptComparedWithItselfAgrees) {
    const CliRun kavrin = ulvoHost(std::string("compare ") + KAVRIN_LIBRARY + " " + KAVRIN_LIBRARY +
                                   onExampleStudio + " --seeds 3 --steps 300");
    EXPECT_EQ(kavrin.status, 0) << kavrin.output;
    // The text stops at the opening parenthesis and the next check resumes at the closing one,
    // which leaves what stands between them free to vary.
    EXPECT_THAT(kavrin.output, HasSubstr("3 seeds of 300 steps ("));
    EXPECT_THAT(kavrin.output, HasSubstr("): the builds agree"));
    const CliRun fixture =
        ulvoHost("compare " + library("good") + " " + library("good") + onFixtureStudio + " --steps 300");
    EXPECT_EQ(fixture.status, 0) << fixture.output;
}

// Builds that differ in what follows the press of Route: they part there,
// and the shrunk scenario passes against the first and fails against the second.
struct Differing {
    // The fixture name of build B. It is also the test's name within the suite, so it may hold
    // nothing but letters, digits and underscores.
    const char* second;
    // The start of the line marked "  > " for each side, which is where the two event lists stop
    // being equal.
    const char* shownA;
    const char* shownB;
    const char* failsB;  // what run of the scenario against B says
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const Differing& test, std::ostream* out) { *out << test.second; }

// The parameter comes from WithParamInterface and not TestWithParam, because Compare already
// derives from testing::Test and a second copy of that base would not do.
class EachDifference : public Compare, public ::testing::WithParamInterface<Differing> {};

TEST_P(EachDifference, IsFoundShownAndShrunkToAScenarioThatTellsThemApart) {
    const Differing& test = GetParam();
    const fs::path scenario = folder / "parts.scenario";
    // The seeded session must reach a press of Route within its 300 steps, or the builds would
    // agree. A change of seed, step count or fixture panels can therefore break this test without
    // any change in compare.
    const CliRun compared =
        ulvoHost("compare " + library("good") + " " + library(test.second) + onFixtureStudio +
                 " --seed 2 --steps 300 --shrink-to " + scenario.string());
    // Status 1 means that a difference was found, 0 that the builds agree and 2 that the input was
    // refused. The test ends here on anything but 1, since there would be no scenario to read.
    ASSERT_EQ(compared.status, 1) << compared.output;
    EXPECT_THAT(compared.output, HasSubstr("the builds part at step "));
    EXPECT_THAT(compared.output, HasSubstr("(press 1 Route)\n"));
    EXPECT_THAT(compared.output, HasSubstr("  > " + std::string(test.shownA)));
    EXPECT_THAT(compared.output, HasSubstr("  > " + std::string(test.shownB)));
    EXPECT_THAT(compared.output, HasSubstr(", finished: " + scenario.string()));
    const std::string text = read(scenario);
    // The shrunk scenario states what build A did. With routes_other_source, A sends RC 12 3 2 and
    // B sends RC 12 4 2, so the same expect line passes for A and fails for B. The expect-none
    // after it rules out any further command.
    EXPECT_THAT(text,
                HasSubstr("# the builds part here\npress 1 Route\nexpect RC 12 3 2 ',' 0\nexpect-none\n"));

    // Both runs take the same scenario and studio and differ in --library alone, so a different
    // status can come from nothing but the build.
    const CliRun a =
        ulvoHost("run --quiet --library " + library("good") + onFixtureStudio + " " + scenario.string());
    EXPECT_EQ(a.status, 0) << a.output;
    const CliRun b =
        ulvoHost("run --quiet --library " + library(test.second) + onFixtureStudio + " " + scenario.string());
    EXPECT_EQ(b.status, 1) << b.output;
    EXPECT_THAT(b.output, HasSubstr(test.failsB));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EachDifference,
                         ::testing::Values(Differing{"routes_other_source", "command \"RC 12 3 2 ',' 0\"",
                                                     "command \"RC 12 4 2 ',' 0\"", "> RC 12 4 2 ',' 0"},
                                           // The press's first event on A's side; B has none, having crashed.
                                           Differing{"crashes", "note \"press 1 Route\"",
                                                     "end: the script crashed: Segmentation fault",
                                                     "the script crashed"}),
                         [](const auto& info) { return std::string(info.param.second); });

TEST_F(Compare, AScenarioStandsInForTheSeededSession) {
    const fs::path quiet = folder / "quiet.scenario", routing = folder / "routing.scenario";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the host process opens it. A named stream would need an explicit close.
    std::ofstream(quiet) << "load\npress 1 Go\nadvance 200ms\nexpect-none\n";
    std::ofstream(routing) << "load\npress 1 Go\npress 1 Route\n";
    const std::string both =
        "compare " + library("good") + " " + library("routes_other_source") + onFixtureStudio;
    // The quiet scenario never presses Route, the one action after which these two builds differ,
    // so they agree although they are different libraries.
    const CliRun same = ulvoHost(both + " --scenario " + quiet.string());
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_THAT(same.output, HasSubstr("the builds agree"));
    const CliRun differs = ulvoHost(both + " --no-shrink --scenario " + routing.string());
    EXPECT_EQ(differs.status, 1) << differs.output;
    // Steps count from 0 and the load is one of them: load is 0, press 1 Go is 1 and press 1 Route
    // is 2.
    EXPECT_THAT(differs.output, HasSubstr("part at step 2 (press 1 Route)"));
    EXPECT_THAT(differs.output, Not(HasSubstr("shrunk")));
    // A recording's messages, the studio answering for the field.
    const fs::path recorded = folder / "quiet.recording";
    std::ofstream(recorded)
        << "load\nreply \"SD 'CTA SDI Router'\" \"12\"\ndeliver hostvalue\ndeliver tick 1\ndestroy\n";
    const CliRun replayed = ulvoHost(both + " --recording " + recorded.string());
    EXPECT_EQ(replayed.status, 0) << replayed.output;
    // The file has five lines and the run reports 4 steps, so the two counts must not be taken for
    // each other when lines are added.
    EXPECT_THAT(replayed.output, HasSubstr("(4 steps, "));
}

// Bad input: a clear message, status 2, no child left running, no folder left behind.
struct BadCompare {
    const char* name;
    // The word FOLDER stands for the test's folder. The cases are built before there is a fixture
    // object, so the path is put in when the test runs.
    std::string arguments;
    const char* says;
};

void PrintTo(const BadCompare& test, std::ostream* out) { *out << test.name; }

class CompareRefusal : public Compare, public ::testing::WithParamInterface<BadCompare> {};

TEST_P(CompareRefusal, IsRefusedWithNothingLeftBehind) {
    const BadCompare& test = GetParam();
    std::ofstream(folder / "wrong.scenario") << "load\npress 1\n";
    std::ofstream(folder / "wrong.recording") << "load\ndeliver tick many\n";
    // Puts the folder in for each FOLDER, 6 being the length of that word. The search starts over
    // from the beginning after each replacement, so the folder's path must not contain the word
    // itself.
    const auto placed = [&](std::string text) {
        for (std::size_t at; (at = text.find("FOLDER")) != std::string::npos;)
            text.replace(at, 6, folder.string());
        return text;
    };
    // Every run names the test's folder, so that a process it left would be found by it.
    // A temporary folder of the run's own, which it must leave as it found it.
    fs::create_directories(folder / "tmp");
    // Every case also asks for a shrunk scenario, which a refused run must not write. The last
    // argument goes in front of the command and sets TMPDIR for that run alone.
    const CliRun run =
        ulvoHost(placed(test.arguments + " --shrink-to FOLDER/never.scenario") + onFixtureStudio, "",
                 "TMPDIR='" + (folder / "tmp").string() + "' ");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr(placed(test.says)));
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    EXPECT_FALSE(fs::exists(folder / "never.scenario"));
    // "[/]" so that the pattern does not find the shell that runs pgrep.
    const CliRun left =
        ulvoHost("", "", "pgrep -f '[/]" + folder.string().substr(1) + "/' ; echo none; true #");
    // pgrep prints a process id for each match ahead of the echo, so "none" alone means no match.
    // substr(1) drops the leading slash that "[/]" replaces, and the closing "true #" sets the
    // status to success and turns whatever follows on the command line into a shell comment.
    EXPECT_EQ(left.output, "none\n");
}

// Each case breaks one thing and keeps the rest valid, so the message can be traced to it. The
// last one names two malformed files, yet the message it expects is about the two options
// excluding each other.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CompareRefusal,
    ::testing::Values(
        BadCompare{"second_does_not_load", "compare " + library("good") + " FOLDER/missing.so",
                   "FOLDER/missing.so"},
        BadCompare{"first_has_no_entry_point", "compare " + library("no_entry_point") + " " + library("good"),
                   "the library has no entry point load_ulvo_client_script"},
        BadCompare{"one_library", "compare " + library("good"), "LIB_B is required"},
        BadCompare{"no_seeds", "compare " + library("good") + " " + library("good") + " --seeds 0",
                   "expected a whole number from 1"},
        BadCompare{"scenario_with_errors",
                   "compare " + library("good") + " " + library("good") + " --scenario FOLDER/wrong.scenario",
                   "wrong.scenario:2: too few words; expected press PANEL CONTROL"},
        BadCompare{
            "recording_with_errors",
            "compare " + library("good") + " " + library("good") + " --recording FOLDER/wrong.recording",
            "wrong.recording:2: expected a timer id, found 'many'"},
        BadCompare{"scenario_and_recording",
                   "compare " + library("good") + " " + library("good") +
                       " --scenario FOLDER/wrong.scenario --recording FOLDER/wrong.recording",
                   "excludes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
