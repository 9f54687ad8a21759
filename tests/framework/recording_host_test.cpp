// The recording host's own checks: a script that breaks a reply rule must be
// caught, or every other test could pass over the fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/recording_host.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

namespace {

// A script whose every button press runs `action` against the host.
class ScriptedScript final : public ulvo_client_callback {
public:
    // The host is kept by reference, so it must outlive the script; violationsOf declares it first
    // for that reason. The action is owned here, moved in, and can run again at another press.
    ScriptedScript(RecordingHost& host, std::function<void(RecordingHost&)> action)
        : host_(host), action_(std::move(action)) {}
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override { return ulvo_destroy_object(this, flags); }
#endif
    // The message's own pointer is ignored, and null goes back whatever the type, so what a test
    // sees in the host comes from the action alone.
    char* ULVO_THISCALL callback(void*, int32_t type) override {
        // Other message types pass without effect, so the one press in violationsOf runs the
        // action once, whatever else the script is sent around it.
        if (type == ulvo_button) action_(host_);
        return nullptr;
    }

private:
    RecordingHost& host_;
    std::function<void(RecordingHost&)> action_;
};

// The cast only fits the host's non-const parameter. The result is the raw reply, and handing it
// back through release is left to the caller, since several tests leave that out on purpose.
char* send(RecordingHost& host, const char* command) {
    return host.callback(const_cast<char*>(command), ulvo_command);
}

// Takes null as well as a reply: a null name reply has to be handed back too, which
// RulesKeptGiveNoViolation relies on.
void release(RecordingHost& host, char* reply) { host.callback(reply, ulvo_release); }

// Runs `action` as one operation of a script and returns the violations seen.
std::vector<std::string> violationsOf(std::function<void(RecordingHost&)> action,
                                      std::function<void(RecordingHost&)> answers = {}) {
    // Order matters here: the host is built before the script that refers to it, and the answers
    // are set before the script exists, so they are ready for its first command.
    RecordingHost host;
    if (answers) answers(host);
    ScriptUnderTest script(host, new ScriptedScript(host, std::move(action)));
    // The action runs inside this call, which makes it one operation. A reply it leaves out is
    // therefore reported once the call has ended.
    script.button("1", "Take", "pressed");
    // The result is built before the locals are destroyed, so it holds nothing that the script's
    // own destruction might add.
    return host.violations();
}

// One answer for each of the four reading commands SD, RN, TG and XI. Name 2 of device 12 is left
// out, so "RN 12 0 2" gives null.
void answerAll(RecordingHost& host) {
    host.answerDevice("CTA SDI Router", "12");
    host.answerName(12, 0, 1, "CAM 1");
    host.answerProperty("1", "alm_1", "value", "value=1");
    host.answerControls("1", "alm_", "alm_1");
}

}  // namespace

TEST(RecordingHostTest, AnswersReadingCommandsFromItsTables) {
    RecordingHost host;
    answerAll(host);
    // An answer for the exact command text wins over the device table: answerAll gave 12 for this
    // router, yet 99 is expected below.
    host.answerCommand("SD 'CTA SDI Router'", "99");
    for (const auto& [command, reply] :
         std::vector<std::pair<const char*, const char*>>{{"SD 'CTA SDI Router'", "99"},
                                                          {"RN 12 0 1", "CAM 1"},
                                                          {"TG '1' 'alm_1' 'value'", "value=1"},
                                                          {"XI '1' 'alm_'", "alm_1"}}) {
        char* answer = send(host, command);
        ASSERT_NE(answer, nullptr) << command;
        EXPECT_STREQ(answer, reply);
        release(host, answer);
    }
    // A null from SD is not owed back, unlike a null from RN, so the list of violations stays
    // empty although this result is dropped.
    EXPECT_EQ(send(host, "SD 'Unknown'"), nullptr);
    EXPECT_EQ(host.releases(), 4);
    EXPECT_THAT(host.violations(), IsEmpty());
    // Four answered commands and the unknown one make five; the four releases are not recorded as
    // commands. Taking the list also empties it, as the next line checks.
    EXPECT_THAT(host.take(), SizeIs(5));
    EXPECT_THAT(host.commands(), IsEmpty());
}

TEST(RecordingHostTest, RulesKeptGiveNoViolation) {
    EXPECT_THAT(violationsOf(
                    [](RecordingHost& host) {
                        release(host, send(host, "SD 'CTA SDI Router'"));
                        release(host, send(host, "RN 12 0 2"));  // null, handed back all the same
                        // PS and AS have no reply, so their results are dropped. AS comes last
                        // because a command after it would be a violation.
                        send(host, "PS '1' 'HomePanel.ulvo_ui'");
                        send(host, "AS");
                    },
                    answerAll),
                IsEmpty());
}

TEST(RecordingHostTest, ReplyKeptPastItsOperation) {
    EXPECT_THAT(violationsOf([](RecordingHost& host) { send(host, "TG '1' 'alm_1' 'value'"); }, answerAll),
                ElementsAre(HasSubstr("not handed back")));
}

TEST(RecordingHostTest, ReplyHandedBackTwice) {
    EXPECT_THAT(violationsOf(
                    [](RecordingHost& host) {
                        char* reply = send(host, "XI '1' 'alm_'");
                        release(host, reply);
                        release(host, reply);
                    },
                    answerAll),
                ElementsAre(HasSubstr("twice")));
}

TEST(RecordingHostTest, NullNameReplyNotHandedBack) {
    // No answers are set, so the name is unknown and the reply null; the duty to hand it back
    // remains.
    EXPECT_THAT(violationsOf([](RecordingHost& host) { send(host, "RN 12 0 2"); }),
                ElementsAre(HasSubstr("null \"RN\"")));
}

TEST(RecordingHostTest, PointerThatWasNeverAReply) {
    EXPECT_THAT(violationsOf([](RecordingHost& host) {
                    char text[] = "x";
                    release(host, text);
                }),
                ElementsAre(HasSubstr("never a reply")));
}

TEST(RecordingHostTest, ResultOfACommandWithoutReplyHandedBack) {
    EXPECT_THAT(
        violationsOf([](RecordingHost& host) { release(host, send(host, "PS '1' 'HomePanel.ulvo_ui'")); }),
        ElementsAre(HasSubstr("has no reply")));
}

TEST(RecordingHostTest, CommandAfterClosing) {
    EXPECT_THAT(violationsOf([](RecordingHost& host) {
                    send(host, "AS");
                    send(host, "ET 2");
                }),
                ElementsAre(HasSubstr("after \"AS\"")));
}

TEST(RecordingHostTest, MessageTypeAScriptNeverSends) {
    EXPECT_THAT(violationsOf([](RecordingHost& host) { host.callback(nullptr, ulvo_timer); }),
                ElementsAre(HasSubstr("type 4")));
}

// A reply taken outside any operation (a command called straight from a test)
// must be back before the next operation begins.
TEST(RecordingHostTest, ReplyOutsideAnOperationIsSettledBetweenOperations) {
    RecordingHost host;
    answerAll(host);
    // The pointer is dropped on purpose. No script runs here, so asking for the violations is what
    // brings the missing reply to light.
    send(host, "SD 'CTA SDI Router'");
    EXPECT_THAT(host.violations(), ElementsAre(HasSubstr("not handed back")));
}

TEST(RecordingHostTest, PanelCommandsCanFail) {
    RecordingHost host;
    EXPECT_NE(send(host, "PI '2' 'PkgXYrouter.ulvo_ui'"), nullptr);
    host.panelCommandsSucceed(false);
    EXPECT_EQ(send(host, "PI '2' 'PkgXYrouter.ulvo_ui'"), nullptr);
    EXPECT_EQ(send(host, "PR '2'"), nullptr);
}

// The real script, loaded through its export as a host loads it.
TEST(ScriptUnderTestTest, LoadsTheScriptLibraryAndClosesIt) {
    RecordingHost host;
    ScriptUnderTest script(host, kavrinLibrary(), "");
    ASSERT_TRUE(script.loaded());
    // Taking the commands here also clears those of the load, so the list taken after destroy
    // holds the closing ones alone.
    EXPECT_THAT(host.take(), Not(IsEmpty()));
    script.destroy();
    EXPECT_FALSE(script.loaded());
    const std::vector<std::string> closing = host.take();
    ASSERT_THAT(closing, Not(IsEmpty()));
    // Last and exactly once: a second "AS", or a command after it, would break the closing rule.
    EXPECT_EQ(closing.back(), "AS");
    EXPECT_EQ(std::count(closing.begin(), closing.end(), "AS"), 1);
    EXPECT_THAT(host.violations(), IsEmpty());
}
