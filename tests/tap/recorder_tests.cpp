// What the tap's recorder writes, and where: a reply line only where the
// host's answer needs one, the configuration within its bounds, the names it
// takes (never one written over, never a device or a link followed), and the
// line that says why a recording was given up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/drive/replay.h"
#include "platform/os/script_library.h"
#include "support/recording_host.h"
#include "tap/recording_format.h"
#include "tap/ulvo_tap.h"
#include "tests/host/run_host.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A folder of the test's own, and the tap's variables naming a real script
// and where it records, put back when it goes.
class Recorded : public ::testing::Test {
protected:
    Recorded() {
        std::string name = (fs::temp_directory_path() / "ulvo-recorder-test-XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a folder for the test: " + name);
        folder = name;
        recording = folder / "session.scenario";
        script(kavrinLibrary());
        setenv("ULVO_TAP_LOG", recording.c_str(), 1);
    }
    ~Recorded() override {
        unsetenv("ULVO_TAP_SCRIPT");
        unsetenv("ULVO_TAP_LOG");
        unsetenv("QV_ROOT");
        unsetenv("QV_SYSTEM");
        std::error_code error;
        fs::remove_all(folder, error);
    }
    void script(const char* library) { setenv("ULVO_TAP_SCRIPT", library, 1); }
    // A session of kavrin's start-up and shutdown through the tap.
    void session(RecordingHost& host) {
        ScriptUnderTest tapped(host, TAP_LIBRARY);
        ASSERT_TRUE(tapped.loaded());
        tapped.destroy();
    }

    fs::path folder, recording;
};

// "PS", "PI" and "PR" are answered with a status the script only tests
// against null: a reply line stands for a refusal, none for the usual success.
TEST_F(Recorded, APanelCommandHasAReplyLineOnlyWhenRefused) {
    RecordingHost accepting;
    session(accepting);
    const std::string accepted = contents(recording);
    EXPECT_THAT(accepted, HasSubstr("expect PS '50' 'panSwitch.ulvo_ui'\n"));
    EXPECT_THAT(accepted, Not(HasSubstr("reply \"PS ")));
    fs::remove(recording);

    RecordingHost refusing;
    refusing.panelCommandsSucceed(false);
    session(refusing);
    EXPECT_THAT(contents(recording), HasSubstr("expect PS '50' 'panSwitch.ulvo_ui'\nreply \"PS '50' "
                                               "'panSwitch.ulvo_ui'\" none\n"));
}

// The configuration embedded stops short of its bound on the whole; the
// files past it are named in a comment instead.
TEST_F(Recorded, TheEmbeddedConfigurationKeepsToItsBound) {
    const fs::path system = folder / "tree" / "SYS" / "config" / "system";
    fs::create_directories(system);
    const std::string line = "; " + std::string(998, 'x') + "\n";  // 1,000 bytes
    std::string file;
    for (int at = 0; at < 250; ++at) file += line;
    // Ten files of 250,000 bytes, each under the bound of one file; eight are within 2 MiB.
    for (int number = 0; number < 10; ++number)
        std::ofstream(system / std::string("f").append(std::to_string(number)).append(".ini")) << file;
    setenv("QV_ROOT", (folder / "tree").c_str(), 1);
    setenv("QV_SYSTEM", "SYS", 1);
    RecordingHost host;
    session(host);
    const std::string text = contents(recording);
    EXPECT_THAT(text, HasSubstr("config system/f7.ini ; xxx"));
    EXPECT_THAT(text, Not(HasSubstr("config system/f8.ini")));
    EXPECT_THAT(
        text,
        HasSubstr("# configuration file system/f8.ini is not embedded: larger than the recording takes"));
    EXPECT_THAT(text, HasSubstr("# configuration file system/f9.ini is not embedded"));
}

// ULVO_TAP_LOG may name a folder: the recording goes inside it, under the name
// it would have beside the tap, and nothing is written beside the folder.
TEST_F(Recorded, AFolderNamedTakesTheRecordingInside) {
    const fs::path inside = folder / "recordings";
    fs::create_directory(inside);
    setenv("ULVO_TAP_LOG", inside.c_str(), 1);
    RecordingHost host;
    session(host);
    int found = 0;
    for (const auto& entry : fs::directory_iterator(inside)) {
        ++found;
        EXPECT_THAT(entry.path().filename().string(),
                    ::testing::MatchesRegex("libulvo-tap-[0-9]{8}-[0-9]{6}\\.scenario"));
        EXPECT_THAT(contents(entry.path()), HasSubstr(recording::closingLine));
    }
    EXPECT_EQ(found, 1);
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(entry.path(), inside);
}

// A device, a FIFO: no recording, and no file made beside it; the session goes on.
TEST_F(Recorded, ANameThatIsNoRegularFileIsRefused) {
    const fs::path fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& named : {fs::path("/dev/full"), fifo}) {
        SCOPED_TRACE(named.string());
        setenv("ULVO_TAP_LOG", named.c_str(), 1);
        RecordingHost host;
        session(host);
        EXPECT_FALSE(fs::exists(named.string() + "-2"));
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_FALSE(fs::exists("/dev/full-2"));
}

// However many recordings there are, none is written over, and a link is not followed.
TEST_F(Recorded, NoRecordingIsWrittenOver) {
    std::ofstream(recording) << "the first\n";
    for (int number = 2; number <= 10000; ++number)
        std::ofstream(folder / ("session-" + std::to_string(number) + ".scenario")) << number << "\n";
    const fs::path target = folder / "elsewhere";
    std::ofstream(target) << "not a recording\n";
    fs::create_symlink(target, folder / "session-10001.scenario");
    RecordingHost host;
    session(host);
    EXPECT_EQ(contents(recording), "the first\n");
    EXPECT_EQ(contents(folder / "session-10000.scenario"), "10000\n");
    EXPECT_EQ(contents(target), "not a recording\n");
    EXPECT_THAT(contents(folder / "session-10002.scenario"), HasSubstr(recording::closingLine));
}

// Numbers stand as the host gave them, whatever their size or sign: those
// below 100,000 are written from tables of digits, the rest otherwise; and a
// revertive's text, none or a name, in quotes after them.
TEST_F(Recorded, EveryNumberIsWrittenAsGiven) {
    script(ECHO_LIBRARY);
    const struct {
        int32_t index, value;
        const char* info;
        const char* line;
    } cases[] = {
        {0, 9, "", "deliver revertive 7 0 0 9 \"\"\n"},
        {10, 99, "", "deliver revertive 7 0 10 99 \"\"\n"},
        {100, 999, "", "deliver revertive 7 0 100 999 \"\"\n"},
        {1000, 9999, "", "deliver revertive 7 0 1000 9999 \"\"\n"},
        {10000, 65536, "", "deliver revertive 7 0 10000 65536 \"\"\n"},
        {99999, 100000, "", "deliver revertive 7 0 99999 100000 \"\"\n"},
        {-1, -100, "", "deliver revertive 7 0 -1 -100 \"\"\n"},
        {INT32_MIN, INT32_MAX, "", "deliver revertive 7 0 -2147483648 2147483647 \"\"\n"},
        {12, 5, "Cam \"5\" 100%", "deliver revertive 7 0 12 5 \"Cam %225%22 100%25\"\n"},
    };
    {
        RecordingHost host;
        ScriptUnderTest tapped(host, TAP_LIBRARY);
        ASSERT_TRUE(tapped.loaded());
        for (const auto& one : cases) tapped.revertive(7, one.index, one.value, one.info);
        tapped.timer(-7);
        tapped.timer(123456);
        tapped.destroy();
    }
    const std::string text = contents(recording);
    for (const auto& one : cases) EXPECT_THAT(text, HasSubstr(one.line));
    EXPECT_THAT(text, HasSubstr("deliver tick -7\n"));
    EXPECT_THAT(text, HasSubstr("deliver tick 123456\n"));
}

// A host that takes its time over one command.
class SlowHost : public RecordingHost {
public:
    explicit SlowHost(std::string slow) : slow_(std::move(slow)) {}
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type == ulvo_command && data && slow_ == static_cast<const char*>(data))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return RecordingHost::callback(data, type);
    }

private:
    std::string slow_;
};

// A command is timed by the message it answers, unless a millisecond has
// gone by since: then a time line before it shows where the host took it.
TEST_F(Recorded, ACommandLongAfterItsMessageHasItsOwnTime) {
    script(ECHO_LIBRARY);
    {
        SlowHost host("slow");
        ScriptUnderTest tapped(host, TAP_LIBRARY);
        ASSERT_TRUE(tapped.loaded());
        for (int round = 0; round < 20; ++round) EXPECT_EQ(tapped.parent("quick"), "quick");
        // By then the tap's clock has measured the counter's rate, where it reads one.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_EQ(tapped.parent("slow"), "slow");
        tapped.destroy();
    }
    const std::string text = contents(recording);
    const auto seconds = [&](std::size_t at) { return std::stod(text.substr(at + std::strlen("# at "))); };
    const std::size_t delivered = text.find("deliver parent \"slow\"\n");
    ASSERT_NE(delivered, std::string::npos) << text;
    const std::size_t timed = text.find('\n', delivered) + 1;
    ASSERT_EQ(text.compare(timed, std::strlen("# at "), "# at "), 0) << text.substr(delivered);
    EXPECT_EQ(text.compare(text.find('\n', timed) + 1, std::strlen("expect slow\n"), "expect slow\n"), 0)
        << text.substr(delivered);
    EXPECT_GE(seconds(timed) - seconds(text.rfind("# at ", delivered)), 0.010) << text.substr(delivered);
    // A command the host answers at once has none: one preempted past a
    // millisecond may, so only one such command in twenty is asked for.
    EXPECT_THAT(text, HasSubstr("deliver parent \"quick\"\nexpect quick\n"));
}

// A line longer than the file's largest view, begun past other lines, is
// carried on in a view of its own: written whole, the file cut to its end,
// and replayed. Its quote, escaped where it lies past the first view, too.
TEST_F(Recorded, ALineLargerThanAViewIsWrittenWhole) {
    script(ECHO_LIBRARY);
    std::string large(6 * 1024 * 1024, 'm');
    large[5 * 1024 * 1024] = '"';
    const std::string escapedLarge = recording::quoted(large);
    {
        RecordingHost host;
        ScriptUnderTest tapped(host, TAP_LIBRARY);
        ASSERT_TRUE(tapped.loaded());
        for (int at = 0; at < 1000; ++at) EXPECT_EQ(tapped.parent("short"), "short");
        EXPECT_EQ(tapped.parent(large.c_str()), large);
        EXPECT_EQ(tapped.parent("after"), "after");
        tapped.destroy();
    }
    std::string text = contents(recording);
    EXPECT_EQ(text.substr(text.size() - std::strlen(recording::closingLine) - 1),
              std::string(recording::closingLine) + "\n");
    // The time lines left out: the large message may take its commands past a millisecond.
    for (auto at = text.find("\n# at "); at != std::string::npos; at = text.find("\n# at ", at))
        text.erase(at + 1, text.find('\n', at + 1) - at);
    EXPECT_THAT(text, HasSubstr("deliver parent " + escapedLarge + "\nexpect " + large + "\nexpect-reply " +
                                large + "\n"));
    EXPECT_THAT(text, HasSubstr("deliver parent \"after\"\nexpect after\nexpect-reply after\n"));

    const ScriptLibrary echo(ECHO_LIBRARY, ulvo_entry_point_name);
    const ReplayResult replayed = FieldRecording(recording.string()).replay(echo, {}, ReplayOptions{});
    EXPECT_EQ(replayed.status, 0) << replayed.failure;
    EXPECT_EQ(replayed.messages, 2006u);  // each reply handed back, the load and the destruction too
}

// A recording the disk stops taking ends with the line that says why, and
// replays as far as it goes, said to be given up.
TEST_F(Recorded, ARecordingGivenUpSaysWhyAndReplaysToThere) {
    script(ECHO_LIBRARY);
    const std::string message(10000, 'm');
    {
        // Files of at most 300 KiB, the next write past it refused (not a signal).
        struct rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        const auto previous = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 300 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        RecordingHost host;
        {
            ScriptUnderTest tapped(host, TAP_LIBRARY);
            ASSERT_TRUE(tapped.loaded());
            for (int at = 0; at < 100; ++at) EXPECT_EQ(tapped.parent(message.c_str()), message);
            tapped.destroy();
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, previous);
        EXPECT_EQ(host.commands().size(), 101u) << "the session goes on unrecorded";
    }
    const std::string text = contents(recording);
    ASSERT_FALSE(text.empty());
    EXPECT_THAT(text.substr(text.rfind('\n', text.size() - 2) + 1),
                HasSubstr("# recording given up: File too large\n"));
    EXPECT_THAT(text, Not(HasSubstr(recording::closingLine)));

    const ScriptLibrary echo(ECHO_LIBRARY, ulvo_entry_point_name);
    const ReplayResult replayed = FieldRecording(recording.string()).replay(echo, {}, ReplayOptions{});
    EXPECT_EQ(replayed.status, 0) << replayed.failure;
    EXPECT_THAT(replayed.ending, HasSubstr(": the recording was given up here (File too large)"));
}

}  // namespace

// The time lines' clock, read in bursts and between pauses through its first
// measurements of the counter's rate (1 ms, then twice as long each time):
// it never goes back, and it reads within two microseconds of the system's
// monotonic clock read around it, whether it reads the counter or not.
TEST(ExactClock, KeepsToTheSystemsClockAndNeverGoesBack) {
    const auto system = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    constexpr int64_t slack = 2000;
    ExactClock clock;
    const int64_t until = system() + ExactClock::second * 7 / 10;
    int64_t last = 0;
    for (int64_t after = 0; after < until;) {
        for (int read = 0; read < 100; ++read) {
            const int64_t before = system();
            const int64_t time = clock.now();
            after = system();
            ASSERT_GE(time, last);
            ASSERT_GE(time, before - slack) << "counted: " << clock.counted();
            ASSERT_LE(time, after + slack) << "counted: " << clock.counted();
            last = time;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// A mark a millisecond on is reached once the clock has come to it, before
// the counter's rate is measured (on the ticking clock) and after (on the
// counter, where it is read), and never more than its rate's error early.
TEST(ExactClock, AMarkIsReachedWhenItsTimeHasCome) {
    ExactClock clock;
    for (int round = 0; round < 3; ++round) {
        clock.now();
        const ExactClock::Mark mark = clock.after(ExactClock::second / 1000);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!clock.reached(mark) && std::chrono::steady_clock::now() < giveUp) {
        }
        ASSERT_TRUE(clock.reached(mark)) << "round " << round << ", counted: " << clock.counted();
        EXPECT_GE(clock.now(), mark.time - 10000) << "round " << round << ", counted: " << clock.counted();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}
