// The capture of the script's debugger output: every line the platform layer
// writes, in its place, and nothing else of standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/studio/debug_capture.h"
#include "host/studio/simulated_host.h"
#include "platform/os/ulvo_os.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Debugger output and standard error are watched at once, so a line that lands in the wrong one
// fails one of the two comparisons.
TEST(DebugCapture, TakesTheScriptsLinesAndLeavesStandardErrorToTheProcess) {
    DebugCapture capture;
    capture.begin();
    testing::internal::CaptureStderr();
    ulvo_os::debugOutput("textGet mismatch");
    // What a sanitizer or the script itself writes to standard error.
    std::fputs("==1==ERROR: a sanitizer's report\n", stderr);
    // The newline the script wrote is taken as the end of the line, not as part of it, and adds no
    // empty line to the list.
    ulvo_os::debugOutput("ends with its own newline\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "==1==ERROR: a sanitizer's report\n");
    EXPECT_THAT(capture.end(), ElementsAre("textGet mismatch", "ends with its own newline"));
}

// The shorter line after the longer one shows that no tail of the old text is left behind: a
// leftover would turn "short" into something like "shortr line first". The last end has no begin
// before it and gives an empty list.
TEST(DebugCapture, IsEmptyAgainAfterEachEnd) {
    DebugCapture capture;
    capture.begin();
    EXPECT_THAT(capture.end(), IsEmpty());
    capture.begin();
    ulvo_os::debugOutput("longer line first");
    EXPECT_THAT(capture.end(), ElementsAre("longer line first"));
    capture.begin();
    ulvo_os::debugOutput("short");
    EXPECT_THAT(capture.end(), ElementsAre("short"));
    EXPECT_THAT(capture.end(), IsEmpty());
}

TEST(DebugCapture, ALineLongerThanWhatIsMappedComesWhole) {
    DebugCapture capture;
    capture.begin();
    // 200,000 characters in one line. The line after it and the next round check that a capture
    // still works once it has held so much.
    const std::string longLine(200'000, 'x');
    ulvo_os::debugOutput(longLine.c_str());
    ulvo_os::debugOutput("after it");
    EXPECT_THAT(capture.end(), ElementsAre(longLine, "after it"));
    capture.begin();
    ulvo_os::debugOutput("next");
    EXPECT_THAT(capture.end(), ElementsAre("next"));
}

TEST(DebugCapture, CapturesInOneProcessTakeTurnsAndGiveStandardErrorBack) {
    {
        // The inner block destroys both captures before standard error is looked at below. While
        // one was still active, the last line could go there.
        DebugCapture first;
        DebugCapture second;
        first.begin();
        ulvo_os::debugOutput("to the first");
        second.begin();
        ulvo_os::debugOutput("to the second");
        // The first capture is ended after the second has begun and still returns its own line, so
        // beginning a second one does not discard what the first holds.
        EXPECT_THAT(first.end(), ElementsAre("to the first"));
        EXPECT_THAT(second.end(), ElementsAre("to the second"));
    }
    testing::internal::CaptureStderr();
    ulvo_os::debugOutput("no host takes it");
    // With no capture active, the line goes to standard error with the prefix "debug: " and a
    // newline added.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug: no host takes it\n");
}

// A script that writes one debugger line at every button event.
class TalkingScript final : public ulvo_client_callback {
public:
    // The pointer is borrowed and used again in the destructor, so the host must outlive the
    // script.
    explicit TalkingScript(ulvo_client_callback* host) : host_(host) {}
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned flags) override { return ulvo_destroy_object(this, flags); }
#endif
    ~TalkingScript() {
        // A writable array, because callback takes a void* and a string literal is const.
        char close[] = "AS";
        host_->callback(close, ulvo_command);
    }
    char* ULVO_THISCALL callback(void*, int32_t type) override {
        // Other message types, such as the load, write nothing, so one button event gives exactly
        // one debug line.
        if (type == ulvo_button) ulvo_os::debugOutput("pressed");
        return nullptr;
    }

private:
    ulvo_client_callback* host_;
};

ulvo_client_callback* makeTalkingScript(ulvo_client_callback* host, const char*) {
    return new TalkingScript(host);
}

struct Collected : HostObserver {
    void onTrace(const TraceEvent& event) override {
        // Joins kind and text with a space, so a debugger line arrives as "debug pressed".
        events.push_back(std::string(traceKindName(event.kind)) + " " + event.text);
    }
    std::vector<std::string> events;
};

// The debug line must follow the button message that caused it, which is why the observer keeps a
// single list for all kinds of event.
TEST(DebugCapture, TheHostShowsEachLineAfterItsMessageOrOnStandardErrorWithoutObservers) {
    SimulatedHost host(Studio(), "");
    Collected trace;
    host.addObserver(&trace);
    host.load(&makeTalkingScript, "talking", "");
    host.sendEvent("1", "Go", "button=released");
    EXPECT_THAT(trace.events, ElementsAre("message load talking",
                                          "message button panel 1 control Go event "
                                          "button=released",
                                          "debug pressed"));

    // From here the host has no observer, and the same press shows on standard error instead. It
    // also means that the host, which is destroyed after trace, keeps no pointer to it.
    host.removeObserver(&trace);
    testing::internal::CaptureStderr();
    host.sendEvent("1", "Go", "button=released");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug: pressed\n");
}

}  // namespace
