// On Windows the debugger output is the system's OutputDebugStringA. A test
// plays the debugger: it holds the shared buffer that OutputDebugStringA
// writes into when no debugger is attached (DBWIN_BUFFER: the writer's process
// id, then the text), and reads each message from it.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/os/ulvo_os.h"

namespace {

class DebuggerOutput : public testing::Test {
protected:
    void SetUp() override {
        bufferReady_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_BUFFER_READY");
        dataReady_ = CreateEventA(nullptr, FALSE, FALSE, "DBWIN_DATA_READY");
        mapping_ =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bufferSize, "DBWIN_BUFFER");
        if (mapping_)
            view_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, bufferSize));
        ASSERT_TRUE(bufferReady_ && dataReady_ && view_) << "cannot set up the debugger buffer";
    }
    void TearDown() override {
        ulvo_os::setDebugSink(nullptr, nullptr);
        if (view_) UnmapViewOfFile(view_);
        for (HANDLE handle : {mapping_, dataReady_, bufferReady_}) {
            if (handle) CloseHandle(handle);
        }
    }

    // Writes `text` through the OS layer; returns what this process put into
    // the debugger buffer, or nothing when no message of this process came.
    std::optional<std::string> debugOutput(const char* text) {
        SetEvent(bufferReady_);
        ulvo_os::debugOutput(text);
        if (WaitForSingleObject(dataReady_, 0) != WAIT_OBJECT_0) return std::nullopt;
        if (*reinterpret_cast<const DWORD*>(view_) != GetCurrentProcessId()) return std::nullopt;
        return std::string(view_ + sizeof(DWORD));
    }

    static void collect(const char* text, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    }

private:
    static constexpr DWORD bufferSize = 4096;
    HANDLE bufferReady_ = nullptr;
    HANDLE dataReady_ = nullptr;
    HANDLE mapping_ = nullptr;
    const char* view_ = nullptr;
};

TEST_F(DebuggerOutput, textReachesTheDebuggerAsItIs) {
    EXPECT_EQ(debugOutput("textGet: value returned \"text\" was not the value requested \"value\""),
              "textGet: value returned \"text\" was not the value requested \"value\"");
    EXPECT_EQ(debugOutput("one %3 text"), "one %3 text");
}

TEST_F(DebuggerOutput, nullTextIsTheEmptyMessage) { EXPECT_EQ(debugOutput(nullptr), ""); }

TEST_F(DebuggerOutput, sinkTakesTheTextInsteadUntilRemoved) {
    std::vector<std::string> seen;
    ulvo_os::setDebugSink(collect, &seen);
    EXPECT_EQ(debugOutput("to the sink"), std::nullopt);
    EXPECT_EQ(seen, std::vector<std::string>{"to the sink"});

    ulvo_os::setDebugSink(nullptr, &seen);
    EXPECT_EQ(debugOutput("back"), "back");
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
