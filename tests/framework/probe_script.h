// A test-only script: records every handler call and can be told how to
// answer, so that the dispatcher and the commands can be driven directly.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/ulvo_script_helper.h"
#include "platform/os/ulvo_os.h"
#include "support/recording_host.h"

struct ButtonCall {
    std::string panel, control, command, value;
    bool operator==(const ButtonCall&) const = default;
};

struct RevertiveCall {
    int32_t device, database, index, value;
    std::string info;
    bool operator==(const RevertiveCall&) const = default;
};

struct ParentCall {
    std::string command, value;
    bool operator==(const ParentCall&) const = default;
};

class ProbeScript : public ulvo_script_helper {
public:
    using ulvo_script_helper::alarmInterception;
    using ulvo_script_helper::ulvo_script_helper;

    // Its own shutdown sends one command, so that the base's "AS" can be
    // seen to come after it.
    ~ProbeScript() override { stopTimer(99); }

    void onButton(ButtonNotice& notice) override {
        fail();
        buttons.push_back({notice.panel().c_str(), notice.control().c_str(), notice.command().c_str(),
                           notice.value().c_str()});
    }
    void onRevertive(RevertiveNotice& notice) override {
        fail();
        revertives.push_back(
            {notice.device(), notice.database(), notice.index(), notice.value(), notice.info().c_str()});
    }
    ulvo_string onParent(ParentNotice& notice) override {
        fail();
        parents.push_back({notice.command().c_str(), notice.value().c_str()});
        return ulvo_string(parentReply.c_str());
    }
    void onHostValue(HostValueNotice& notice) override { hostValues.push_back(notice.data()); }
    void onTimer(int32_t id) override {
        fail();
        timers.push_back(id);
    }
    void onDatabase(RevertiveNotice& notice) override {
        fail();
        databases.push_back(
            {notice.device(), notice.database(), notice.index(), notice.value(), notice.info().c_str()});
    }

    bool handled() const {
        return !buttons.empty() || !revertives.empty() || !parents.empty() || !hostValues.empty() ||
               !timers.empty() || !databases.empty();
    }

    std::string parentReply;
    bool failing = false;  // every handler throws

    std::vector<ButtonCall> buttons;
    std::vector<RevertiveCall> revertives;
    std::vector<ParentCall> parents;
    std::vector<void*> hostValues;
    std::vector<int32_t> timers;
    std::vector<RevertiveCall> databases;

private:
    void fail() const {
        if (failing) throw std::runtime_error("handler failed");
    }
};

// A probe on a recording host, driven as the host drives a script. Every test
// ends by checking that the script kept the host's reply rules.
class ProbeTest : public ::testing::Test {
protected:
    explicit ProbeTest(const char* path = "") : probe(new ProbeScript(&host, path)), script(host, probe) {}
    void TearDown() override { EXPECT_THAT(host.violations(), ::testing::IsEmpty()); }

    RecordingHost host;
    ProbeScript* probe;  // owned by script
    ScriptUnderTest script;
};

// `prefix` followed by `n` in decimal ("w" and 3 give "w3").
inline std::string numbered(const char* prefix, int n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// Collects what goes to the debugger output while it lives.
class DebugCapture {
public:
    DebugCapture() { ulvo_os::setDebugSink(&DebugCapture::sink, this); }
    ~DebugCapture() { ulvo_os::setDebugSink(nullptr, nullptr); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> messages;

private:
    static void sink(const char* text, void* context) {
        static_cast<DebugCapture*>(context)->messages.emplace_back(text);
    }
};
