// What the scenario parser makes of each step, and what it says of a wrong one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/drive/scenario.h"
#include "platform/os/input_error.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The steps of one pass over a scenario, each kept.
std::vector<Step> stepsOf(const Scenario& scenario) {
    std::vector<Step> steps;
    for (const auto& step : scenario.steps) steps.push_back(step);
    return steps;
}

TEST(ScenarioParser, StepsKeepTheirWordsTextsAndLines) {
    const Scenario read = parseScenarioText(
        "# a comment\n"
        "\n"
        "load\n"
        "  pick 3 SourceBtn 7\n"
        "route \"CTA SDI Router\" 7 5\n"
        "rename 12 0 3 \"Presenter Mic \"\n"
        "advance 10s\n"
        "expect TP 'text=Camera 7' '3' 'NewSrcName'\n"
        "pick 3 DestBtn none\n"
        "page 3 SrcGrp 007\n"
        "page 3 SrcGrp +2\n"
        "expect-route 12 007 +3\n",
        "a.scenario");
    ASSERT_EQ(read.steps.size(), 10u);
    const auto steps = stepsOf(read);
    ASSERT_EQ(steps.size(), 10u);
    EXPECT_EQ(steps[0].kind, StepKind::load);
    EXPECT_EQ(steps[0].where, "a.scenario:3");
    EXPECT_EQ(steps[1].kind, StepKind::pick);
    EXPECT_THAT(steps[1].args, ElementsAre("3", "SourceBtn", "7"));
    EXPECT_EQ(steps[1].amount, 7);
    EXPECT_THAT(steps[2].args, ElementsAre("CTA SDI Router", "7", "5"));
    EXPECT_EQ(steps[3].rest, "Presenter Mic ");
    EXPECT_EQ(steps[4].amount, 10000);
    EXPECT_EQ(steps[5].rest, "TP 'text=Camera 7' '3' 'NewSrcName'");
    EXPECT_EQ(steps[6].amount, 0);
    EXPECT_EQ(steps[6].line, 9);
    EXPECT_EQ(steps[7].amount, 7);
    EXPECT_EQ(steps[8].amount, 2);
    // The numbers after a device, read as the step is.
    EXPECT_THAT(steps[2].numbers, ElementsAre(7, 5));
    EXPECT_THAT(steps[3].numbers, ElementsAre(0, 3));
    EXPECT_THAT(steps[9].numbers, ElementsAre(7, 3));
    EXPECT_THAT(steps[1].numbers, ElementsAre(0, 0));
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
        {"route 12 7 5x", "expected a destination number, found '5x'"},
        {"route 12 7 -", "expected a destination number, found '-'"},
        {"route 12 7 2147483648", "expected a destination number"},
        {"route 12 7 123456789012345678901234", "expected a destination number"},
        {"expect-timers 1 -2147483649", "expected a timer id"},
        {"rename 12 -1 3 x", "expected a database number"},
        {"expect", "expected the command text after expect"},
        {"expect-some", "expected the command text after expect-some"},
        {"expect-none RC 1 2 3", "too many words"},
        {"expect-enabled 3 Take maybe", "expected yes or no"},
        {"expect-property 3 DestID text", "expected NAME=VALUE"},
        {"expect-shown", "too few words"},
        {"expect-timers three", "expected a timer id"},
        {"expect-reply", "expected the reply text, or none"},
        {"expect-quoted ET 3", "expected the text in double quotes; expected expect-quoted \"COMMAND\""},
        {"expect-quoted \"ET %4\"", "expected %XX (two hex digits) after each % in the quoted text"},
        {"expect-quoted", "too few words; expected expect-quoted \"COMMAND\""},
        {"deliver revertive 31 0 5 x \"Camera 5\"", "expected a value, found 'x'"},
        {"deliver button 3", "expected deliver button PANEL CONTROL \"EVENT\""},
        // A quote left open after a wrong word is what is told: every word is read before any is checked.
        {"expect-timers x \"1", "expected a closing \" in \"1"},
        {"show 3 \"4", "expected a closing \" in \"4"},
        {"\"press 50", "expected a closing \" in \"press 50"},
    };
    for (const auto& test : cases) {
        // The check of the whole file before it runs, and the reading of one line a pass does, say the same.
        std::string checked;
        try {
            parseScenarioText(std::string("load\n") + test.line + "\n", "wrong.scenario");
            ADD_FAILURE() << "no error for " << test.line;
        } catch (const InputError& error) {
            EXPECT_EQ(error.where(), "wrong.scenario:2") << test.line;
            EXPECT_THAT(error.message(), HasSubstr(test.message)) << test.line;
            checked = error.what();
        }
        try {
            parseStep(test.line, "wrong.scenario:2", 2);
            ADD_FAILURE() << "no error reading " << test.line;
        } catch (const InputError& error) {
            EXPECT_EQ(error.what(), checked) << test.line;
        }
    }
}

// The check before a scenario runs knows whether any step looks at the
// commands sent, so that a run can do without keeping them.
TEST(ScenarioParser, TheCheckKnowsWhetherAStepLooksAtTheCommands) {
    struct Case {
        const char* text;
        bool looks;
    };
    for (const Case& test : {
             Case{"load\npress 50 Pnl_3\nexpect-route 12 5 7\nexpect-reply none\nshow\n", false},
             Case{"load\npress 50 Pnl_3\nexpect PS '3' 'VideoXY.ulvo_ui'\n", true},
             Case{"load\npress 50 Pnl_3\nexpect-quoted \"PS '3' 'VideoXY.ulvo_ui'\"\n", true},
             Case{"load\npress 50 Pnl_3\nexpect-some ET 3\n", true},
             Case{"load\npress 50 Pnl_3\nexpect-none\n", true},
             Case{"load\n# expect ET 3\n", false},
         })
        EXPECT_EQ(parseScenarioText(test.text, "looks.scenario").steps.looksAtCommands(), test.looks)
            << test.text;
}

// A scenario's steps are read again from its lines at each pass, and must
// be the steps its lines gave when the scenario was read, whatever ends the
// lines; a step read past leaves nothing of itself in the next.
TEST(ScenarioParser, EachPassReadsTheSameStepsWhateverEndsTheLines) {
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
        const auto again = stepsOf(scenario);
        for (const auto& step : scenario.steps) {
            ASSERT_LT(at, 3u) << test.name;
            EXPECT_EQ(step.line, lines[at]) << test.name;
            EXPECT_EQ(step.where, "held.scenario:" + std::to_string(lines[at])) << test.name;
            EXPECT_EQ(step.source, sources[at]) << test.name;
            EXPECT_EQ(again.at(at).source, step.source) << test.name;
            ++at;
        }
        EXPECT_EQ(at, 3u) << test.name;
        EXPECT_THAT(again.at(0).args, ElementsAre()) << test.name;
        EXPECT_THAT(again.at(1).args, ElementsAre("50", "Pnl_3")) << test.name;
        EXPECT_EQ(again.at(1).rest, "") << test.name;
        EXPECT_THAT(again.at(2).args, ElementsAre()) << test.name;
        EXPECT_EQ(again.at(2).rest, "TP 'text=a b' '3' 'X'") << test.name;
    }
    // A moved scenario keeps its steps: they are read from the text it owns.
    std::vector<Scenario> moved;
    moved.push_back(parseScenarioText("load\npress 50 Pnl_3\n", "moved.scenario"));
    moved.push_back(parseScenarioText("destroy\n", "other.scenario"));
    ASSERT_EQ(stepsOf(moved[0]).size(), 2u);
    EXPECT_EQ(stepsOf(moved[0])[1].source, "press 50 Pnl_3");
    EXPECT_EQ(stepsOf(moved[1]).at(0).where, "other.scenario:1");
}

// A scenario file is read a piece at a time at each pass: a line may end in
// the next piece, or be longer than a piece, and the last line may have no
// line feed.
TEST(ScenarioParser, AFileReadsInPiecesAsItsWholeTextReads) {
    const std::string longText(200 * 1024, 'x');
    std::string text = "\xEF\xBB\xBFload\r\n";
    for (int at = 0; at < 20000; ++at) text += "press 50 Pnl_" + std::to_string(at) + "\n";
    text += "parent \"" + longText + "\"\n# the end\ndestroy";
    const auto path = std::filesystem::temp_directory_path() /
                      ("scenario-pieces-" +
                       std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".scenario");
    std::ofstream(path, std::ios::binary) << text;
    const Scenario fromFile = parseScenario(path.string());
    const Scenario fromText = parseScenarioText(text, path.string());
    ASSERT_EQ(fromFile.steps.size(), 20003u);
    const auto read = stepsOf(fromFile), expected = stepsOf(fromText);
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t at = 0; at < read.size(); ++at) {
        EXPECT_EQ(read[at].source, expected[at].source) << at;
        EXPECT_EQ(read[at].where, expected[at].where) << at;
    }
    EXPECT_EQ(read.front().source, "load");
    EXPECT_EQ(read[12345].where, path.string() + ":12346");
    EXPECT_EQ(read[20001].rest, longText);
    EXPECT_EQ(read.back().kind, StepKind::destroy);
    EXPECT_EQ(read.back().line, 20004);

    // A file that no longer reads as it did when it was checked stops the pass at that line.
    std::ofstream(path, std::ios::binary) << "load\npress 50\n";
    try {
        for (const auto& step : fromFile.steps) (void)step;
        ADD_FAILURE() << "a changed file read without an error";
    } catch (const InputError& error) {
        EXPECT_EQ(error.where(), path.string() + ":2");
        EXPECT_THAT(error.message(), HasSubstr("too few words"));
    }
    std::filesystem::remove(path);
}

// A step read over another takes the new place whole: the file kept only
// when it is the same name, the number's digits as many as it has.
TEST(ScenarioParser, AStepReadOverAnotherTakesItsPlace) {
    struct Case {
        const char* before;
        const char* file;
        int line;
        const char* after;
    };
    for (const Case& placed : {
             Case{"", "tour.scenario", 1, "tour.scenario:1"},
             Case{"tour.scenario:9", "tour.scenario", 10, "tour.scenario:10"},
             Case{"tour.scenario:123456", "tour.scenario", 7, "tour.scenario:7"},
             Case{"tour.scenario:7", "tour.scenario", 2147483647, "tour.scenario:2147483647"},
             Case{"tour.scenario:5", "tour", 5, "tour:5"},  // a name that begins the one before
             Case{"tour:5", "tour.scenario", 5, "tour.scenario:5"},
             Case{"tout:5", "tour", 6, "tour:6"},  // the same length, another name
             Case{"tour.scenario: end", "tour.scenario", 0, "tour.scenario:0"},
         }) {
        Step step;
        step.where = placed.before;
        placeStep(step, placed.file, placed.line);
        EXPECT_EQ(step.where, placed.after) << placed.before;
        EXPECT_EQ(step.line, placed.line);
    }
    // Placed again in the same file, only the number changes, to as many digits as it has.
    Step step;
    placeStep(step, "tour.scenario", 99);
    for (const int line : {100, 101, 7, 8, 9, 10, 2147483647, 12, 13, 1999, 2000, 2001}) {
        placeStepAgain(step, "tour.scenario", line);
        EXPECT_EQ(step.where, "tour.scenario:" + std::to_string(line));
        EXPECT_EQ(step.line, line);
    }
}

TEST(ScenarioParser, AMissingFileIsAnInputError) {
    // An unreadable file throws the same type as a wrong step, so one handler serves both.
    EXPECT_THROW(parseScenario("/nonexistent/tour.scenario"), InputError);
}

}  // namespace
