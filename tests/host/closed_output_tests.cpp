// ulvo-host with its standard output closed under it, as `ulvo-host run ... |
// head -1` closes it: the command ends by SIGPIPE, as other tools do, with
// nothing on standard error, never as a crash of the script; a SIGPIPE the
// script raises itself with the output open still is one.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_host.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const std::string onTestStudio =
    std::string(" --studio ") + ULVO_TEST_STUDIO + " --system " + ULVO_TEST_SYSTEM;
const std::string kavrin =
    std::string(" --library ") + KAVRIN_LIBRARY + onTestStudio + " --panels " + ULVO_PANELS_FOLDER;

// A scratch folder with a scenario whose trace is some megabytes long: more
// than the host holds before it writes, and than a pipe takes unread.
class ClosedOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("ulvo-closed-output-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        std::ofstream scenario(longScenario());
        scenario << "load\n";
        for (int show = 0; show < 6000; ++show) scenario << "show 50\n";
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    static std::string longScenario() { return (folder_ / "long.scenario").string(); }
    static std::string errors() { return (folder_ / "errors").string(); }

    struct Ending {
        int signal = 0;  // the signal that ended the host, or 0
        int status = -1;
        std::string errors;
    };

    // Runs the host with its standard output a pipe whose reader has already
    // gone, SIGPIPE either left as the default or ignored, and standard error
    // into a file.
    static Ending intoClosedPipe(const std::string& arguments, bool ignorePipeSignal) {
        int ends[2];
        if (pipe(ends) != 0) return {};
        close(ends[0]);
        const pid_t child = fork();
        if (child == 0) {
            std::signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
            const int errorFile = open(errors().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(ends[1], STDOUT_FILENO);
            dup2(errorFile, STDERR_FILENO);
            const std::string command = std::string("exec ") + ULVO_HOST_PROGRAM + " " + arguments;
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        Ending ending;
        if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
        if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
        std::ifstream written(errors());
        std::ostringstream text;
        text << written.rdbuf();
        ending.errors = text.str();
        return ending;
    }

    static inline fs::path folder_;
};

struct ClosedCase {
    const char* name;
    std::string arguments;
};

void PrintTo(const ClosedCase& test, std::ostream* out) { *out << test.name; }

class ClosedOutputOf : public ClosedOutput, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedOutputOf, EndsBySigpipeQuietly) {
    std::string arguments = GetParam().arguments;
    if (const auto at = arguments.find("{long}"); at != std::string::npos)
        arguments.replace(at, 6, longScenario());
    for (const bool ignored : {false, true}) {
        const Ending ending = intoClosedPipe(arguments, ignored);
        EXPECT_EQ(ending.signal, SIGPIPE)
            << "SIGPIPE ignored: " << ignored << ", status " << ending.status << "\n"
            << ending.errors;
        EXPECT_THAT(ending.errors, IsEmpty()) << "SIGPIPE ignored: " << ignored;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ClosedOutputOf,
    ::testing::Values(ClosedCase{"run_tour", std::string("run --library ") + KAVRIN_LIBRARY + " --studio " +
                                                 ULVO_EXAMPLE_STUDIO + " --panels " + ULVO_PANELS_FOLDER +
                                                 " " + ULVO_EXAMPLE_STUDIO + "/tour.scenario"},
                      ClosedCase{"run_long", "run" + kavrin + " {long}"},
                      ClosedCase{"run_long_json", "run --json" + kavrin + " {long}"},
                      ClosedCase{"show", "show" + kavrin + " {long}"},
                      ClosedCase{"validate", std::string("validate ") + KAVRIN_LIBRARY + onTestStudio +
                                                 " --panels " + ULVO_PANELS_FOLDER + " --steps 20000"}),
    [](const auto& info) { return std::string(info.param.name); });

// `| head -1` itself: the reader takes the first line and goes while the host
// still writes.
TEST_F(ClosedOutput, HeadTakingTheFirstLineEndsALongRunBySigpipe) {
    const std::string command = "bash -c '" + std::string(ULVO_HOST_PROGRAM) + " run" + kavrin + " " +
                                longScenario() + " 2>" + errors() +
                                " | head -1 >/dev/null; echo \"status ${PIPESTATUS[0]}\"'";
    FILE* shell = popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, shell) != nullptr;
    pclose(shell);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "status " + std::to_string(128 + SIGPIPE) + "\n");
    std::ifstream written(errors());
    std::ostringstream text;
    text << written.rdbuf();
    EXPECT_THAT(text.str(), IsEmpty());
}

// The near misses: with the output open, a script that dies of SIGPIPE is a
// crash like any other, in run and in validate.
TEST_F(ClosedOutput, ASigpipeOfTheScriptsOwnIsACrash) {
    const std::string fixture = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_pipe_signal.so";
    const std::string where = onTestStudio + " --panels " + ULVO_FIXTURE_PANELS;
    const std::string scenario = std::string(ULVO_TEST_SOURCES) + "/cli/fixture_crash.scenario";
    const CliRun run = ulvoHost("run --library " + fixture + where + " " + scenario);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output,
                HasSubstr("the script crashed: Broken pipe (signal 13) during " + scenario + ":3"));

    const CliRun validated = ulvoHost("validate " + fixture + where + " --steps 200 --no-shrink");
    EXPECT_EQ(validated.status, 1) << validated.output;
    EXPECT_THAT(validated.output,
                HasSubstr("[no-crash] the script crashed: Broken pipe (signal 13) during step"));
}

}  // namespace
