// What the scenario parser makes of each step, and what it says of a wrong one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/input_error.h"
#include "host/scenario.h"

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
    // An ASSERT, because the indexes below would read past the end of a shorter list.
    ASSERT_EQ(scenario.steps.size(), 7u);
    EXPECT_EQ(scenario.steps[0].kind, StepKind::load);
    EXPECT_EQ(scenario.steps[0].where, "a.scenario:3");
    EXPECT_EQ(scenario.steps[1].kind, StepKind::pick);
    EXPECT_THAT(scenario.steps[1].args, ElementsAre("3", "SourceBtn", "7"));
    EXPECT_EQ(scenario.steps[1].amount, 7);
    EXPECT_THAT(scenario.steps[2].args, ElementsAre("CTA SDI Router", "7", "5"));
    // The blank before the closing quote belongs to the name and must survive.
    EXPECT_EQ(scenario.steps[3].rest, "Presenter Mic ");
    // Durations are kept in milliseconds, so 10s becomes 10000.
    EXPECT_EQ(scenario.steps[4].amount, 10000);
    // Unlike the quotes around a router's name, those inside a command text stay, since the text
    // is compared with what the script sends.
    EXPECT_EQ(scenario.steps[5].rest, "TP 'text=Camera 7' '3' 'NewSrcName'");
    // The word none is kept as 0, yet a written 0 is refused, as a case of the next test shows.
    EXPECT_EQ(scenario.steps[6].amount, 0);
    EXPECT_EQ(scenario.steps[6].line, 9);
}

TEST(ScenarioParser, AWrongStepNamesTheFileTheLineAndWhatWasExpected) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Each message is only a part of the full text. The duration 2000m is well formed but exceeds
    // the 1440 minutes of a day.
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

TEST(ScenarioParser, AMissingFileIsAnInputError) {
    // An unreadable file throws the same type as a wrong step, so one handler serves both.
    EXPECT_THROW(parseScenario("/nonexistent/tour.scenario"), InputError);
}

}  // namespace
