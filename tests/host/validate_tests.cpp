// validate on scripts that each break one rule of the host contract, and on
// one that keeps them all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host/drive/validate.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Options for a session of 300 steps on libfixture_<name>.so, from a fixed seed so that a test
// meets the same steps at each run. The rules are left unset, and the tests below rely on that to
// have every rule checked; a test then changes only the options it is about.
ValidateOptions fixture(const std::string& name) {
    ValidateOptions options;
    options.library = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_" + name + ".so";
    options.studio = ULVO_TEST_STUDIO;
    options.system = ULVO_TEST_SYSTEM;
    options.panels = ULVO_FIXTURE_PANELS;
    options.seed = 3;
    options.steps = 300;
    options.shrink = false;  // shrinking has tests of its own
    return options;
}

// The status starts at -1, which is none of the values the tests expect: 0 for no violation, 1 for
// a broken rule, 2 for an input that could not be used.
struct Report {
    int status = -1;
    std::string text;
};

// Runs the session with its output caught in a string, so that findings, coverage and input errors
// can all be looked for in one text.
Report validate(const ValidateOptions& options) {
    std::ostringstream out;
    Report report;
    report.status = validateScript(options, out);
    report.text = out.str();
    return report;
}

// The names of the rules a report says were broken.
std::set<std::string> rulesIn(const std::string& report) {
    // Matches a rule's tag with the blank after it, as in "[close-once] ", and takes the name
    // between the brackets. The set keeps one entry however often a rule is reported.
    static const std::regex tag(R"(\[([a-z-]+)\] )");
    std::set<std::string> names;
    for (auto at = std::sregex_iterator(report.begin(), report.end(), tag); at != std::sregex_iterator();
         ++at)
        names.insert((*at)[1]);
    return names;
}

// A fixture script made to break exactly one rule, and what validate says of it.
struct RuleCase {
    // The part of the library's name that fixture() fills in. It is also the suffix of the test's
    // name, so it must be unique in the table and hold only letters, digits and underscores.
    const char* fixture;
    // Spelled as in conductRules: the tests dereference what ruleNamed finds for it without a
    // check.
    const char* rule;
    // A piece of the expected report, looked for as a substring, so it may begin or end in the
    // middle of a line.
    const char* report;
};

// GoogleTest calls this to show a parameter; without it a failing case would be printed as the
// struct's raw bytes instead of the fixture's name.
void PrintTo(const RuleCase& test, std::ostream* out) { *out << test.fixture; }

// A rule may have several rows, as close-once has for a script that never sends AS and for one
// that sends it twice. It must have at least one, or EveryRuleHasAFixtureThatBreaksIt fails.
const RuleCase ruleCases[] = {
    {"forgets_release", "reply-handed-back",
     "start-up: [reply-handed-back] the reply to SD 'CTA SDI Router' was not handed back (type 5) before the "
     "entry point returned"},
    {"keeps_null_name", "null-reply-handed-back",
     "[null-reply-handed-back] 1 RN command answered with null not followed by handing back"},
    {"releases_twice", "handed-back-once", "a pointer that is not a reply it holds"},
    {"malformed", "well-formed-command",
     "[well-formed-command] malformed command: a quoted field must end at a blank"},
    {"secret_command", "well-formed-command", "TP 'text=secret=validate' '1 'Display'"},
    {"unknown_panel", "loaded-panel", "start-up: [loaded-panel] TP addresses panel 7, which is not loaded"},
    {"unknown_control", "known-control", "[known-control] CE addresses control Missing, which panel 1"},
    {"command_after_close", "nothing-after-close",
     "shutdown: [nothing-after-close] command after AS: TP 'text=bye' '1' 'Display'"},
    {"no_close", "close-once", "shutdown: [close-once] the script was destroyed without sending AS"},
    {"closes_twice", "close-once", "shutdown: [close-once] AS sent a second time"},
    {"leaves_timer", "no-timer-left",
     "shutdown: [no-timer-left] timer 9 was left running when the script was destroyed"},
    {"answers_pointer", "null-answer",
     "[null-answer] the script answered a button panel 1 control Go event button=released with a pointer"},
    {"sends_type_7", "host-message-types", "the script sent message type 7; a script sends only 0 and 5"},
    {"throws", "no-exception", "[no-exception] an exception left the script's callback"},
    {"loops", "answers-end", "[answers-end] the script and the studio kept answering each other for 1000000"},
    {"idle", "shows-a-panel",
     "[shows-a-panel] the script showed no panel with a control the operator could use, so the session drove "
     "nothing; pass --allow-idle"},
    {"crashes", "no-crash", "[no-crash] the script crashed: Segmentation fault (signal 11) during step"},
    {"hangs", "no-hang",
     "[no-hang] the script did not finish: no end within 1 s (caught in a loop?) during step"},
};

// Runs each row of ruleCases three ways: with all rules checked, with its own rule alone, and with
// all the others.
class EachRule : public ::testing::TestWithParam<RuleCase> {
protected:
    ValidateOptions options() const {
        ValidateOptions options = fixture(GetParam().fixture);
        // The hanging script runs until its time limit, so one second keeps the test short. The
        // row's report quotes this number as "no end within 1 s", and the two must change
        // together.
        if (GetParam().rule == std::string("no-hang")) options.timeLimit = 1;
        return options;
    }
};

TEST_P(EachRule, ItsFixtureIsCaughtByThatRuleAlone) {
    const Report report = validate(options());
    EXPECT_EQ(report.status, 1) << report.text;
    // Comparing whole sets also fails a fixture that breaks a second rule: for closes_twice the
    // report must name close-once and nothing else.
    EXPECT_EQ(rulesIn(report.text), std::set<std::string>{GetParam().rule}) << report.text;
    EXPECT_THAT(report.text, HasSubstr(GetParam().report));
}

TEST_P(EachRule, ChosenAloneItStillCatchesIt) {
    ValidateOptions chosen = options();
    // A list with one entry limits the check to that rule, which shows that it finds the fault
    // without help from another.
    chosen.rules = {*ruleNamed(GetParam().rule)};
    const Report report = validate(chosen);
    EXPECT_EQ(report.status, 1) << report.text;
    EXPECT_THAT(report.text, HasSubstr(GetParam().report));
}

TEST_P(EachRule, EveryOtherRuleLetsTheFixturePassUnlessItEndedTheSession) {
    const Rule broken = *ruleNamed(GetParam().rule);
    ValidateOptions others = options();
    // Chooses every rule but the broken one. If the fixture broke any of these as well, the run
    // would end with status 1 instead of 0.
    for (const auto& rule : conductRules)
        if (rule.rule != broken) others.rules.push_back(rule.rule);
    const Report report = validate(others);
    if (broken == Rule::noCrash || broken == Rule::noHang) {
        // A crash or a hang ends the session, whatever rules were chosen.
        EXPECT_EQ(report.status, 1) << report.text;
        EXPECT_THAT(report.text, HasSubstr(GetParam().report));
    } else {
        EXPECT_EQ(report.status, 0) << report.text;
        EXPECT_THAT(report.text, HasSubstr("no violation"));
    }
}

// Names each test after its fixture, as in Fixtures/EachRule.ChosenAloneItStillCatchesIt/throws,
// so that one case can be run by a filter.
INSTANTIATE_TEST_SUITE_P(Fixtures, EachRule, ::testing::ValuesIn(ruleCases),
                         [](const auto& info) { return std::string(info.param.fixture); });

// Goes through the rules rather than the cases, so a rule added to conductRules without a row in
// ruleCases fails here by name.
TEST(Rules, EveryRuleHasAFixtureThatBreaksIt) {
    for (const auto& rule : conductRules) {
        const bool covered =
            std::any_of(std::begin(ruleCases), std::end(ruleCases),
                        [&](const RuleCase& test) { return test.rule == std::string(rule.name); });
        EXPECT_TRUE(covered) << rule.name;
    }
}

TEST(Rules, TheListNamesEveryRuleWithItsDescription) {
    std::ostringstream list;
    listRules(list);
    std::istringstream lines(list.str());
    std::string line;
    for (const auto& rule : conductRules) {
        // Stops at the first missing line, since the checks after it would only look at stale
        // text.
        ASSERT_TRUE(std::getline(lines, line)) << rule.name;
        EXPECT_THAT(line, ::testing::MatchesRegex(std::string(rule.name) + " +" + ".*"));
        EXPECT_THAT(line, ::testing::EndsWith(rule.description));
    }
    // Nothing may follow the last rule, so the list has exactly one line for each.
    EXPECT_FALSE(std::getline(lines, line)) << line;
}

// README.md's table of what validate checks is this list, in this order.
TEST(Rules, TheReadmeListsTheSameRules) {
    std::ifstream readme(std::string(ULVO_SOURCE_FOLDER) + "/README.md");
    ASSERT_TRUE(readme);
    std::vector<std::string> rows;
    // Takes the name and the description from a row: "| `close-once` | text |" gives close-once
    // and text.
    static const std::regex row(R"(^ *\| `([a-z-]+)` \| (.*) \|$)");
    std::smatch match;
    std::string line;
    // Skips to the table's heading. If the heading is reworded the loop runs to the end of the
    // file, rows stays empty and the comparison below fails.
    while (std::getline(readme, line) &&
           line.find("| rule | what the script must do |") == std::string::npos) {
    }
    std::getline(readme, line);  // |---|---|
    // The first line that is not a row ends the table, so a row written in another form cuts the
    // list short and shows as a difference.
    while (std::getline(readme, line) && std::regex_match(line, match, row))
        rows.push_back(match[1].str() + ": " + match[2].str());
    std::vector<std::string> rules;
    for (const auto& rule : conductRules) rules.push_back(std::string(rule.name) + ": " + rule.description);
    EXPECT_EQ(rows, rules);
}

TEST(Validate, AScriptThatKeepsEveryRuleSaysWhatTheSessionCovered) {
    const Report report = validate(fixture("good"));
    EXPECT_EQ(report.status, 0) << report.text;
    EXPECT_THAT(report.text, HasSubstr("covered: "));
    // The text stops at the opening bracket, which leaves the number of ticks open while fixing
    // the panels, controls and timers.
    EXPECT_THAT(report.text, HasSubstr("\n  panels shown: 1\n  controls driven: 2\n  timers run: 1 ("));
    EXPECT_THAT(report.text, HasSubstr("no violation"));
    EXPECT_THAT(rulesIn(report.text), ::testing::IsEmpty());
}

// The same fixture without allowIdle is a finding of shows-a-panel in ruleCases; here the option
// alone turns it into a pass.
TEST(Validate, AnIdleScriptPassesOnlyWhenAllowed) {
    ValidateOptions options = fixture("idle");
    options.allowIdle = true;
    const Report report = validate(options);
    EXPECT_EQ(report.status, 0) << report.text;
    // The one tick of the round of every message type, with no timer running.
    EXPECT_THAT(report.text,
                HasSubstr("panels shown: none\n  controls driven: 0\n  timers run: none (1 tick)\n"));
}

TEST(Validate, ThePathTextIsHandedToTheScript) {
    // kavrin names its panel files after the path text: they are found only
    // where the path text says.
    ValidateOptions options;
    options.library = KAVRIN_LIBRARY;
    options.studio = ULVO_TEST_STUDIO;
    options.system = ULVO_TEST_SYSTEM;
    options.steps = 200;
    options.scriptPath = ULVO_PANELS_FOLDER;
    // The two folders trade places between the runs: here only the path text leads to the panel
    // files, below only the panels option does. A script given the wrong one of the two would fail
    // the first run.
    options.panels = "/nonexistent";
    Report report = validate(options);
    EXPECT_EQ(report.status, 0) << report.text;
    EXPECT_THAT(report.text, HasSubstr("panels shown: 1 2 3 4 "));

    // A path text that leads nowhere is the fault of what was given, not of
    // the script: an input error of the file it names.
    options.scriptPath = "/nonexistent";
    options.panels = ULVO_PANELS_FOLDER;
    report = validate(options);
    EXPECT_EQ(report.status, 2) << report.text;
    EXPECT_THAT(
        report.text,
        HasSubstr("/nonexistent/panSwitch.ulvo_ui: panel 50 cannot be shown: cannot read this panel file"));
}

// Keeps a file of parent messages for one test. The process number in its name keeps tests that
// run at the same time apart, and removing it at the end does no harm if the test has already done
// so.
class ParentMessages : public ::testing::Test {
protected:
    ParentMessages() : file(fs::temp_directory_path() / ("ulvo-parent-" + std::to_string(getpid()))) {}
    ~ParentMessages() override { fs::remove(file); }
    // Binary mode writes carriage returns and NULs as given. The stream is a temporary, closed at
    // the end of its statement, so the text is on disk before validate reads it.
    Report withFile(const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        ValidateOptions options = fixture("secret_command");
        options.parentMessages = file;
        return validate(options);
    }
    fs::path file;
};

TEST_F(ParentMessages, AFileGivesTheMessagesInsteadOfTheScriptsList) {
    // The secret_command script breaks its rule on a message with secret in it. This file has
    // none, so passing shows that the script's own list, which leads to secret=validate, was not
    // used; the comment line and the \r do no harm either.
    Report report = withFile("# what the parent sends\n_events\r\nreturn=all\n");
    EXPECT_EQ(report.status, 0) << report.text;
    report = withFile("_events\nsecret=1\n");
    EXPECT_EQ(report.status, 1) << report.text;
    EXPECT_THAT(report.text, HasSubstr("TP 'text=secret=1' '1 'Display'"));
}

TEST_F(ParentMessages, AFileThatCannotBeReadIsAnInputError) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"# nothing\n\n", ": expected at least one parent message, one a line"},
        {std::string("_events\nsec\0ret\n", 14),
         ":2: expected a parent message as text; this line holds a NUL"},
    };
    for (const auto& test : cases) {
        const Report report = withFile(test.text);
        EXPECT_EQ(report.status, 2) << report.text;
        EXPECT_THAT(report.text, HasSubstr(file.string() + test.message));
        EXPECT_THAT(report.text, Not(HasSubstr("covered:")));  // the script never ran
    }
    fs::remove(file);
    ValidateOptions options = fixture("good");
    options.parentMessages = file;
    const Report missing = validate(options);
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.text, HasSubstr(file.string() + ": cannot read this file of parent messages"));
}

TEST(ValidateCrash, TheReproduceLineStopsAtTheStepThatCrashed) {
    ValidateOptions options = fixture("crashes");
    options.seed = 11;
    const Report report = validate(options);
    const auto at = report.text.find("--steps ");
    ASSERT_NE(at, std::string::npos) << report.text;
    // Skips the 8 characters of "--steps " and reads the digits up to the next blank. The count
    // must be below the 300 asked for, which shows it was cut to where the crash came.
    options.steps = std::stoull(report.text.substr(at + 8));
    EXPECT_LT(options.steps, 300u);
    EXPECT_EQ(validate(options).text,
              report.text);  // the same seed and that many steps crash at the same step
}

TEST(ValidateInput, AMissingLibraryIsAnInputError) {
    ValidateOptions options;
    options.library = "/nonexistent/libscript.so";
    const Report report = validate(options);
    EXPECT_EQ(report.status, 2);
    EXPECT_THAT(report.text, HasSubstr("cannot load this script library"));
    // This library does load but lacks the function the host calls first, which is an input error
    // too and not a broken rule.
    const Report noEntry = validate(fixture("no_entry_point"));
    EXPECT_EQ(noEntry.status, 2);
    EXPECT_THAT(noEntry.text, HasSubstr("the library has no entry point load_ulvo_client_script"));
}

TEST(ValidateReproduce, EveryOptionThatShapedTheRunIsRepeated) {
    ValidateOptions options = fixture("good");
    options.scriptPath = "my panels";
    options.seed = 9;
    options.steps = 12;
    options.timeLimit = 30;
    options.rules = {Rule::closeOnce, Rule::noTimerLeft};
    options.allowIdle = true;
    // The blank and the quote make the shell's quoting show: the quoted text is closed before the
    // apostrophe, the apostrophe is written as \', and the quotes are opened again. The
    // --no-shrink at the end comes from fixture().
    options.parentMessages = "/tmp/it's here";
    EXPECT_EQ(reproduceCommand(options),
              std::string("ulvo-host validate ") + options.library + " --studio " + ULVO_TEST_STUDIO +
                  " --system TEST --panels " + ULVO_FIXTURE_PANELS +
                  " --script-path 'my panels' --seed 9 --steps 12 --time-limit 30 --rule close-once --rule "
                  "no-timer-left --allow-idle --parent-messages '/tmp/it'\\''s here' --no-shrink");
}

}  // namespace

namespace {

// validate of a fixture script on a panel file of its own: the fixture's
// display and `buttons`, a line each.
Report validateOnPanel(const std::string& script, const std::string& buttons) {
    // The folder is this process's own and is removed after the run, so each call starts with only
    // the panel it writes. The buttons go into the file unescaped; a caller must write a quote in
    // a name as &quot;.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ulvo-panel-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Fixture.ulvo_ui")
        << "<panel title=\"Fixture\">\n  <display name=\"Display\" label=\"Says\"/>\n"
        << buttons << "</panel>\n";
    ValidateOptions options = fixture(script);
    options.panels = folder;
    const Report report = validate(options);
    std::filesystem::remove_all(folder);
    return report;
}

// The two buttons without an enabled attribute, to which a test adds a third of its own.
const char* const goAndRoute =
    "  <button name=\"Go\" label=\"GO\"/>\n  <button name=\"Route\" label=\"ROUTE\"/>\n";

}  // namespace

// A shown panel whose controls are all disabled gives the operator nothing to
// use: the session drove nothing, which is a finding; one control enabled is enough.
TEST(Validate, APanelOfDisabledControlsIsNoPanelToUse) {
    const auto withPanel = [](const std::string& go, const std::string& route) {
        return validateOnPanel("good", "  <button name=\"Go\" label=\"GO\" enabled=\"" + go + "\"/>\n" +
                                           "  <button name=\"Route\" label=\"ROUTE\" enabled=\"" + route +
                                           "\"/>\n");
    };
    // The panel still has its display, so this also shows that a display does not count as a
    // control the operator could use.
    const Report none = withPanel("false", "false");
    EXPECT_EQ(none.status, 1) << none.text;
    EXPECT_THAT(
        none.text,
        HasSubstr("[shows-a-panel] the script showed no panel with a control the operator could use"));
    const Report one = withPanel("false", "true");
    EXPECT_EQ(one.status, 0) << one.text;
    EXPECT_THAT(one.text, HasSubstr("no violation"));
}

// Each random step is done as its scenario line reads, so that the scenario
// a finding is shrunk to does what the session did: a control whose name
// that line cannot carry as one word stops the session where the line
// would stop a scenario.
TEST(Validate, AStepIsDoneAsItsScenarioLineReads) {
    struct Case {
        const char* name;  // as the panel file writes it
        const char* error;
    };
    // The first name makes the line "press 1 Go Now", one word too many. The second is read from
    // the file as "Go with a leading quote, which the line opens and never closes.
    const Case cases[] = {
        {"Go Now", ": too many words; expected press PANEL CONTROL"},
        {"&quot;Go", ": expected a closing \" in \"Go"},
    };
    for (const auto& test : cases) {
        const Report report = validateOnPanel(
            "good", goAndRoute + std::string("  <button name=\"") + test.name + "\" label=\"OTHER\"/>\n");
        // Status 2 and not 1: the name comes from the panel file, so the script is not blamed. The
        // session stops only when a step picks the third button, which the 300 steps of fixture()
        // leave ample room for.
        EXPECT_EQ(report.status, 2) << test.name << "\n" << report.text;
        EXPECT_THAT(report.text, HasSubstr(test.error)) << test.name;
        EXPECT_THAT(report.text, HasSubstr("ulvo-host validate: step ")) << test.name;
    }
}

// A control the script enables during the session is driven from then on:
// the unknown_control script enables "Missing" at each press of Route, and
// on a panel that carries it, disabled at first, the session drives all
// three buttons.
TEST(Validate, AControlEnabledDuringTheSessionIsDrivenFromThen) {
    // In ruleCases this script breaks known-control because its panel has no Missing; here the
    // panel carries it, so the same command is allowed.
    const Report report = validateOnPanel(
        "unknown_control",
        goAndRoute + std::string("  <button name=\"Missing\" label=\"LATER\" enabled=\"false\"/>\n"));
    EXPECT_EQ(report.status, 0) << report.text;
    // Go, Route and Missing make three. A session that listed the enabled controls only once, at
    // the start, would count two.
    EXPECT_THAT(report.text, HasSubstr("\n  panels shown: 1\n  controls driven: 3\n"));
}
