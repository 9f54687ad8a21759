// What ulvo-host makes of wrong files given to it: each is an input error of
// that file (status 2, with the file, the line and what was expected), never
// a fault blamed on the script, whatever the command and --quiet or not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "run_host.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

// A panel with the controls the fixture script needs, used where the panel is not what is being
// tested. A case that expects status 2 with it must then fail for its scenario or studio file.
const std::string fixturePanel = R"(<panel title="Fixture">
  <display name="Display" label="Says" text="nothing yet"/>
  <button name="Go" label="GO"/>
  <button name="Route" label="ROUTE"/>
</panel>
)";

// The good fixture script on a panels folder and a scenario of the case's own,
// in a fresh folder: {dir} in the words stands for it.
struct BadInput {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores, and
    // must be unique within its suite instantiation.
    const char* name;
    std::map<std::string, std::string> files;  // relative path -> content
    // May hold {dir}, which is replaced only when the test runs, because the folder is not known
    // when the case is built.
    std::string arguments;
    int status;
    // A part of the expected output, not the whole of it. {dir} is replaced here too, so a case
    // can ask for the full path or just for the end of it.
    std::string output;
};

// Without this, a failing case could be printed as raw bytes; googletest finds the function by the
// type of its argument.
void PrintTo(const BadInput& test, std::ostream* out) { *out << test.name; }

class BadInputs : public ::testing::TestWithParam<BadInput> {
protected:
    // The process number keeps test processes running side by side apart. Cases within one process
    // share the path, which works because each removes the folder before the next creates it. The
    // panels folder is made even when a case puts nothing in it, so the missing-panel cases lack a
    // file and not the folder.
    BadInputs() : folder(fs::temp_directory_path() / ("ulvo-bad-input-" + std::to_string(getpid()))) {
        fs::create_directories(folder / "panels");
    }
    ~BadInputs() override { fs::remove_all(folder); }

    std::string words(std::string text) const {
        // Each turn searches from the start again, so several {dir} are all replaced, as in
        // runQuiet, which has two. The 5 is the length of "{dir}". The loop ends because the
        // folder's own path does not contain that text.
        for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
            text.replace(at, 5, folder.string());
        return text;
    }

    fs::path folder;
};

TEST_P(BadInputs, AreInputErrorsOfTheirFile) {
    for (const auto& [path, text] : GetParam().files) {
        // A case may name a file several folders deep, such as studioFile, and opening a stream
        // does not create folders.
        fs::create_directories((folder / path).parent_path());
        // Binary keeps the bytes as the case gives them, byte-order marks included. The stream is
        // a temporary, so the file is flushed and closed at the end of this statement, before the
        // host reads it.
        std::ofstream(folder / path, std::ios::binary) << text;
    }
    const CliRun run = ulvoHost(words(GetParam().arguments));
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    EXPECT_THAT(run.output, HasSubstr(words(GetParam().output)));
    // These two checks hold for the status 0 cases as well: neither a wrong file nor a near miss
    // may be reported as the script's fault.
    EXPECT_THAT(run.output, Not(HasSubstr("broke the host contract")));
    EXPECT_THAT(run.output, Not(HasSubstr("crashed")));
}

const std::string good = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_good.so";
// The space at each end lets the pieces be joined without more care. Strings at this level are
// initialized in the order they stand, so one that uses another must come after it.
const std::string onPanels = " --studio " + std::string(ULVO_TEST_STUDIO) + " --system " + ULVO_TEST_SYSTEM +
                             " --panels {dir}/panels ";
// Differs from runLoud in --quiet alone. The unknown element is tried with both and with validate,
// since the error must come out in each.
const std::string runQuiet = "run --quiet --library " + good + onPanels + "{dir}/a.scenario";
const std::string runLoud = "run --library " + good + onPanels + "{dir}/a.scenario";
const std::string validateGood = "validate " + good + onPanels + "--steps 50";
// The press gives the script something to do after loading. Cases that must fail or pass at the
// load itself use "load" alone.
const std::string loadAndGo = "load\npress 1 Go\n";

INSTANTIATE_TEST_SUITE_P(
    PanelFiles, BadInputs,
    ::testing::Values(
        BadInput{
            "unknown_element_quiet",
            {{"panels/Fixture.ulvo_ui", "<panel>\n<button name=\"Go\"/>\n<knob name=\"K\"/>\n</panel>\n"},
             {"a.scenario", loadAndGo}},
            runQuiet,
            2,
            "{dir}/panels/Fixture.ulvo_ui:3: panel 1 cannot be shown: unknown element <knob>"},
        BadInput{
            "unknown_element",
            {{"panels/Fixture.ulvo_ui", "<panel>\n<button name=\"Go\"/>\n<knob name=\"K\"/>\n</panel>\n"},
             {"a.scenario", loadAndGo}},
            runLoud,
            2,
            "Fixture.ulvo_ui:3: panel 1 cannot be shown: unknown element <knob>"},
        BadInput{
            "unknown_element_validate",
            {{"panels/Fixture.ulvo_ui", "<panel>\n<button name=\"Go\"/>\n<knob name=\"K\"/>\n</panel>\n"}},
            validateGood,
            2,
            "Fixture.ulvo_ui:3: panel 1 cannot be shown: unknown element <knob>"},
        BadInput{"missing_at_load",
                 {{"a.scenario", "load\n"}},
                 runQuiet,
                 2,
                 "{dir}/panels/Fixture.ulvo_ui: panel 1 cannot be shown: cannot read this panel file"},
        BadInput{"missing",
                 {{"a.scenario", loadAndGo}},
                 runQuiet,
                 2,
                 "{dir}/panels/Fixture.ulvo_ui: panel 1 cannot be shown: cannot read this panel file"},
        BadInput{"missing_validate", {}, validateGood, 2, "Fixture.ulvo_ui: panel 1 cannot be shown"},
        BadInput{"empty",
                 {{"panels/Fixture.ulvo_ui", ""}, {"a.scenario", loadAndGo}},
                 runQuiet,
                 2,
                 "Fixture.ulvo_ui:1: panel 1 cannot be shown: the panel file is empty"},
        BadInput{
            "nested",
            {{"panels/Fixture.ulvo_ui",
              "<panel>\n<button name=\"Go\">\n  <display name=\"Inner\"/>\n</button>\n</panel>\n"},
             {"a.scenario", loadAndGo}},
            runQuiet,
            2,
            "Fixture.ulvo_ui:3: panel 1 cannot be shown: <display> inside <button name=\"Go\">: controls "
            "do not nest"},
        BadInput{"not_xml",
                 {{"panels/Fixture.ulvo_ui", "<panel>\n<button name=\"Go\">\n</panel>\n"},
                  {"a.scenario", loadAndGo}},
                 runQuiet,
                 2,
                 "Fixture.ulvo_ui:"},
        // The near miss: a byte-order mark before the XML is read as any reader does.
        BadInput{"byte_order_mark_read",
                 {{"panels/Fixture.ulvo_ui", "\xEF\xBB\xBF" + fixturePanel}, {"a.scenario", loadAndGo}},
                 runQuiet,
                 0,
                 "1 scenario: 1 passed"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Scenarios, BadInputs,
    ::testing::Values(
        BadInput{"a_folder",
                 {{"panels/Fixture.ulvo_ui", fixturePanel}},
                 "run --library " + good + onPanels + "{dir}/panels",
                 2,
                 "{dir}/panels: a folder, not a scenario"},
        BadInput{
            "advance_beyond_64_bits",
            {{"panels/Fixture.ulvo_ui", fixturePanel}, {"a.scenario", "load\nadvance 307445734561826m\n"}},
            runQuiet,
            2,
            "a.scenario:2: expected a duration such as 500ms, 10s or 2m (at most a day), found "
            "'307445734561826m'"},
        BadInput{"advance_a_day_and_a_minute",
                 {{"panels/Fixture.ulvo_ui", fixturePanel}, {"a.scenario", "load\nadvance 1441m\n"}},
                 runQuiet,
                 2,
                 "a.scenario:2: expected a duration"},
        BadInput{"advance_a_day",
                 {{"panels/Fixture.ulvo_ui", fixturePanel}, {"a.scenario", "load\nadvance 1440m\n"}},
                 runQuiet,
                 0,
                 "1 scenario: 1 passed"},
        BadInput{"byte_order_mark_skipped",
                 {{"panels/Fixture.ulvo_ui", fixturePanel}, {"a.scenario", "\xEF\xBB\xBFload\n"}},
                 runQuiet,
                 0,
                 "1 scenario: 1 passed"},
        BadInput{"unseen_byte_shown",
                 {{"panels/Fixture.ulvo_ui", fixturePanel}, {"a.scenario", "load\n\xEF\xBB\xBFpress 1 Go\n"}},
                 runQuiet,
                 2,
                 "a.scenario:2: unknown step '\\xEF\\xBB\\xBFpress'"}),
    [](const auto& info) { return std::string(info.param.name); });

const std::string studioFile = "studio/SYS/config/system/dev_012.ini";
const std::string sdiRouter = "[Device]\nName=CTA SDI Router\nRouter=yes\n[Database]\nDatabaseSize_0=4\n";
// No --system is given, unlike in onPanels; the studio written by these cases has the single
// system folder SYS.
const std::string onStudio = " --studio {dir}/studio --panels {dir}/panels ";

INSTANTIATE_TEST_SUITE_P(
    Studios, BadInputs,
    ::testing::Values(
        BadInput{"database_above_the_bound",
                 {{studioFile, sdiRouter + "DatabaseSize_1=2147483647\n"},
                  {"panels/Fixture.ulvo_ui", fixturePanel},
                  {"a.scenario", loadAndGo}},
                 "run --quiet --library " + good + onStudio + "{dir}/a.scenario",
                 2,
                 "{dir}/" + studioFile + ":6: DatabaseSize_1=2147483647 is more than the 1000000 entries"},
        BadInput{
            "database_above_the_bound_validate",
            {{studioFile, sdiRouter + "DatabaseSize_1=1000001\n"}, {"panels/Fixture.ulvo_ui", fixturePanel}},
            "validate " + good + onStudio + "--steps 20",
            2,
            "dev_012.ini:6: DatabaseSize_1=1000001 is more than the 1000000 entries"},
        BadInput{"range_to_the_32_bit_end",
                 {{studioFile, sdiRouter + "DatabaseSize_1=4\n[Database_0]\n1-2147483647=Camera %n\n"},
                  {"panels/Fixture.ulvo_ui", fixturePanel},
                  {"a.scenario", loadAndGo}},
                 "run --quiet --library " + good + onStudio + "{dir}/a.scenario",
                 2,
                 "dev_012.ini:8: entries 1-2147483647 lie outside database 0"},
        // The near miss: the largest router there may be, polled whole by validate.
        BadInput{"largest_router_validate",
                 {{studioFile, sdiRouter + "DatabaseSize_1=1000000\n[Database_0]\n0-4=Camera %i\n"},
                  {"panels/Fixture.ulvo_ui", fixturePanel}},
                 "validate " + good + onStudio + "--steps 20",
                 0,
                 "no violation"},
        // A name in another encoding than UTF-8 is shown as the replacement character.
        BadInput{"name_not_utf8_json",
                 {{studioFile, sdiRouter + "DatabaseSize_1=4\n[Database_0]\n0=Caf\xE9 \xC3\xA9\n"},
                  {"panels/Fixture.ulvo_ui", fixturePanel},
                  {"a.scenario", "load\n"}},
                 "run --json --library " + good + onStudio + "{dir}/a.scenario",
                 0,
                 "\"text\":\"revertive CTA SDI Router (12) destination 1 = source 0 \\\"Caf\\ufffd "
                 "\xC3\xA9\\\"\""}),
    [](const auto& info) { return std::string(info.param.name); });

// An unknown step of any length is shown by its start, with its length; one
// of 40 characters, the near miss, whole.
TEST(UnknownStep, IsShownByItsStart) {
    // This test is outside the fixture, so it makes and removes its own folder, under another
    // prefix than the one BadInputs uses.
    const fs::path folder = fs::temp_directory_path() / ("ulvo-long-step-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const auto said = [&](std::size_t length) {
        std::ofstream(folder / "a.scenario", std::ios::trunc) << "load\n" << std::string(length, 'x') << "\n";
        return ulvoHost("run --quiet --library " + good + " --studio " + ULVO_TEST_STUDIO + " --system " +
                        ULVO_TEST_SYSTEM + " --panels " + ULVO_FIXTURE_PANELS + " " +
                        (folder / "a.scenario").string());
    };
    // Both runs are over before the folder goes, and the checks need only the captured output. The
    // two are made in the order written, which matters because they share a file.
    const CliRun long_ = said(1000000), fits = said(40);
    fs::remove_all(folder);
    // The message is cut to 500 characters, since a failure here could mean that the whole step of
    // a million was printed.
    EXPECT_EQ(long_.status, 2) << long_.output.substr(0, 500);
    EXPECT_THAT(long_.output, HasSubstr("a.scenario:2: unknown step '" + std::string(40, 'x') +
                                        "...' (1000000 characters)"));
    // Catches the step being printed whole elsewhere in the output, which the check above would
    // not notice.
    EXPECT_LT(long_.output.size(), 2000u);
    EXPECT_EQ(fits.status, 2) << fits.output;
    // The closing quote right after the 40th character shows that nothing was cut and no length
    // added: 40 is the longest step shown whole.
    EXPECT_THAT(fits.output,
                HasSubstr("a.scenario:2: unknown step '" + std::string(40, 'x') + "'; expected one of"));
}

// A script that crashes before its entry point returns: the report says where.
TEST(CrashAtLoad, IsReportedDuringTheStartUp) {
    // A real crash of the script, to set against the input errors above: the status is 1 here, not
    // 2, and the report does name the script.
    const std::string library = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_crashes_at_load.so";
    const std::string studio = std::string(" --studio ") + ULVO_TEST_STUDIO + " --system " +
                               ULVO_TEST_SYSTEM + " --panels " + ULVO_FIXTURE_PANELS;
    const CliRun checked = ulvoHost("validate " + library + studio + " --steps 10 --no-shrink");
    EXPECT_EQ(checked.status, 1) << checked.output;
    // The phrase after the signal is the point of the test: no step has run yet, so the report
    // must place the crash in the start-up instead of at a step.
    EXPECT_THAT(checked.output,
                HasSubstr("the script crashed: Segmentation fault (signal 11) during start-up"));
}

// A panel folder with an apostrophe, given to kavrin as its path text: the
// script sends the quote as a grave accent, so the files it names are not
// found; the error says why.
TEST(PanelFolderWithAnApostrophe, SaysWhyNoPanelLoads) {
    // The apostrophe in the folder's name is what is being tested; the process number keeps runs
    // side by side apart.
    const fs::path folder = fs::temp_directory_path() / ("ulvo-it's-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The real panels are copied in, so the files do exist under this path. What keeps them from
    // being found is the changed quote in the path the script sends.
    fs::copy(ULVO_PANELS_FOLDER, folder, fs::copy_options::recursive);
    std::ofstream(folder / "a.scenario") << "load\n";
    // The folder reaches the script through --script-path, with no --panels given, so the script
    // builds the panel paths itself, apostrophe included. The path ends in a slash.
    const CliRun run = ulvoHost(std::string("run --quiet --library ") + KAVRIN_LIBRARY + " --studio " +
                                ULVO_TEST_STUDIO + " --system " + ULVO_TEST_SYSTEM + " --script-path \"" +
                                folder.string() + "/\" \"" + folder.string() + "/a.scenario\"");
    fs::remove_all(folder);
    // Status 2 again: the folder's name counts as wrong input, not as a fault of the script.
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr("a command cannot hold a single quote, so the script sent each as `"));
}

}  // namespace
