// The tap loaded into a test host's own process, in front of kavrin: the host
// sees the same commands as without it and every reply comes back as the
// contract wants, and a message the host delivers inside a command is
// recorded inside it and replayed there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/drive/replay.h"
#include "host/studio/host_records.h"
#include "platform/os/script_library.h"
#include "support/recording_host.h"

using ::testing::HasSubstr;
using ::testing::Not;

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

// Delivers a button message into the script while it carries out the
// command `inside`, as a host that does not queue its messages might.
class NestingHost : public RecordingHost {
public:
    explicit NestingHost(std::string inside) : inside_(std::move(inside)) {}
    ulvo_client_callback* script = nullptr;

    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type == ulvo_command && script && data && inside_ == static_cast<const char*>(data)) {
            inside_.clear();
            ButtonMessage destination("3", "DestBtn", "index=5");
            script->callback(destination.record(), ulvo_button);
        }
        return RecordingHost::callback(data, type);
    }

private:
    std::string inside_;
};

// The recording's lines, the "# at" times left out.
std::vector<std::string> steps(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# at ", 0) != 0) lines.push_back(line);
    return lines;
}

std::string without(std::string text, const std::string& piece) {
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece))
        text.erase(at, piece.size());
    return text;
}

TEST_F(TapInProcess, AMessageInsideACommandIsRecordedThereAndReplayedThere) {
    const std::string inside = "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_3'";
    NestingHost host(inside);
    host.answerName(12, 1, 5, "Dst 5");
    host.answerDevice("CTA SDI Router", "12");
    ScriptUnderTest script(host, TAP_LIBRARY);
    ASSERT_TRUE(script.loaded());
    host.script = script.script();
    script.button("50", "Pnl_3", "button=released");
    script.destroy();
    const std::string text = recorded();

    // The command, then the message with its own commands, then the rest of
    // the outer message's commands.
    const auto lines = steps(text);
    const auto command = std::find(lines.begin(), lines.end(), "expect " + inside);
    ASSERT_NE(command, lines.end()) << text;
    ASSERT_GE(lines.end() - command, 5) << text;
    EXPECT_EQ(command[1], "nested \"" + inside + "\"");
    EXPECT_EQ(command[2], "deliver button 3 DestBtn \"index=5\"");
    EXPECT_EQ(command[3], "expect RN 12 1 5");
    EXPECT_EQ(command[4], "reply \"RN 12 1 5\" \"Dst 5\"");
    const auto end = std::find(command, lines.end(), "end-nested");
    ASSERT_NE(end, lines.end()) << text;
    ASSERT_NE(end + 1, lines.end());
    EXPECT_EQ(end[1].rfind("expect ", 0), 0u) << "the outer message's commands go on after the nested one\n"
                                              << text;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "end-nested"), 1);

    const ScriptLibrary kavrin(kavrinLibrary(), ulvo_entry_point_name);
    {
        const FieldRecording recording(recording_.string());
        const ReplayResult replayed = recording.replay(kavrin, {}, ReplayOptions{});
        EXPECT_EQ(replayed.status, 0) << replayed.failure;
        // Every command compared, the nested message's among them: load, two messages, destroy.
        const auto expects = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("expect ", 0) == 0;
        });
        EXPECT_EQ(replayed.commands, static_cast<uint64_t>(expects));
        EXPECT_EQ(replayed.messages, 4u);
    }

    // Delivered after the command instead, the message's commands come where
    // the outer message's were recorded.
    {
        std::ofstream(recording_, std::ios::binary | std::ios::trunc)
            << without(without(text, "nested \"" + inside + "\"\n"), "end-nested\n");
        const FieldRecording recording(recording_.string());
        const ReplayResult replayed = recording.replay(kavrin, {}, ReplayOptions{});
        EXPECT_EQ(replayed.status, 1);
        EXPECT_THAT(replayed.failure, HasSubstr("the script did not send what it sent in the field"));
    }
}

// Reads the command `inside`, then delivers a parent message into the
// script while it carries that command out (handing the message's reply
// back), then answers the command as read.
class ParentNestingHost : public RecordingHost {
public:
    ParentNestingHost(std::string inside, std::string message)
        : inside_(std::move(inside)), message_(std::move(message)) {}
    ulvo_client_callback* script = nullptr;

    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type != ulvo_command || !script || !data || inside_ != static_cast<const char*>(data))
            return RecordingHost::callback(data, type);
        std::string command;
        command.swap(inside_);
        if (char* reply = script->callback(message_.data(), ulvo_parent))
            script->callback(reply, ulvo_release);
        return RecordingHost::callback(command.data(), type);
    }

private:
    std::string inside_, message_;
};

// Inside a command whose answer is recorded, the message makes the script
// put its own command where the outer one's text was: the reply line still
// names the outer command, and the replay answers it there.
TEST_F(TapInProcess, TheReplyToACommandAMessageCameInsideNamesThatCommand) {
    setenv("ULVO_TAP_SCRIPT", ECHO_LIBRARY, 1);
    const std::string inside = "SD 'CTA SDI Router'";
    ParentNestingHost host(inside, "TP 'text=1' '3' 'DestID'");
    host.answerDevice("CTA SDI Router", "12");
    ScriptUnderTest script(host, TAP_LIBRARY);
    ASSERT_TRUE(script.loaded());
    host.script = script.script();
    EXPECT_EQ(script.parent(inside.c_str()), inside);
    script.destroy();
    const std::string text = recorded();

    const auto lines = steps(text);
    const auto command = std::find(lines.begin(), lines.end(), "expect " + inside);
    ASSERT_NE(command, lines.end()) << text;
    EXPECT_EQ(command[1], "nested \"" + inside + "\"");
    // The message and the hand-back of its reply, each inside the command, then the command's reply.
    const auto reply = std::find_if(command, lines.end(),
                                    [](const std::string& line) { return line.rfind("reply ", 0) == 0; });
    ASSERT_NE(reply, lines.end()) << text;
    EXPECT_EQ(reply[-1], "end-nested") << text;
    EXPECT_EQ(*reply, "reply \"" + inside + "\" \"12\"") << text;

    const ScriptLibrary echo(ECHO_LIBRARY, ulvo_entry_point_name);
    const ReplayResult replayed = FieldRecording(recording_.string()).replay(echo, {}, ReplayOptions{});
    EXPECT_EQ(replayed.status, 0) << replayed.failure;
}

// A recording trimmed after a parent message leaves the script holding its
// reply: the replay hands it back before it closes the script, as a host
// does, so that the leak checker of an ASan build finds nothing here.
TEST_F(TapInProcess, AScriptLeftLoadedIsHandedBackItsParentReplies) {
    {
        RecordingHost host;
        ScriptUnderTest script(host, TAP_LIBRARY);
        ASSERT_TRUE(script.loaded());
        EXPECT_EQ(script.parent("_events"), "notify=*");
        script.destroy();
    }
    // Trimmed where the reply would come back.
    std::string text = recorded();
    const auto parent = text.find("deliver parent \"_events\"\nexpect-reply notify=*\n");
    ASSERT_NE(parent, std::string::npos) << text;
    text.erase(text.find('\n', text.find("expect-reply", parent)) + 1);
    std::ofstream(recording_, std::ios::binary | std::ios::trunc) << text;

    const ScriptLibrary kavrin(kavrinLibrary(), ulvo_entry_point_name);
    const FieldRecording recording(recording_.string());
    const ReplayResult replayed = recording.replay(kavrin, {}, ReplayOptions{});
    // Without its closing line the recording ended with its host; kavrin does not crash there.
    EXPECT_EQ(replayed.status, 1) << replayed.failure;
    EXPECT_THAT(replayed.failure, HasSubstr("the field's session ended here, the script never destroyed"));
    EXPECT_EQ(replayed.messages, 2u);
}

// Texts that cannot stand as the rest of a line: line breaks, blanks and
// tabs at the ends, a reply that reads as null, the empty text; and some
// that can, beside them.
const std::vector<std::string> awkwardTexts = {
    "TP 'Label' '3' 'Lbl'",
    " TP 'a'",
    "TP 'a' ",
    "\tET 3 500\t",
    "TP 'two\nlines' '3' 'L'",
    "RN 1 0 5\r",
    "50% \"q\" %41",
    "none",
    "",
    "#",
    " ",
    "\x7f\xc3\xa9",
};

std::string replaced(std::string text, const std::string& piece, const std::string& by) {
    const auto at = text.find(piece);
    EXPECT_NE(at, std::string::npos) << piece << " in\n" << text;
    if (at != std::string::npos) text.replace(at, piece.size(), by);
    return text;
}

// Every command, parent reply and path text comes back from the recording
// exactly as the script sent or was given it, and the replay compares them
// exactly: the same texts pass, a text changed by one byte fails at its line.
TEST_F(TapInProcess, AnyTextIsRecordedAndComparedExactly) {
    setenv("ULVO_TAP_SCRIPT", ECHO_LIBRARY, 1);
    const std::string path = "C:\\Studio\\ kavrin\n";
    {
        RecordingHost host;
        ScriptUnderTest script(host, TAP_LIBRARY, path.c_str());
        ASSERT_TRUE(script.loaded());
        for (const auto& text : awkwardTexts) EXPECT_EQ(script.parent(text.c_str()), text);
        script.destroy();
        std::vector<std::string> sent{"PATH " + path};
        sent.insert(sent.end(), awkwardTexts.begin(), awkwardTexts.end());
        EXPECT_EQ(host.commands(), sent);
    }
    const std::string text = recorded();
    EXPECT_THAT(text, Not(HasSubstr("cannot stand")));
    for (const char* line :
         {"load-quoted \"C:\\Studio\\ kavrin%0A\"\n", "expect-quoted \"PATH C:\\Studio\\ kavrin%0A\"\n",
          "expect TP 'Label' '3' 'Lbl'\nexpect-reply TP 'Label' '3' 'Lbl'\n",
          "expect-quoted \" TP 'a'\"\nexpect-reply-quoted \" TP 'a'\"\n", "expect-quoted \"TP 'a' \"\n",
          "expect-quoted \"%09ET 3 500%09\"\n", "expect-quoted \"TP 'two%0Alines' '3' 'L'\"\n",
          "expect-quoted \"RN 1 0 5%0D\"\n", "expect 50% \"q\" %41\nexpect-reply 50% \"q\" %41\n",
          "expect none\nexpect-reply-quoted \"none\"\n", "expect-quoted \"\"\nexpect-reply-quoted \"\"\n",
          "expect #\nexpect-reply #\n", "expect-quoted \" \"\nexpect-reply-quoted \" \"\n"})
        EXPECT_THAT(text, HasSubstr(line));

    const ScriptLibrary echo(ECHO_LIBRARY, ulvo_entry_point_name);
    const auto replayed = [&](const std::string& recording) {
        std::ofstream(recording_, std::ios::binary | std::ios::trunc) << recording;
        const FieldRecording field(recording_.string());
        return field.replay(echo, {}, ReplayOptions{});
    };
    const ReplayResult same = replayed(text);
    EXPECT_EQ(same.status, 0) << same.failure;
    EXPECT_EQ(same.commands, awkwardTexts.size() + 1);

    // Each near miss differs from the field by one byte, or by null for a text.
    struct NearMiss {
        std::string piece, by, says;
    };
    const NearMiss misses[] = {
        {"load-quoted \"C:\\Studio\\ kavrin%0A\"", "load-quoted \"C:\\Studio\\ kavrin%0D\"",
         "actual:   \"PATH C:\\Studio\\ kavrin%0D\""},
        {"expect-quoted \"TP 'a' \"", "expect-quoted \"TP 'a'\"",
         "recorded: TP 'a'\n  actual:   \"TP 'a' \""},
        {"expect-quoted \"TP 'two%0Alines' '3' 'L'\"", "expect-quoted \"TP 'two%0Dlines' '3' 'L'\"",
         "recorded: \"TP 'two%0Dlines' '3' 'L'\""},
        {"expect-quoted \"\"", "expect-quoted \" \"", "recorded: \" \"\n  actual:   \"\""},
        {"expect-reply-quoted \"none\"", "expect-reply none", "recorded: none\n  actual:   \"none\""},
        {"expect-reply-quoted \"\"", "expect-reply none", "recorded: none\n  actual:   \"\""},
    };
    for (const auto& miss : misses) {
        const ReplayResult differs = replayed(replaced(text, miss.piece, miss.by));
        EXPECT_EQ(differs.status, 1) << miss.by;
        EXPECT_THAT(differs.failure, HasSubstr(miss.says)) << miss.by;
        EXPECT_THAT(differs.failure, HasSubstr("> ")) << "the recording's line is shown";
    }
}

}  // namespace
