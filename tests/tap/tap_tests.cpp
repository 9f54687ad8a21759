// Sessions recorded through ulvo-tap under the offline host, and replayed by
// ulvo-host replay: against the same script, a changed one, a crashing one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/run_host.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

// The tap's two variables, set for the programs started while this lives.
class TapVariables {
public:
    TapVariables(const std::string& script, const fs::path& log) {
        setenv("ULVO_TAP_SCRIPT", script.c_str(), 1);
        setenv("ULVO_TAP_LOG", log.string().c_str(), 1);
    }
    ~TapVariables() {
        unsetenv("ULVO_TAP_SCRIPT");
        unsetenv("ULVO_TAP_LOG");
    }
    TapVariables(const TapVariables&) = delete;
    TapVariables& operator=(const TapVariables&) = delete;
};

// ulvo-host with the tap in front of `script`, recording to `log`.
CliRun throughTap(const std::string& script, const fs::path& log, const std::string& arguments) {
    const TapVariables tapped(script, log);
    return ulvoHost(arguments);
}

std::string quote(const std::string& text) { return "'" + text + "'"; }

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The number of the first line that matches `pattern`, 0 when none does.
int firstLine(const std::string& text, const std::string& pattern) {
    const std::regex wanted(pattern);
    const auto lines = linesOf(text);
    for (std::size_t at = 0; at < lines.size(); ++at)
        if (std::regex_match(lines[at], wanted)) return static_cast<int>(at) + 1;
    return 0;
}

int count(const std::string& text, const std::string& piece) {
    int found = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++found;
    return found;
}

const std::string tap = TAP_LIBRARY;
const std::string kavrin = KAVRIN_LIBRARY;
const std::string changed = CHANGED_LIBRARY;
const std::string tour = std::string(ULVO_EXAMPLE_STUDIO) + "/tour.scenario";
const std::string panels = std::string(" --panels ") + ULVO_PANELS_FOLDER + " ";

// A folder of this test's own, gone with it. Other builds and worktrees run
// these tests at the same time on the same machine, so no test may write a
// file of a fixed name in the shared temporary folder.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = (fs::temp_directory_path() / "ulvo-tap-test-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a folder for the test: " + name);
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class TapSession : public ::testing::Test {
protected:
    void SetUp() override { recording_ = folder_ / "session.scenario"; }

    // The tour of the example studio (or a copy of it) with the tap in front of kavrin.
    CliRun recordTour(const fs::path& studio = ULVO_EXAMPLE_STUDIO) const {
        return throughTap(kavrin, recording_,
                          "run --quiet --library " + quote(tap) + panels + "--studio " +
                              quote(studio.string()) + " " + quote(tour));
    }
    CliRun replay(const std::string& script, const std::string& options = "--quiet") const {
        return ulvoHost("replay " + quote(recording_.string()) + " --library " + quote(script) + " " +
                        options);
    }

    const ScratchFolder scratch_;
    const fs::path& folder_ = scratch_.path();
    fs::path recording_;
};

// The whole tour runs through the tap as it runs without it: every expectation
// of the tour holds, so the tap changed nothing the script or the host saw.
// Its recording names the script, carries the studio's configuration, and
// replays against the same script with no studio at all.
TEST_F(TapSession, TheTourRecordedReplaysWithoutItsStudio) {
    const fs::path studio = folder_ / "studio";
    fs::copy(ULVO_EXAMPLE_STUDIO, studio, fs::copy_options::recursive);
    const CliRun recorded = recordTour(studio);
    ASSERT_EQ(recorded.status, 0) << recorded.output;
    EXPECT_THAT(recorded.output, HasSubstr("1 scenario: 1 passed, 0 failed"));

    const std::string text = contents(recording_);
    EXPECT_EQ(text.rfind("# ulvo-tap 1.0.0 recording of the script " + kavrin + "\n", 0), 0u)
        << text.substr(0, 200);
    EXPECT_THAT(text, HasSubstr("environment QV_ROOT \"" + studio.string() + "\"\n"));
    EXPECT_THAT(text, HasSubstr("environment QV_SYSTEM \"STUDIO3\"\n"));
    // Here names are opened exactly, and the recording says so before its files.
    EXPECT_LT(text.find("\nconfig-case exact\n"), text.find("\nconfig "));
    EXPECT_THAT(text, HasSubstr("config system/dev_031.ini DatabaseSize_1=200\n"));
    EXPECT_THAT(text, HasSubstr("config torvale.ini value=40\n"));
    // The line's entry, read at start-up, with the studio's answer.
    EXPECT_THAT(text, HasSubstr("expect RN 42 1 40\nreply \"RN 42 1 40\" \"121,57\"\n"));
    // A revertive of the CTA SDI router with its source's name, as delivered.
    EXPECT_THAT(text, HasSubstr("deliver revertive 31 0 5 12 \"Camera 12\"\n"));
    EXPECT_THAT(text, HasSubstr("deliver parent \"_events\"\nexpect-reply notify=*\n"));
    EXPECT_THAT(text, HasSubstr("\ndestroy\n"));

    // The studio is gone: the script reads the configuration the recording carries.
    fs::remove_all(studio);
    const CliRun same = replay(kavrin);
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_THAT(same.output, HasSubstr("commands as in the field"));

    // Without it, no CAR-to-CTA line is configured, so its entry is not read.
    std::string stripped;
    for (const auto& line : linesOf(text))
        if (line.rfind("config ", 0) != 0) stripped += line + "\n";
    std::ofstream(recording_, std::ios::binary) << stripped;
    const CliRun unconfigured = replay(kavrin);
    EXPECT_EQ(unconfigured.status, 1) << unconfigured.output;
    EXPECT_THAT(unconfigured.output,
                HasSubstr("recorded: RN 42 1 40\n  actual:   PS '50' 'panSwitch.ulvo_ui'"));
}

// A script whose Take flashes at another rate differs at the first arming of
// a Take: replay names that line, the recorded and the actual command, and
// shows the recording around it. Up to the line before, the two agree.
TEST_F(TapSession, AChangedScriptFailsAtItsFirstChangedCommand) {
    ASSERT_EQ(recordTour().status, 0);
    const std::string text = contents(recording_);
    const int line = firstLine(text, "expect ET [0-9]+ 500");
    ASSERT_GT(line, 0) << "the tour arms no Take";
    const std::string recorded = linesOf(text)[static_cast<std::size_t>(line) - 1].substr(7);

    const CliRun differs = replay(changed);
    EXPECT_EQ(differs.status, 1) << differs.output;
    EXPECT_THAT(differs.output, HasSubstr(recording_.string() + ":" + std::to_string(line) +
                                          ": the script did not send what it sent in the field"));
    EXPECT_THAT(differs.output, HasSubstr("recorded: " + recorded + "\n"));
    EXPECT_THAT(differs.output, HasSubstr("actual:   " + recorded.substr(0, recorded.size() - 3) + "400\n"));
    EXPECT_TRUE(std::regex_search(differs.output,
                                  std::regex(">  *" + std::to_string(line) + "  expect " + recorded + "\n")))
        << differs.output;

    // --until stops before the line, also inside the message it belongs to.
    const CliRun before = replay(changed, "--quiet --until " + std::to_string(line - 1));
    EXPECT_EQ(before.status, 0) << before.output;
    EXPECT_EQ(replay(changed, "--quiet --until " + std::to_string(line)).status, 1);

    // --json: one object a line, the difference among them.
    const CliRun json = replay(changed, "--json");
    EXPECT_EQ(json.status, 1);
    for (const auto& row : linesOf(json.output)) EXPECT_EQ(row.front(), '{') << row;
    EXPECT_THAT(json.output, HasSubstr("\"event\":\"failure\""));
}

// The replies a replay gives are the recorded ones, and the script's own
// reply to a parent is compared too: each edit of the recording shows.
TEST_F(TapSession, TheReplayAnswersAndChecksAsRecorded) {
    const std::string field = contents(std::string(ULVO_TAP_RECORDINGS) + "/conformance_wine.scenario");
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = field;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        std::ofstream(recording_, std::ios::binary) << text;
        return firstLine(text, ".*" + std::regex_replace(to, std::regex("[.*\\\\]"), "\\$&") + ".*");
    };
    std::ofstream(recording_, std::ios::binary) << field;
    ASSERT_EQ(replay(kavrin).status, 0);

    // The name the host gave is what the script shows.
    const int named = edited("reply \"RN 12 1 5\" \"Dst 5\"", "reply \"RN 12 1 5\" \"Dst 6\"");
    const CliRun renamed = replay(kavrin);
    EXPECT_EQ(renamed.status, 1) << renamed.output;
    EXPECT_THAT(renamed.output, HasSubstr(":" + std::to_string(named + 2) + ": the script did not send"));
    EXPECT_THAT(
        renamed.output,
        HasSubstr("recorded: TP 'text=Dst 5' '3' 'DestName'\n  actual:   TP 'text=Dst 6' '3' 'DestName'"));

    const int replied = edited("expect-reply notify=*", "expect-reply notify=all");
    const CliRun other = replay(kavrin);
    EXPECT_EQ(other.status, 1) << other.output;
    EXPECT_THAT(other.output, HasSubstr(":" + std::to_string(replied) +
                                        ": the script did not reply to the parent as it did in the field\n"
                                        "  recorded: \"notify=all\"\n  actual:   \"notify=*\""));
}

// What was recorded up to a crash of the script is on disk, down to the
// message it crashed in, and replays: the script crashes there again, while
// a script that does not crash differs at the same message.
TEST_F(TapSession, ACrashLeavesTheRecordingUpToItsMessage) {
    const std::string crashing = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_crashes.so";
    const std::string good = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_good.so";
    const std::string run = " run --quiet --library " + quote(tap) + " --studio " + quote(ULVO_TEST_STUDIO) +
                            " --system " + ULVO_TEST_SYSTEM + " --panels " + quote(ULVO_FIXTURE_PANELS) +
                            " " + quote(std::string(ULVO_HOST_SOURCES) + "/cli/fixture_crash.scenario");
    const CliRun crashed = throughTap(crashing, recording_, run);
    ASSERT_EQ(crashed.status, 1) << crashed.output;
    ASSERT_THAT(crashed.output, HasSubstr("the script crashed"));

    // The process died with the file still mapped: past the last line it
    // holds the padding, line breaks only, which a scenario reads as blank lines.
    const std::string padded = contents(recording_);
    const std::string text = padded.substr(0, padded.find_last_not_of('\n') + 2);
    EXPECT_GT(padded.size(), text.size());
    EXPECT_EQ(padded.find_first_not_of('\n', text.size()), std::string::npos);
    const auto lines = linesOf(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "deliver button 1 Route \"button=released\"");
    EXPECT_THAT(text, HasSubstr("expect SD 'CTA SDI Router'\nreply \"SD 'CTA SDI Router'\" \"12\"\n"));

    // The configuration tree the replay makes goes with it, also when the script crashes in it.
    const fs::path temporary = folder_ / "temporary";
    fs::create_directory(temporary);
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    const CliRun again = replay(crashing);
    if (saved)
        setenv("TMPDIR", before.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_THAT(again.output, HasSubstr("the script crashed: Segmentation fault (signal 11) during " +
                                        recording_.string() + ":" + std::to_string(lines.size())));
    // The mended script goes on where the field's session ended: a difference, said as such.
    const CliRun mended = replay(good);
    EXPECT_EQ(mended.status, 1) << mended.output;
    EXPECT_THAT(mended.output, HasSubstr(recording_.string() + ":" + std::to_string(lines.size()) +
                                         ": the field's session ended here, the script never destroyed"));

    // A second session never writes over the first: it goes beside it.
    ASSERT_EQ(throughTap(crashing, recording_, run).status, 1);
    EXPECT_EQ(contents(recording_), padded);
    EXPECT_TRUE(fs::exists(folder_ / "session-2.scenario"));
}

// A recording that cannot be written costs the session nothing: the tour
// still passes through the tap, and the debugger output says so once.
TEST_F(TapSession, AnUnwritableRecordingStillForwards) {
    const fs::path nowhere = folder_ / "no such folder" / "session.scenario";
    const CliRun run = throughTap(kavrin, nowhere,
                                  "run --library " + quote(tap) + panels + "--studio " +
                                      quote(ULVO_EXAMPLE_STUDIO) + " " + quote(tour));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("1 scenario: 1 passed, 0 failed"));
    EXPECT_EQ(count(run.output, "ulvo-tap: cannot write the recording " + nowhere.string()), 1) << run.output;
    EXPECT_FALSE(fs::exists(nowhere));
}

// The tap's own conduct, in front of kavrin, keeps the host contract over a
// random session of every message type; that session replays too.
TEST_F(TapSession, TheTapInFrontOfKavrinPassesValidateAndItsSessionReplays) {
    const CliRun validated = throughTap(kavrin, recording_,
                                        "validate " + quote(tap) + " --seed 3 --steps 20000" + panels +
                                            "--studio " + quote(ULVO_EXAMPLE_STUDIO));
    EXPECT_EQ(validated.status, 0) << validated.output;
    const std::string text = contents(recording_);
    for (const char* delivered : {"deliver type 8\n", "deliver type -1\n", "deliver release none\n",
                                  "deliver hostvalue\n", "deliver database ", "deliver tick "})
        EXPECT_THAT(text, HasSubstr(delivered));
    // Megabytes written through views that moved along the file, each line
    // whole, and at the script's end the file cut to its last line.
    EXPECT_GT(text.size(), 2u << 20);
    EXPECT_TRUE(text.ends_with("\n# the script is destroyed; the session ends\n"));
    const CliRun same = replay(kavrin);
    EXPECT_EQ(same.status, 0) << same.output;
}

// Installed as a facility would: the tap under the script's own name, the
// real script beside it as NAME.real, the recording beside them by date and time.
TEST_F(TapSession, InstalledUnderTheScriptsNameItFindsTheRealOneBesideIt) {
    fs::copy_file(tap, folder_ / "libkavrin.so");
    fs::copy_file(kavrin, folder_ / "libkavrin.real.so");
    const CliRun run = ulvoHost("run --quiet --library " + quote((folder_ / "libkavrin.so").string()) +
                                panels + "--studio " + quote(ULVO_EXAMPLE_STUDIO) + " " + quote(tour));
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<fs::path> recordings;
    for (const auto& entry : fs::directory_iterator(folder_))
        if (std::regex_match(entry.path().filename().string(),
                             std::regex("libkavrin-[0-9]{8}-[0-9]{6}\\.scenario")))
            recordings.push_back(entry.path());
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_THAT(contents(recordings[0]),
                HasSubstr("recording of the script " + (folder_ / "libkavrin.real.so").string()));
}

// A real script that cannot be had is reported, and the tap returns null as a
// script that fails to start.
TEST_F(TapSession, WithoutItsRealScriptTheTapDoesNotStart) {
    const std::string scenario = quote(std::string(ULVO_HOST_SOURCES) + "/cli/fixture_crash.scenario");
    const CliRun missing =
        throughTap("/nonexistent/libscript.so", recording_, "run --library " + quote(tap) + " " + scenario);
    EXPECT_EQ(missing.status, 2) << missing.output;
    EXPECT_THAT(missing.output,
                HasSubstr("ulvo-tap: the real script cannot be loaded: /nonexistent/libscript.so"));
    EXPECT_THAT(missing.output, HasSubstr("the entry point returned no script object"));

    // validate says the tap's own reason too, though it shows no trace.
    const CliRun validated =
        throughTap("/nonexistent/libscript.so", recording_, "validate " + quote(tap) + " --steps 5");
    EXPECT_EQ(validated.status, 2) << validated.output;
    EXPECT_THAT(validated.output,
                HasSubstr("the entry point returned no script object; its debugger output: "
                          "ulvo-tap: the real script cannot be loaded: /nonexistent/libscript.so"));

    const CliRun itself = throughTap(tap, recording_, "run --library " + quote(tap) + " " + scenario);
    EXPECT_EQ(itself.status, 2) << itself.output;
    EXPECT_THAT(itself.output, HasSubstr("ULVO_TAP_SCRIPT names the tap itself"));
}

struct Unreadable {
    const char* name;
    std::string recording;
    std::string says;  // after "file:LINE: "
    int line;
};

void PrintTo(const Unreadable& test, std::ostream* out) { *out << test.name; }

class UnreadableRecording : public ::testing::TestWithParam<Unreadable> {};

// Exit 2 for a recording replay cannot read, with the file, the line and what was expected.
TEST_P(UnreadableRecording, IsRefusedWithItsLine) {
    const ScratchFolder scratch;
    const fs::path path = scratch.path() / (std::string(GetParam().name) + ".scenario");
    std::ofstream(path, std::ios::binary) << GetParam().recording;
    const CliRun run = ulvoHost("replay " + quote(path.string()) + " --library " + quote(kavrin));
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output,
                HasSubstr(path.string() + ":" + std::to_string(GetParam().line) + ": " + GetParam().says));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, UnreadableRecording,
    ::testing::Values(
        Unreadable{"bad_delivery", "load\ndeliver tick soon\n", "expected a timer id, found 'soon'", 2},
        Unreadable{"studio_step", "load\npress 3 Take\n", "a replay has no studio to do 'press 3 Take'", 2},
        Unreadable{"reply_alone", "load\nreply \"SD 'X'\" \"1\"\n",
                   "expected this reply right after the expect line", 2},
        Unreadable{"reply_of_another", "load\nexpect SD 'Y'\nreply \"SD 'X'\" \"1\"\n",
                   "expected this reply right after the expect line of its command (SD 'X')", 3},
        Unreadable{"before_load", "# nothing loaded\nexpect AS\n", "expected load first", 2},
        // At the line that sets it, not at the first setting.
        Unreadable{"system_outside", "environment QV_ROOT \"/qv\"\nenvironment QV_SYSTEM \"../..\"\nload\n",
                   "QV_SYSTEM '../..' is not a folder name the replay can make", 2},
        Unreadable{"config_without_root",
                   "environment QV_SYSTEM \"S\"\nconfig a.ini [A]\nconfig b.ini [B]\nload\n",
                   "configuration files are recorded, but QV_ROOT or QV_SYSTEM is not", 2},
        Unreadable{"nul_byte", std::string("load\nexpect TP 'a\0b'\n", 21),
                   "expected a recording's line as text; this line holds a NUL byte", 2},
        // A comment is no step, but it is a line of the recording all the same.
        Unreadable{"nul_in_comment", std::string("load\n# at 0.5\0\n", 15),
                   "expected a recording's line as text; this line holds a NUL byte", 2},
        Unreadable{"reply_words", "load\nexpect SD 'X'\nreply \"SD 'X'\" 1\n",
                   "expected reply \"COMMAND\" \"TEXT\"|none", 3},
        Unreadable{"nested_words", "load\nexpect SD 'X'\nnested SD\ndeliver tick 1\nend-nested\n",
                   "expected nested \"COMMAND\", the command the message came inside", 3},
        Unreadable{"delivered_unloaded", "load\ndestroy\ndeliver tick 3\n",
                   "no script is loaded at this step", 3},
        Unreadable{"quoted_escape", "load\nexpect-quoted \"TP%4\"\n",
                   "expected %XX (two hex digits) after each % in the quoted text", 2},
        Unreadable{"quoted_bare", "load\ndeliver parent \"x\"\nexpect-reply-quoted x\n",
                   "expected the text in double quotes", 3},
        Unreadable{"config_case_twice",
                   "environment QV_ROOT \"/qv\"\nconfig-case any\nenvironment QV_SYSTEM \"S\"\n"
                   "config-case exact\nload\n",
                   "expected one config-case step in a recording", 4},
        Unreadable{"quoted_reply_alone", "load\nexpect-reply-quoted \"x\"\n",
                   "expected expect-reply only after a parent message", 2}));

// A recording's deliver steps work in a studio's scenario too; its reply
// and configuration steps belong to replays.
TEST(DeliverInAScenario, ReachesTheScriptAsRecorded) {
    const ScratchFolder scratch;
    const fs::path path = scratch.path() / "deliver.scenario";
    const auto run = [&](const std::string& last) {
        std::ofstream(path, std::ios::binary)
            << "load\ndeliver hostvalue\nexpect-none\ndeliver type 8\nexpect-none\n"
               "deliver parent \"myParam=abc\"\nexpect-reply none\ndeliver parent \"return=myParam\"\n"
            << last << "\n";
        const CliRun shelled =
            ulvoHost("run --quiet --library " + quote(kavrin) + panels + "--studio " +
                     quote(ULVO_TEST_STUDIO) + " --system " + ULVO_TEST_SYSTEM + " " + quote(path.string()));
        return shelled;
    };
    const CliRun passes = run("expect-reply myParam=abc");
    EXPECT_EQ(passes.status, 0) << passes.output;
    const CliRun quoted = run("expect-reply-quoted \"myParam=abc\"");
    EXPECT_EQ(quoted.status, 0) << quoted.output;
    const CliRun notNone = run("expect-reply-quoted \"none\"");
    EXPECT_EQ(notNone.status, 1) << notNone.output;
    const CliRun differs = run("expect-reply myParam=abd");
    EXPECT_EQ(differs.status, 1) << differs.output;
    EXPECT_THAT(differs.output, HasSubstr("actual:   \"myParam=abc\""));
    const CliRun replyStep = run("reply \"SD 'X'\" \"1\"");
    EXPECT_EQ(replyStep.status, 2) << replyStep.output;
    EXPECT_THAT(replyStep.output, HasSubstr("this step belongs to a recording, with no studio"));
}

TEST(ReplayCommandLine, NeedsItsLibrary) {
    const CliRun run = ulvoHost("replay /nonexistent.scenario");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr("--library is required"));
    const CliRun missing = ulvoHost("replay /nonexistent.scenario --library " + quote(kavrin));
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.output, HasSubstr("/nonexistent.scenario: cannot read this recording"));
}

}  // namespace
