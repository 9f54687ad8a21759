// How things end. A recording says how its session ended, and replay tells
// the endings apart. SIGTERM, SIGINT or SIGHUP to ulvo-host replaying a
// script caught in a loop ends the child that runs the script and removes the
// configuration tree the replay made; the host then ends by the same signal.
// Killed outright, it still leaves no child behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/drive/replay.h"
#include "platform/os/script_library.h"
#include "tap/recording_format.h"
#include "tests/host/run_host.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

class Scratch {
public:
    Scratch() {
        std::string name = (fs::temp_directory_path() / "ulvo-ending-test-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a folder for the test: " + name);
        path_ = name;
    }
    ~Scratch() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::istringstream stat(contents(entry.path() / "stat"));
        std::string pid, command, state;
        pid_t ppid = 0;
        // The command stands in parentheses and may hold blanks: read past its last ')'.
        const std::string text = stat.str();
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        rest >> state >> ppid;
        if (ppid == parent) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

bool alive(pid_t pid) {
    return kill(pid, 0) == 0 &&
           contents("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos;
}

// ulvo-host started with `arguments`, its output to `log`, TMPDIR set to `temporary`.
pid_t startHost(const std::vector<std::string>& arguments, const fs::path& log, const fs::path& temporary) {
    const pid_t host = fork();
    if (host == 0) {
        setenv("TMPDIR", temporary.c_str(), 1);
        freopen(log.c_str(), "w", stdout);
        dup2(fileno(stdout), STDERR_FILENO);
        std::vector<char*> words{const_cast<char*>(ULVO_HOST_PROGRAM)};
        for (const auto& word : arguments) words.push_back(const_cast<char*>(word.c_str()));
        words.push_back(nullptr);
        execv(ULVO_HOST_PROGRAM, words.data());
        _exit(127);
    }
    return host;
}

// Waits until `host` has a child, and gives it the time to reach the step that
// hangs (what it writes is held until it ends, so its output cannot say).
pid_t childAtWork(pid_t host) {
    for (int tries = 0; tries < 200; ++tries) {
        const auto children = childrenOf(host);
        if (!children.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return children.front();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

bool goneWithin(pid_t pid, std::chrono::milliseconds time) {
    for (auto waited = std::chrono::milliseconds(0); waited < time; waited += std::chrono::milliseconds(20)) {
        if (!alive(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !alive(pid);
}

// The status `host` ends with, waited for a while; a host (and its child)
// still there by then is killed, so that a failing test leaves nothing running.
int endOf(pid_t host, pid_t child) {
    int status = 0;
    for (int tries = 0; tries < 500; ++tries) {
        if (waitpid(host, &status, WNOHANG) == host) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(host, SIGKILL);
    if (child > 0) kill(child, SIGKILL);
    waitpid(host, &status, 0);
    ADD_FAILURE() << "the host did not end";
    return status;
}

class EndingHost : public ::testing::Test {
protected:
    // A recording, made through the tap, of a session that hangs at the press of Route.
    void SetUp() override {
        recording = scratch.path() / "hangs.scenario";
        setenv("ULVO_TAP_SCRIPT", (std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_hangs.so").c_str(), 1);
        setenv("ULVO_TAP_LOG", recording.c_str(), 1);
        const CliRun made =
            ulvoHost(std::string("run --quiet --time-limit 1 --library ") + TAP_LIBRARY + " --studio " +
                     ULVO_TEST_STUDIO + " --system " + ULVO_TEST_SYSTEM + " --panels " + ULVO_FIXTURE_PANELS +
                     " " + ULVO_HOST_SOURCES + "/cli/fixture_crash.scenario");
        unsetenv("ULVO_TAP_SCRIPT");
        unsetenv("ULVO_TAP_LOG");
        ASSERT_EQ(made.status, 1) << made.output;
        ASSERT_THAT(contents(recording), HasSubstr("config "));
        temporary = scratch.path() / "temporary";
        fs::create_directory(temporary);
        log = scratch.path() / "host.log";
    }

    std::vector<std::string> replay() const {
        return {"replay", recording.string(), "--library",
                std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_hangs.so"};
    }

    Scratch scratch;
    fs::path recording, temporary, log;
};

TEST_F(EndingHost, ASignalToReplayEndsItsChildAndRemovesItsFolder) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t host = startHost(replay(), log, temporary);
        const pid_t child = childAtWork(host);
        if (child == 0) {
            kill(host, SIGKILL);
            waitpid(host, nullptr, 0);
        }
        ASSERT_NE(child, 0) << contents(log);
        EXPECT_FALSE(fs::is_empty(temporary)) << "the replay re-creates the configuration there";
        kill(host, signal);
        const int status = endOf(host, child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status << "\n" << contents(log);
        EXPECT_TRUE(goneWithin(child, std::chrono::seconds(2)));
        EXPECT_TRUE(fs::is_empty(temporary));
        EXPECT_THAT(contents(log), HasSubstr("ulvo-host: ended by " + std::string(strsignal(signal))));
        EXPECT_THAT(contents(log), HasSubstr("hangs.scenario:"));
    }
}

// Killed outright, the host can remove nothing, but the child dies with it.
TEST_F(EndingHost, TheChildDiesWithItsHost) {
    const pid_t host = startHost(replay(), log, temporary);
    const pid_t child = childAtWork(host);
    kill(host, SIGKILL);
    ASSERT_NE(child, 0) << contents(log);
    endOf(host, child);
    EXPECT_TRUE(goneWithin(child, std::chrono::seconds(2)));
    if (alive(child)) kill(child, SIGKILL);
}

// ---- the endings of a recording

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A recording made of the first `count` lines of the field's, then `tail` as it stands.
std::string firstLines(const std::vector<std::string>& lines, std::size_t count,
                       const std::string& tail = "") {
    std::string text;
    for (std::size_t at = 0; at < count && at < lines.size(); ++at) text += lines[at] + "\n";
    return text + tail;
}

struct Ending {
    const char* name;
    std::string recording;  // {line N} in what is said stands for the recording's line N
    std::string options;
    int status;
    std::string says;
};

void PrintTo(const Ending& test, std::ostream* out) { *out << test.name; }

class RecordingEnding : public ::testing::TestWithParam<Ending> {};

const std::vector<std::string> field =
    linesOf(contents(std::string(ULVO_TAP_RECORDINGS) + "/conformance_wine.scenario"));

TEST_P(RecordingEnding, IsToldApart) {
    const Scratch scratch;
    const fs::path path = scratch.path() / "session.scenario";
    std::ofstream(path, std::ios::binary) << GetParam().recording;
    // The replay's tree in a temporary folder of the test's own, gone with the replay.
    const fs::path temporary = scratch.path() / "temporary";
    fs::create_directory(temporary);
    const CliRun run = ulvoHost(
        "replay --quiet " + path.string() + " --library " + KAVRIN_LIBRARY + " " + GetParam().options, "",
        "TMPDIR=" + temporary.string() + " ");
    EXPECT_TRUE(fs::is_empty(temporary));
    EXPECT_EQ(run.status, GetParam().status) << run.output;
    std::string says = GetParam().says;
    for (std::size_t at; (at = says.find("{line ")) != std::string::npos;)
        says.replace(at, 6, path.string() + ":");
    for (std::size_t at; (at = says.find('}')) != std::string::npos;) says.erase(at, 1);
    EXPECT_THAT(run.output, HasSubstr(says));
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordingEnding,
    ::testing::Values(
        Ending{"closed", firstLines(field, field.size()), "", 0, "as in the field\n"},
        // The near miss of a cut: a byte-order mark before it all is no part of the recording.
        Ending{"byte_order_mark", "\xEF\xBB\xBF" + firstLines(field, field.size()), "", 0,
               "as in the field\n"},
        Ending{"given_up", firstLines(field, 97, "# recording given up: No space left on device\n"), "", 0,
               "{line 98}: the recording was given up here (No space left on device); the session went on "
               "unrecorded"},
        Ending{"unclosed", firstLines(field, 95), "", 1,
               "{line 95}: the field's session ended here, the script never destroyed"},
        Ending{"cut_mid_line", firstLines(field, 85, field[85].substr(0, 12)), "", 2,
               "{line 86}: the recording was cut short here: its last line ends mid-line"},
        Ending{
            "cut_mid_line_allowed", firstLines(field, 85, field[85].substr(0, 12)), "--allow-cut",
            replayedCut,
            "{line 86}: the recording was cut short here (its last line ends mid-line); replayed as far as "
            "it goes"},
        Ending{"cut_in_the_header", firstLines(field, 12), "", 2,
               "{line 12}: the recording was cut short here: it ends before the script is loaded"},
        Ending{"cut_in_the_header_allowed", firstLines(field, 12), "--allow-cut", replayedCut,
               "0 steps replayed, 0 commands as in the field as far as the recording goes"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- where a replay stops

// A session of the echo script, closed: each parent message comes back as a command and as the reply.
const std::string echoed =
    "load \"x\"\n"            // 1
    "expect PATH x\n"         // 2
    "deliver parent \"a\"\n"  // 3
    "expect a\n"              // 4
    "expect-reply a\n"        // 5
    "deliver parent \"b\"\n"  // 6
    "expect b\n"              // 7
    "expect-reply b\n"        // 8
    "destroy\n" +             // 9
    std::string(recording::closingLine) +
    "\n";  // 10

ReplayResult replayed(const std::string& text, ReplayOptions options = {}) {
    const Scratch scratch;
    const fs::path path = scratch.path() / "echo.scenario";
    std::ofstream(path, std::ios::binary) << text;
    const ScriptLibrary echo(ECHO_LIBRARY, ulvo_entry_point_name);
    return FieldRecording(path.string()).replay(echo, {}, options);
}

TEST(ReplayUntil, TakesTheMessageOnItsLine) {
    const ReplayResult whole = replayed(echoed);
    EXPECT_EQ(whole.status, 0) << whole.failure;
    EXPECT_EQ(whole.messages, 4u);
    EXPECT_EQ(whole.commands, 3u);
    ReplayOptions options;
    options.until = 6;
    const ReplayResult toB = replayed(echoed, options);
    EXPECT_EQ(toB.status, 0) << toB.failure;
    EXPECT_EQ(toB.messages, 3u) << "the message on line 6 is delivered";
    options.until = 5;
    const ReplayResult toA = replayed(echoed, options);
    EXPECT_EQ(toA.status, 0) << toA.failure;
    EXPECT_EQ(toA.messages, 2u);
    EXPECT_EQ(toA.commands, 2u);
}

// The last command recorded is compared like any other: a script that never sends it differs.
TEST(ReplayEnd, ARecordedLastCommandTheScriptNeverSendsIsADifference) {
    std::string text = echoed;
    text.replace(text.find("expect-reply b"), 0, "expect never sent\n");
    const ReplayResult result = replayed(text);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.failure, HasSubstr(":8: the script did not send what it sent in the field"));
    EXPECT_THAT(result.failure, HasSubstr("recorded: never sent\n  actual:   (no further command)"));
}

// ---- the parent replies a recording hands back

// The echo script's session with its parent replies handed back by
// `releases`, the lines put in before its destroy (from line 9 on).
std::string handingBack(const std::string& releases) {
    std::string text = echoed;
    return text.insert(text.find("destroy\n"), releases);
}

struct HandingBack {
    const char* name;
    const char* releases;
    const char* refusal;  // empty: the replay runs to its end
};

void PrintTo(const HandingBack& test, std::ostream* out) { *out << test.name; }

class ParentReplyHandedBack : public ::testing::TestWithParam<HandingBack> {};

TEST_P(ParentReplyHandedBack, IsTheScriptsOwnTextOnce) {
    const HandingBack& test = GetParam();
    const std::string text = handingBack(test.releases);
    if (*test.refusal == '\0') {
        const ReplayResult result = replayed(text);
        EXPECT_EQ(result.status, 0) << result.failure;
        return;
    }
    try {
        replayed(text);
        ADD_FAILURE() << "replayed without a word";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr(test.refusal));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Releases, ParentReplyHandedBack,
    ::testing::Values(HandingBack{"InOrder", "deliver release 1\ndeliver release 2\n", ""},
                      HandingBack{"LatestFirst", "deliver release 2\ndeliver release 1\n", ""},
                      HandingBack{"OneKeptToTheEnd", "deliver release 2\n", ""},
                      HandingBack{"ForeignAndNone", "deliver release foreign\ndeliver release none\n", ""},
                      HandingBack{"NotGivenYet", "deliver release 1\ndeliver release 3\n",
                                  ":10: the recording hands back parent reply 3, but the script has given 2"},
                      // The script freed it at the first: a second would free it again.
                      HandingBack{"TheFirstTwice", "deliver release 1\ndeliver release 1\n",
                                  ":10: the recording hands back parent reply 1 a second time"},
                      HandingBack{"TheLatestTwice", "deliver release 2\ndeliver release 2\n",
                                  ":10: the recording hands back parent reply 2 a second time"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
