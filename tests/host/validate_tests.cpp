// validate on scripts that each break one rule of the host contract, and on
// one that keeps them all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "host/validate.h"

using ::testing::HasSubstr;

namespace {

struct ValidateCase {
    const char* fixture;
    int exitCode;
    const char* report;
};

void PrintTo(const ValidateCase& test, std::ostream* out) { *out << test.fixture; }

class Validate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(Validate, ReportsWhatTheScriptDid) {
    ValidateOptions options;
    options.library = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_" + GetParam().fixture + ".so";
    options.studio = ULVO_TEST_STUDIO;
    options.panels = ULVO_FIXTURE_PANELS;
    options.seed = 3;
    options.steps = 300;
    std::ostringstream report;
    EXPECT_EQ(validateScript(options, report), GetParam().exitCode) << report.str();
    EXPECT_THAT(report.str(), HasSubstr(GetParam().report));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Validate,
    ::testing::Values(
        ValidateCase{"good", 0, "no violation"},
        ValidateCase{
            "forgets_release", 1,
            "start-up: the reply to SD 'CTA SDI Router' was not handed back (type 5) before the entry point "
            "returned"},
        ValidateCase{"releases_twice", 1, "a pointer that is not a reply it holds"},
        ValidateCase{"keeps_null_name", 1, "1 RN command answered with null not followed by handing back"},
        ValidateCase{"command_after_close", 1, "shutdown: command after AS: TP 'text=bye' '1' 'Display'"},
        ValidateCase{"no_close", 1, "shutdown: the script was destroyed without sending AS"},
        ValidateCase{"leaves_timer", 1, "shutdown: timer 9 was left running when the script was destroyed"},
        ValidateCase{"unknown_control", 1, "CE addresses control Missing, which panel 1"},
        ValidateCase{"unknown_panel", 1, "start-up: TP addresses panel 7, which is not loaded"},
        ValidateCase{"malformed", 1, "malformed command: a quoted field must end at a blank"},
        ValidateCase{"crashes", 1, "the script crashed: Segmentation fault (signal 11) during step"},
        ValidateCase{"no_entry_point", 2, "the library has no entry point load_ulvo_client_script"}),
    [](const auto& info) { return std::string(info.param.fixture); });

TEST(ValidateCrash, NamesTheSeedAndStepThatReproduceIt) {
    ValidateOptions options;
    options.library = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_crashes.so";
    options.studio = ULVO_TEST_STUDIO;
    options.panels = ULVO_FIXTURE_PANELS;
    options.seed = 11;
    options.steps = 300;
    std::ostringstream first, again;
    validateScript(options, first);
    const std::string text = first.str();
    const auto at = text.find("--steps ");
    ASSERT_NE(at, std::string::npos) << text;
    options.steps = std::stoull(text.substr(at + 8));
    EXPECT_LE(options.steps, 300u);
    validateScript(options, again);
    EXPECT_EQ(again.str(), text);  // the same seed and that many steps crash at the same step
}

TEST(ValidateHang, AScriptThatNeverReturnsIsEndedAtTheTimeLimit) {
    ValidateOptions options;
    options.library = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_hangs.so";
    options.studio = ULVO_TEST_STUDIO;
    options.panels = ULVO_FIXTURE_PANELS;
    options.steps = 300;
    options.timeLimit = 1;
    std::ostringstream report;
    EXPECT_EQ(validateScript(options, report), 1);
    EXPECT_THAT(report.str(),
                HasSubstr("the script did not finish: no end within 1 s (caught in a loop?) during step"));
}

TEST(ValidateInput, AMissingLibraryIsAnInputError) {
    ValidateOptions options;
    options.library = "/nonexistent/libscript.so";
    std::ostringstream report;
    EXPECT_EQ(validateScript(options, report), 2);
    EXPECT_THAT(report.str(), HasSubstr("cannot load this script library"));
}

}  // namespace
