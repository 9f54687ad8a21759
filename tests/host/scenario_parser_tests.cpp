// What the scenario parser makes of each step, and what it says of a wrong one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/drive/scenario.h"
#include "platform/os/input_error.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

TEST(ScenarioParser, StepsKeepTheirWordsTextsAndLines) {
    const Scenario scenario = parseScenarioText(
        "# a comment\n"
        "\n"
        "load\n"
        "  pick 3 SourceBtn 7\n"
        "route \"CTA SDI Router\" 7 5\n"
        "rename 12 0 3 \"Presenter Mic \"\n"
        "advance 10s\n"
        "expect TP 'text=Camera 7' '3' 'NewSrcName'\n"
        "pick 3 DestBtn none\n",
        "a.scenario");
    ASSERT_EQ(scenario.steps.size(), 7u);
    EXPECT_EQ(scenario.steps[0].kind, StepKind::load);
    EXPECT_EQ(scenario.steps[0].where, "a.scenario:3");
    EXPECT_EQ(scenario.steps[1].kind, StepKind::pick);
    EXPECT_THAT(scenario.steps[1].args, ElementsAre("3", "SourceBtn", "7"));
    EXPECT_EQ(scenario.steps[1].amount, 7);
    EXPECT_THAT(scenario.steps[2].args, ElementsAre("CTA SDI Router", "7", "5"));
    EXPECT_EQ(scenario.steps[3].rest, "Presenter Mic ");
    EXPECT_EQ(scenario.steps[4].amount, 10000);
    EXPECT_EQ(scenario.steps[5].rest, "TP 'text=Camera 7' '3' 'NewSrcName'");
    EXPECT_EQ(scenario.steps[6].amount, 0);
    EXPECT_EQ(scenario.steps[6].line, 9);
}

TEST(ScenarioParser, AWrongStepNamesTheFileTheLineAndWhatWasExpected) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"prss 50 Pnl_3", "unknown step 'prss'; expected one of: load, destroy, press"},
        {"press 50", "too few words; expected press PANEL CONTROL"},
        {"press 50 Pnl_3 now", "too many words; expected press PANEL CONTROL"},
        {"pick 3 SourceBtn seven", "expected an item number or none, found 'seven'"},
        {"pick 3 SourceBtn 0", "expected an item number or none, found '0'"},
        {"page 3 SrcGrp -1", "expected a page number"},
        {"advance 10 s", "too many words"},
        {"advance 10h", "expected a duration such as 500ms, 10s or 2m"},
        {"advance 2000m", "at most a day"},
        {"route \"CTA SDI Router 7 5", "expected a closing \""},
        {"route 12 x 5", "expected a source number, found 'x'"},
        {"rename 12 -1 3 x", "expected a database number"},
        {"expect", "expected the command text after expect"},
        {"expect-some", "expected the command text after expect-some"},
        {"expect-none RC 1 2 3", "too many words"},
        {"expect-enabled 3 Take maybe", "expected yes or no"},
        {"expect-property 3 DestID text", "expected NAME=VALUE"},
        {"expect-shown", "too few words"},
        {"expect-timers three", "expected a timer id"},
        {"expect-reply", "expected the reply text, or none"},
    };
    for (const auto& test : cases) {
        try {
            parseScenarioText(std::string("load\n") + test.line + "\n", "wrong.scenario");
            ADD_FAILURE() << "no error for " << test.line;
        } catch (const InputError& error) {
            EXPECT_EQ(error.where(), "wrong.scenario:2") << test.line;
            EXPECT_THAT(error.message(), HasSubstr(test.message)) << test.line;
        }
    }
}

// A scenario keeps its text and where each step's line is; every use of a
// step reads that line again, and must give the step its line gave when the
// scenario was read, whatever ends the lines.
TEST(ScenarioParser, HeldStepsReadBackAsTheirLines) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"line feeds", "load\n# note\n\npress 50 Pnl_3\nexpect TP 'text=a b' '3' 'X'\n"},
        {"carriage returns", "load\r\n# note\r\n\r\npress 50 Pnl_3\r\nexpect TP 'text=a b' '3' 'X'\r\n"},
        {"a byte-order mark, no last line feed",
         "\xEF\xBB\xBFload\n# note\n  \npress 50 Pnl_3\nexpect TP 'text=a b' '3' 'X'"},
    };
    for (const auto& test : cases) {
        const Scenario scenario = parseScenarioText(test.text, "held.scenario");
        ASSERT_EQ(scenario.steps.size(), 3u) << test.name;
        const int lines[] = {1, 4, 5};
        const char* sources[] = {"load", "press 50 Pnl_3", "expect TP 'text=a b' '3' 'X'"};
        std::size_t at = 0;
        for (const auto& step : scenario.steps) {
            ASSERT_LT(at, 3u) << test.name;
            EXPECT_EQ(step.line, lines[at]) << test.name;
            EXPECT_EQ(step.where, "held.scenario:" + std::to_string(lines[at])) << test.name;
            EXPECT_EQ(step.source, sources[at]) << test.name;
            EXPECT_EQ(scenario.steps[at].source, step.source) << test.name;
            ++at;
        }
        EXPECT_EQ(at, 3u) << test.name;
        EXPECT_THAT(scenario.steps[1].args, ElementsAre("50", "Pnl_3")) << test.name;
        EXPECT_EQ(scenario.steps[2].rest, "TP 'text=a b' '3' 'X'") << test.name;
    }
    // A moved scenario keeps its steps: the places point into the text it owns.
    std::vector<Scenario> moved;
    moved.push_back(parseScenarioText("load\npress 50 Pnl_3\n", "moved.scenario"));
    moved.push_back(parseScenarioText("destroy\n", "other.scenario"));
    EXPECT_EQ(moved[0].steps[1].source, "press 50 Pnl_3");
    EXPECT_EQ(moved[1].steps[0].where, "other.scenario:1");
    EXPECT_THROW(moved[0].steps[2], std::out_of_range);
}

TEST(ScenarioParser, AMissingFileIsAnInputError) {
    EXPECT_THROW(parseScenario("/nonexistent/tour.scenario"), InputError);
}

}  // namespace
