// Shrinking: the steps a failure needs, found by removing and simplifying
// the rest; and validate's shrunk scenario, run by `ulvo-host run`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/drive/shrink.h"
#include "host/drive/validate.h"
#include "host/studio/whole_number.h"
#include "run_host.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string lines(const std::vector<SessionStep>& steps) {
    std::string text;
    for (const auto& step : steps) text += step.line() + "\n";
    return text;
}

int64_t advanced(const std::vector<SessionStep>& steps, std::size_t before) {
    int64_t total = 0;
    for (std::size_t at = 0; at < before && at < steps.size(); ++at)
        if (steps[at].word == "advance") total += *wholeNumber(steps[at].words[0]);
    return total;
}

// A failure that needs the clock moved on by 250 ms in all before "press 1
// Take", and a parent message that begins with "go"; decided without a child.
bool fails(const std::vector<SessionStep>& steps, TrialEnd& end) {
    bool told = false;
    for (std::size_t at = 0; at < steps.size(); ++at) {
        const SessionStep& step = steps[at];
        if (step.word == "parent" && step.text && step.text->rfind("go", 0) == 0) told = true;
        if (step.line() == "press 1 Take" && told && advanced(steps, at) >= 250) {
            end.how = TrialEnd::How::violated;
            end.step = at;
            return true;
        }
    }
    return false;
}

std::vector<SessionStep> longSession() {
    std::vector<SessionStep> steps{sessionStep("load")};
    for (int round = 0; round < 40; ++round) {
        steps.push_back(sessionStep("advance", {"70"}));
        steps.push_back(sessionStep("press", {"1", round % 3 ? "Go" : "Route"}));
        steps.push_back(sessionStep("route", {"12", "9", "4"}));
        if (round == 20) steps.push_back(sessionStep("parent", {}, "go=fast please"));
    }
    steps.push_back(sessionStep("press", {"1", "Take"}));
    steps.push_back(sessionStep("advance", {"500"}));
    return steps;
}

TEST(Shrink, KeepsOnlyWhatTheFailureNeedsAndMakesItPlain) {
    auto steps = longSession();
    TrialEnd end;
    ASSERT_TRUE(fails(steps, end));
    const Shrunk shrunk = shrinkSteps(steps, end, fails, 0);
    EXPECT_TRUE(shrunk.finished);
    // The advances merged into one of exactly 250 ms, the text cut to "go".
    EXPECT_EQ(lines(shrunk.steps), "load\nparent \"go\"\nadvance 250\npress 1 Take\n");
    EXPECT_EQ(shrunk.end.step, 3u);
}

TEST(Shrink, AFailureThatNeedsEveryStepIsLeftAsItIs) {
    const std::vector<SessionStep> steps{sessionStep("load"), sessionStep("parent", {}, "go"),
                                         sessionStep("advance", {"250"}),
                                         sessionStep("press", {"1", "Take"})};
    TrialEnd end;
    ASSERT_TRUE(fails(steps, end));
    const Shrunk shrunk = shrinkSteps(steps, end, fails, 0);
    EXPECT_TRUE(shrunk.finished);
    EXPECT_EQ(lines(shrunk.steps), lines(steps));
}

TEST(Shrink, StopsWhenItsTimeIsUpAndSaysSo) {
    auto steps = longSession();
    TrialEnd end;
    ASSERT_TRUE(fails(steps, end));
    const Shrunk shrunk = shrinkSteps(steps, end, fails, 1e-9);
    EXPECT_FALSE(shrunk.finished);
    // Only the steps after the failure are gone: that needs no trial.
    EXPECT_EQ(shrunk.steps.size(), steps.size() - 1);
}

TEST(SessionSteps, ReadBackAsWritten) {
    for (const auto& step :
         {sessionStep("rename", {"12", "0", "4"}, "Camera \"4\" left"), sessionStep("parent", {}, ""),
          sessionStep("press", {"3", "Take"}), sessionStep("hostvalue")}) {
        EXPECT_EQ(sessionStepOf(step.line()), step) << step.line();
    }
}

// A trial whose steps leave the script loaded (a step refused, a rule broken)
// ends as they did: the script is destroyed before its library is closed.
TEST(Trial, EndsAsItsStepsDidWithTheScriptLeftLoaded) {
    TrialSetup setup;
    setup.library = KAVRIN_LIBRARY;
    setup.studio = Studio::load(ULVO_EXAMPLE_STUDIO);
    setup.panels = ULVO_PANELS_FOLDER;
    const TrialEnd refused = runTrial(setup, {sessionStep("load"), sessionStep("press", {"1", "Go"})});
    EXPECT_EQ(refused.how, TrialEnd::How::refused) << refused.text;
    EXPECT_EQ(refused.step, 1u);
    EXPECT_THAT(refused.text, HasSubstr("Go"));
    // The near miss: steps it can do pass.
    const TrialEnd passed = runTrial(setup, {sessionStep("load"), sessionStep("press", {"50", "Pnl_3"})});
    EXPECT_EQ(passed.how, TrialEnd::How::passed) << passed.text;
}

// ---- validate's shrunk scenarios, run as a user would

const std::string fixtures = ULVO_FIXTURE_FOLDER;
const std::string onFixtureStudio = std::string(" --studio ") + ULVO_TEST_STUDIO + " --system " +
                                    ULVO_TEST_SYSTEM + " --panels " + ULVO_FIXTURE_PANELS;

std::string library(const std::string& fixture) { return fixtures + "/libfixture_" + fixture + ".so"; }

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The actions of a scenario: its lines but comments, load and destroy.
std::vector<std::string> actions(const std::string& scenario) {
    std::vector<std::string> found;
    std::istringstream in(scenario);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#' && line != "load" && line != "destroy") found.push_back(line);
    return found;
}

// A working folder of the test's own, removed with all it holds.
class ShrunkScenario : public ::testing::Test {
protected:
    ShrunkScenario() : folder(fs::temp_directory_path() / ("ulvo-shrink-" + std::to_string(getpid()))) {
        fs::create_directories(folder);
    }
    ~ShrunkScenario() override { fs::remove_all(folder); }
    CliRun inFolder(const std::string& arguments) {
        return ulvoHost(arguments, "", "cd '" + folder.string() + "' && ");
    }
    fs::path folder;
};

struct ShrinkCase {
    const char* fixture;
    const char* rule;
    const char* options;  // more options of validate
    const char* runs;     // what run of the shrunk scenario says
    std::size_t most;     // actions the scenario may hold at most
};

void PrintTo(const ShrinkCase& test, std::ostream* out) { *out << test.fixture; }

class EachFailure : public ShrunkScenario, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(EachFailure, ShrinksToAScenarioThatRunFailsTheSameWay) {
    const ShrinkCase& test = GetParam();
    const fs::path scenario = folder / "found.scenario";
    const CliRun validated =
        ulvoHost("validate " + library(test.fixture) + onFixtureStudio +
                 " --seed 4 --steps 400 --shrink-to " + scenario.string() + " " + test.options);
    ASSERT_EQ(validated.status, 1) << validated.output;
    EXPECT_THAT(validated.output, HasSubstr(", finished: " + scenario.string()));
    const std::string text = read(scenario);
    EXPECT_THAT(text, HasSubstr("# this step breaks [" + std::string(test.rule) + "]"));
    EXPECT_LE(actions(text).size(), test.most) << text;
    // The scenario carries the line that runs it; run as it says, it fails the same way.
    const std::string prefix = "# Run it with: ulvo-host ";
    const auto at = text.find(prefix);
    ASSERT_NE(at, std::string::npos) << text;
    const CliRun run = ulvoHost(text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size()));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr(test.runs));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EachFailure,
    ::testing::Values(
        // Only Go, Route, the tick of timer 1 and Route again, in that order, reach it.
        ShrinkCase{"deep_fault", "loaded-panel", "", "[loaded-panel] TP addresses panel 7", 6},
        ShrinkCase{"crashes", "no-crash", "", "the script crashed: Segmentation fault (signal 11)", 1},
        ShrinkCase{"hangs", "no-hang", "--time-limit 1", "the script did not finish", 1},
        // At the shutdown: the scenario's closing destroy breaks it.
        ShrinkCase{"leaves_timer", "no-timer-left", "", "[no-timer-left] timer 9 was left running", 0},
        // A parent message, its text cut to what the fault needs.
        ShrinkCase{"secret_command", "well-formed-command", "", "TP 'text=secret=' '1 'Display'", 1}),
    [](const auto& info) { return std::string(info.param.fixture); });

TEST_F(ShrunkScenario, TheDeepFaultsScenarioPassesAgainstTheScriptWithoutIt) {
    const fs::path scenario = folder / "deep.scenario";
    const CliRun validated = ulvoHost("validate " + library("deep_fault") + onFixtureStudio +
                                      " --seed 7 --steps 400 --shrink-to " + scenario.string());
    ASSERT_EQ(validated.status, 1) << validated.output;
    EXPECT_EQ(actions(read(scenario)),
              (std::vector<std::string>{"press 1 Go", "press 1 Route", "advance 100", "press 1 Route"}));
    const CliRun good =
        ulvoHost("run --quiet --library " + library("good") + onFixtureStudio + " " + scenario.string());
    EXPECT_EQ(good.status, 0) << good.output;
    const CliRun deep = ulvoHost("run --quiet --library " + library("deep_fault") + onFixtureStudio + " " +
                                 scenario.string());
    EXPECT_EQ(deep.status, 1) << deep.output;
}

TEST_F(ShrunkScenario, GoesToANewFileInTheWorkingFolderUnlessTurnedOff) {
    const std::string validate = "validate " + library("crashes") + onFixtureStudio + " --seed 4 --steps 50";
    const CliRun first = inFolder(validate);
    EXPECT_EQ(first.status, 1) << first.output;
    EXPECT_THAT(first.output, HasSubstr(": libfixture_crashes-no-crash.scenario\n"));
    // A second does not write over the first.
    const CliRun second = inFolder(validate);
    EXPECT_THAT(second.output, HasSubstr(": libfixture_crashes-no-crash-2.scenario\n"));
    EXPECT_TRUE(fs::exists(folder / "libfixture_crashes-no-crash.scenario"));
    EXPECT_TRUE(fs::exists(folder / "libfixture_crashes-no-crash-2.scenario"));

    const CliRun off = inFolder(validate + " --no-shrink");
    EXPECT_EQ(off.status, 1) << off.output;
    EXPECT_THAT(off.output, Not(HasSubstr("shrunk")));
    EXPECT_FALSE(fs::exists(folder / "libfixture_crashes-no-crash-3.scenario"));
}

// A rule of the whole session has no step to shrink to: said, and nothing written.
TEST_F(ShrunkScenario, ARuleOfTheWholeSessionIsNotShrunk) {
    const CliRun idle = inFolder("validate " + library("idle") + onFixtureStudio + " --steps 50");
    EXPECT_EQ(idle.status, 1) << idle.output;
    EXPECT_THAT(idle.output, HasSubstr("[shows-a-panel]"));
    EXPECT_THAT(idle.output,
                HasSubstr("broke no rule (a rule of the whole session, or a script that does not do "
                          "the same again); no scenario written"));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ShrunkScenario, ATimeBoundThatEndsItEarlySaysItDidNotFinish) {
    const fs::path scenario = folder / "early.scenario";
    const CliRun validated =
        ulvoHost("validate " + library("deep_fault") + onFixtureStudio +
                 " --seed 7 --steps 400 --shrink-time 0.000001 --shrink-to " + scenario.string());
    EXPECT_EQ(validated.status, 1) << validated.output;
    EXPECT_THAT(validated.output, HasSubstr("not finished (--shrink-time reached)"));
    // What it kept still fails the same way.
    const CliRun run = ulvoHost("run --quiet --library " + library("deep_fault") + onFixtureStudio + " " +
                                scenario.string());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("[loaded-panel]"));
}

TEST_F(ShrunkScenario, ABadBoundOrAPlaceThatCannotBeWrittenIsAnInputError) {
    const std::string validate = "validate " + library("crashes") + onFixtureStudio + " --steps 50";
    for (const char* bound : {"-1", "soon", "100000"}) {
        const CliRun run = inFolder(validate + " --shrink-time " + bound);
        EXPECT_EQ(run.status, 2) << bound << run.output;
        EXPECT_THAT(run.output, HasSubstr("--shrink-time"));
    }
    const CliRun nowhere =
        inFolder(validate + " --shrink-to " + (folder / "no/such/folder.scenario").string());
    EXPECT_EQ(nowhere.status, 2) << nowhere.output;
    EXPECT_THAT(nowhere.output, HasSubstr("cannot write the scenario here"));
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
