// The tap loaded into a test host's own process, in front of kavrin: the host
// sees the same commands as without it and every reply comes back as the
// contract wants, and a message the host delivers inside a command is marked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/recording_host.h"

using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// One session: the start-up, a route chosen on the video panel with its
// Take armed and flashing, a parent message, the shutdown.
std::vector<std::string> session(RecordingHost& host, const char* library) {
    host.answerDevice("CTA SDI Router", "12");
    host.answerName(12, 1, 5, "Dst 5");
    host.answerName(12, 0, 7, "Src 7");
    ScriptUnderTest script(host, library);
    EXPECT_TRUE(script.loaded());
    script.button("50", "Pnl_3", "button=released");
    script.button("3", "DestBtn", "index=5");
    script.button("3", "SourceBtn", "index=7");
    script.timer(3);
    EXPECT_EQ(script.parent("_events"), "notify=*");
    script.destroy();
    return host.commands();
}

class TapInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        recording_ =
            fs::temp_directory_path() / ("ulvo-tap-in-process-" + std::to_string(getpid()) + ".scenario");
        fs::remove(recording_);
        setenv("ULVO_TAP_SCRIPT", kavrinLibrary(), 1);
        setenv("ULVO_TAP_LOG", recording_.string().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ULVO_TAP_SCRIPT");
        unsetenv("ULVO_TAP_LOG");
        fs::remove(recording_);
    }
    std::string recorded() const {
        std::ifstream in(recording_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path recording_;
};

TEST_F(TapInProcess, TheHostSeesWhatItSeesWithoutTheTap) {
    RecordingHost direct, tapped;
    const auto expected = session(direct, kavrinLibrary());
    const auto through = session(tapped, TAP_LIBRARY);
    EXPECT_EQ(through, expected);
    EXPECT_THAT(direct.violations(), ::testing::IsEmpty());
    EXPECT_THAT(tapped.violations(), ::testing::IsEmpty());
    EXPECT_EQ(tapped.releases(), direct.releases());
    EXPECT_THAT(recorded(), HasSubstr("deliver button 3 DestBtn \"index=5\"\nexpect RN 12 1 5\n"
                                      "reply \"RN 12 1 5\" \"Dst 5\"\n"));
}

// Delivers a tick of timer 99 into the script while it carries out the
// command `inside`, as a host that does not queue its messages might.
class NestingHost : public RecordingHost {
public:
    explicit NestingHost(std::string inside) : inside_(std::move(inside)) {}
    ulvo_client_callback* script = nullptr;

    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type == ulvo_command && script && data && inside_ == static_cast<const char*>(data)) {
            inside_.clear();
            script->callback(reinterpret_cast<void*>(static_cast<intptr_t>(99)), ulvo_timer);
        }
        return RecordingHost::callback(data, type);
    }

private:
    std::string inside_;
};

TEST_F(TapInProcess, AMessageInsideACommandIsMarked) {
    NestingHost host("TP 'statesheet=ZKSourceSelected' '50' 'Pnl_3'");
    ScriptUnderTest script(host, TAP_LIBRARY);
    ASSERT_TRUE(script.loaded());
    host.script = script.script();
    script.button("50", "Pnl_3", "button=released");
    script.destroy();
    const std::string text = recorded();
    const auto marked = text.find("# delivered while the host carried out the command below\n");
    ASSERT_NE(marked, std::string::npos) << text;
    const auto tick = text.find("deliver tick 99\n", marked);
    const auto command = text.find("expect TP 'statesheet=ZKSourceSelected' '50' 'Pnl_3'\n", marked);
    EXPECT_NE(tick, std::string::npos);
    EXPECT_LT(tick, command);
    EXPECT_EQ(text.find("# delivered while"), marked) << "only the nested message is marked";
}

}  // namespace
