// explore: every sequence of actions to a depth, the shortest that breaks a
// rule written as a scenario; its bounds, its shards, and its refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "run_host.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Starts with a space so that it can follow a library path directly. Options added after it need a
// leading space of their own.
const std::string onFixtureStudio = std::string(" --studio ") + ULVO_TEST_STUDIO + " --system " +
                                    ULVO_TEST_SYSTEM + " --panels " + ULVO_FIXTURE_PANELS;
// Has no --system, unlike the tail for the fixtures.
const std::string onExampleStudio =
    std::string(" --studio ") + ULVO_EXAMPLE_STUDIO + " --panels " + ULVO_PANELS_FOLDER;

// Takes the bare name of a fixture, such as deep_fault, and gives the path of
// libfixture_deep_fault.so in the fixture folder.
std::string library(const std::string& fixture) {
    return std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_" + fixture + ".so";
}

// Gives an empty text when the file is missing, so the check on its content fails and shows what
// was expected.
std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "N nodes visited, M distinct states" of a report.
std::pair<uint64_t, uint64_t> counts(const std::string& report) {
    // Static, so the pattern is compiled at the first call and reused by the later ones.
    static const std::regex said(R"((\d+) nodes visited, (\d+) distinct states)");
    std::smatch match;
    // A report without that sentence, such as a refusal, gives 0 and 0 and does not throw.
    if (!std::regex_search(report, match, said)) return {0, 0};
    // For "10 nodes visited, 7 distinct states" this is {10, 7}: first is the nodes, second the
    // states. stoull throws if a number does not fit.
    return {std::stoull(match[1]), std::stoull(match[2])};
}

class Explore : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run side by side from sharing a folder.
    Explore() : folder(fs::temp_directory_path() / ("ulvo-explore-" + std::to_string(getpid()))) {
        fs::create_directories(folder);
    }
    ~Explore() override { fs::remove_all(folder); }
    std::set<std::string> states(const fs::path& list) {
        std::set<std::string> found;
        std::ifstream in(list);
        // One state per line. The set drops repeated lines and their order, so lists from
        // different runs can be compared directly. A missing file gives an empty set.
        for (std::string line; std::getline(in, line);) found.insert(line);
        return found;
    }
    fs::path folder;
};

TEST_F(Explore, FindsTheFaultOnlyFourActionsReachAndWritesItsPath) {
    const fs::path scenario = folder / "deep.scenario";
    // Depth 4 is exactly the length of the path: Go, Route, advance 100, Route.
    const CliRun four = ulvoHost("explore " + library("deep_fault") + onFixtureStudio +
                                 " --depth 4 --scenario-to " + scenario.string());
    // Nothing below makes sense unless the search found the fault and wrote its scenario, so the
    // test ends here if it did not.
    ASSERT_EQ(four.status, 1) << four.output;
    EXPECT_THAT(four.output, HasSubstr("violation after 4 steps: [loaded-panel] TP addresses panel 7"));
    EXPECT_THAT(four.output, HasSubstr("the path: press 1 Go, press 1 Route, advance 100, press 1 Route\n"));
    // The load comes before the actions and is not counted among the four steps. The comment line
    // stands right before the fourth action, the one that breaks the rule.
    EXPECT_THAT(read(scenario),
                HasSubstr("load\npress 1 Go\npress 1 Route\nadvance 100\n# this step breaks [loaded-panel]"));
    // Replays the path outside the search. The fault must show again here, and the script without
    // it must pass the same file, which shows that the scenario itself is sound.
    const CliRun run = ulvoHost("run --quiet --library " + library("deep_fault") + onFixtureStudio + " " +
                                scenario.string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("[loaded-panel]"));
    const CliRun good =
        ulvoHost("run --quiet --library " + library("good") + onFixtureStudio + " " + scenario.string());
    EXPECT_EQ(good.status, 0) << good.output;

    // One action short of it, nothing is found; nor in the script without the fault.
    const CliRun three = ulvoHost("explore " + library("deep_fault") + onFixtureStudio + " --depth 3");
    EXPECT_EQ(three.status, 0) << three.output;
    EXPECT_THAT(three.output, HasSubstr("depth 3 reached"));
    EXPECT_THAT(three.output, HasSubstr("no violation"));
    const CliRun clean = ulvoHost("explore " + library("good") + onFixtureStudio + " --depth 4");
    EXPECT_EQ(clean.status, 0) << clean.output;
}

// Faults the search meets at once: in an action, and in the destructor.
struct Found {
    // Also the test's name in the suite, hence the underscores.
    const char* fixture;
    const char* said;
    // Compared up to the end of its line, so a report with further actions after these would fail.
    const char* path;
};

void PrintTo(const Found& test, std::ostream* out) { *out << test.fixture; }

// Uses WithParamInterface because Explore already brings testing::Test as a base.
class EachFound : public Explore, public ::testing::WithParamInterface<Found> {};

TEST_P(EachFound, IsTheShortestPathToIt) {
    const Found& test = GetParam();
    const fs::path scenario = folder / "found.scenario";
    // The search may go to depth 2 although the crash needs one step and the timer none, so a
    // report of a longer path to the same fault would be noticed.
    const CliRun run = ulvoHost("explore " + library(test.fixture) + onFixtureStudio +
                                " --depth 2 --scenario-to " + scenario.string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr(test.said));
    EXPECT_THAT(run.output, HasSubstr("the path: " + std::string(test.path) + "\n"));
    const CliRun again = ulvoHost("run --quiet --library " + library(test.fixture) + onFixtureStudio + " " +
                                  scenario.string());
    // The written scenario must break the run too, even for the fault that needs no action beyond
    // the load.
    EXPECT_EQ(again.status, 1) << again.output;
}

// The timer left running is reported after 0 steps with "(the load itself)" as its path, because
// loading and destroying the script is enough to show it. The secret command is reached through a
// message from the parent and not through a press.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, EachFound,
    ::testing::Values(Found{"crashes",
                            "violation after 1 step: [no-crash] the script crashed: Segmentation fault",
                            "press 1 Route"},
                      Found{"leaves_timer",
                            "violation after 0 steps: [no-timer-left] timer 9 was left running",
                            "(the load itself)"},
                      Found{"secret_command", "[well-formed-command]", "parent \"secret=validate\""}),
    [](const auto& info) { return std::string(info.param.fixture); });

TEST_F(Explore, ShardsTogetherVisitWhatTheWholeRunVisits) {
    // Without merging the tree is whole, so a depth less.
    for (const std::string merging : {" --depth 3", " --depth 2 --no-merge"}) {
        // Adds the options of this pass to any failure, since both passes run the same checks.
        SCOPED_TRACE(merging);
        const std::string explore = "explore " + library("good") + onFixtureStudio + merging;
        // Each run writes its states to a file of its own, so the lists can be compared after all
        // three have ended.
        const CliRun whole = ulvoHost(explore + " --list-states " + (folder / "whole").string());
        const CliRun first = ulvoHost(explore + " --shard 1/2 --list-states " + (folder / "first").string());
        const CliRun second =
            ulvoHost(explore + " --shard 2/2 --list-states " + (folder / "second").string());
        for (const auto* run : {&whole, &first, &second}) EXPECT_EQ(run->status, 0) << run->output;
        EXPECT_THAT(first.output, HasSubstr("shard 1/2"));
        std::set<std::string> both = states(folder / "first");
        const auto more = states(folder / "second");
        // A state may turn up in both shards. The set keeps it once, so the union can equal the
        // list of the whole run.
        both.insert(more.begin(), more.end());
        EXPECT_EQ(both, states(folder / "whole"));
        // The set would be smaller than the reported number if the list repeated a state, so this
        // also checks that each is listed once.
        EXPECT_EQ(states(folder / "whole").size(), counts(whole.output).second);
        // Each part holds some of the tree, not all of it.
        EXPECT_LT(counts(first.output).first, counts(whole.output).first);
        // Together with the check above, this rules out a split in which one shard does all the
        // work and the other none.
        EXPECT_GT(counts(first.output).first, 0u);
        // Without merging every node is visited once in one part or the other.
        if (merging.find("no-merge") != std::string::npos) {
            // The sum is compared for the unmerged tree alone. With merging, each shard knows just
            // its own states and may visit a node that the other visits too, so the two counts
            // need not add up.
            EXPECT_EQ(counts(first.output).first + counts(second.output).first, counts(whole.output).first);
        }
    }
}

TEST_F(Explore, MergingVisitsFewerNodesThanTheWholeTree) {
    const std::string explore = "explore " + library("good") + onFixtureStudio + " --depth 2";
    const auto merged = counts(ulvoHost(explore).output);
    const auto whole = counts(ulvoHost(explore + " --no-merge").output);
    // Merging does not go on from a state it has already met, so the same depth takes fewer nodes.
    EXPECT_LT(merged.first, whole.first);
    EXPECT_EQ(merged.second, whole.second);  // the same states, reached once
}

TEST_F(Explore, ItsBoundsStopItAndItSaysSo) {
    // A depth of 3 has more than 10 nodes on this fixture, so the bound is what ends the search
    // and the count is exactly 10.
    const CliRun nodes =
        ulvoHost("explore " + library("good") + onFixtureStudio + " --depth 3 --max-nodes 10");
    // Reaching a bound is no failure. Status 1 is kept for a violation, so whoever needs the whole
    // tree explored must read the report as well.
    EXPECT_EQ(nodes.status, 0) << nodes.output;
    EXPECT_THAT(nodes.output, HasSubstr(": 10 nodes visited"));
    EXPECT_THAT(nodes.output, HasSubstr("stopped at --max-nodes 10: the tree was not explored whole"));
    // Relies on depth 5 of this script taking longer than one second. If the search became fast
    // enough to finish, the message about stopping would not appear.
    const CliRun time =
        ulvoHost(std::string("explore ") + KAVRIN_LIBRARY + onExampleStudio + " --depth 5 --time-limit 1");
    EXPECT_EQ(time.status, 0) << time.output;
    EXPECT_THAT(time.output, HasSubstr("stopped at --time-limit 1.0 s"));
    // The near miss: within its bounds it says nothing of stopping.
    const CliRun whole = ulvoHost(std::string("explore ") + KAVRIN_LIBRARY + onExampleStudio + " --depth 1");
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_THAT(whole.output, Not(HasSubstr("stopped")));
    EXPECT_THAT(whole.output, HasSubstr("depth 1 reached"));
}

struct BadExplore {
    const char* name;
    // May hold the word FOLDER, which the test replaces, because the folder does not exist yet
    // when the cases are built.
    std::string arguments;
    const char* says;
};

void PrintTo(const BadExplore& test, std::ostream* out) { *out << test.name; }

class ExploreRefusal : public Explore, public ::testing::WithParamInterface<BadExplore> {};

TEST_P(ExploreRefusal, IsRefusedWithNothingLeftBehind) {
    const BadExplore& test = GetParam();
    const auto placed = [&](std::string text) {
        // Replaces each FOLDER, a word of 6 characters, and searches again from the start. The
        // loop ends because the folder's path does not contain the word.
        for (std::size_t at; (at = text.find("FOLDER")) != std::string::npos;)
            text.replace(at, 6, folder.string());
        return text;
    };
    // A temporary folder of the run's own, which it must leave as it found it.
    fs::create_directories(folder / "tmp");
    // Every case asks for a scenario file, so the test can check that a refused run wrote none.
    // TMPDIR points the run at an empty folder that can be inspected afterwards.
    const CliRun run =
        ulvoHost(placed(test.arguments + " --scenario-to FOLDER/never.scenario") + onFixtureStudio, "",
                 "TMPDIR='" + (folder / "tmp").string() + "' ");
    // Status 2 tells refused input apart from a violation, which gives 1.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr(placed(test.says)));
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    EXPECT_FALSE(fs::exists(folder / "never.scenario"));
    // Looks for processes whose command line names the test's folder. The "[/]" matches a slash
    // but is not one itself, so the shell that carries the pattern is not found. With no match,
    // "none" is the whole output.
    const CliRun left =
        ulvoHost("", "", "pgrep -f '[/]" + folder.string().substr(1) + "/' ; echo none; true #");
    EXPECT_EQ(left.output, "none\n");
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ExploreRefusal,
    ::testing::Values(
        BadExplore{"depth_zero", "explore " + library("good") + " --depth 0",
                   "expected a depth from 1 to 64, not 0"},
        BadExplore{"depth_too_deep", "explore " + library("good") + " --depth 65",
                   "expected a depth from 1 to 64"},
        BadExplore{"depth_beyond_the_nodes", "explore " + library("good") + " --depth 5 --max-nodes 3",
                   "a depth of 5 needs at least as many nodes; --max-nodes is 3"},
        BadExplore{"too_many_nodes", "explore " + library("good") + " --depth 2 --max-nodes 10000001",
                   "--max-nodes is at most 10000000"},
        BadExplore{"no_depth", "explore " + library("good"), "--depth is required"},
        BadExplore{"shard_beyond_its_parts", "explore " + library("good") + " --depth 2 --shard 3/2",
                   "the shard 3/2 is out of range"},
        BadExplore{"shard_zero", "explore " + library("good") + " --depth 2 --shard 0/2",
                   "the shard 0/2 is out of range"},
        BadExplore{"shard_of_no_parts", "explore " + library("good") + " --depth 2 --shard 1/0",
                   "the shard 1/0 is out of range"},
        BadExplore{"shard_not_a_fraction", "explore " + library("good") + " --depth 2 --shard half",
                   "expected I/N, such as 2/4, found 'half'"},
        BadExplore{"library_does_not_load", "explore FOLDER/missing.so --depth 2", "FOLDER/missing.so"},
        BadExplore{"parent_messages_unreadable",
                   "explore " + library("good") + " --depth 2 --parent-messages FOLDER/none.txt",
                   "FOLDER/none.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
