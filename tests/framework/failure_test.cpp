// A script's failures made visible: a handler that throws is named on the
// debugger output and the host goes on; a constructor that throws gives the
// host null from the entry point, and no command it would reject.
#include <stdexcept>
#include <string>

#include "framework/ulvo_entry_point.h"
#include "probe_script.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// What a handler throws.
enum class Throws { nothing, standard, other };

class ThrowingScript : public ulvo_script_helper {
public:
    ThrowingScript(ulvo_client_callback* host, const char* path) : ulvo_script_helper(host, path) {
        // Start-up sends a command before anything can fail, as a real script's does.
        int32_t device = 0;
        lookupDevice("Main Router", &device);
        if (constructorThrows == Throws::standard) throw std::runtime_error("no router configured");
        if (constructorThrows == Throws::other) throw 7;
    }

    void onButton(ButtonNotice&) override { fail(); }
    void onRevertive(RevertiveNotice&) override { fail(); }
    ulvo_string onParent(ParentNotice&) override {
        fail();
        return "reply";
    }
    void onTimer(int32_t id) override {
        fail();
        ticks.push_back(id);
    }
    void onDatabase(RevertiveNotice&) override { fail(); }

    static inline Throws constructorThrows = Throws::nothing;
    Throws handlersThrow = Throws::nothing;
    std::vector<int32_t> ticks;

private:
    void fail() const {
        if (handlersThrow == Throws::standard) throw std::out_of_range("destination 151 of 150");
        if (handlersThrow == Throws::other) throw 42;
    }
};

class FailureTest : public ::testing::Test {
protected:
    void TearDown() override {
        ThrowingScript::constructorThrows = Throws::nothing;
        EXPECT_THAT(host.violations(), IsEmpty());
    }

    ulvo_client_callback* create() { return ulvo_create_script<ThrowingScript>(&host, ""); }

    RecordingHost host;
    DebugCapture debug;
};

struct HandlerCase {
    int32_t type;
    Throws thrown;
    const char* report;
};

class HandlerFailureTest : public FailureTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerFailureTest, IsReportedWithTheMessageTypeAndTheHostGoesOn) {
    auto* created = static_cast<ThrowingScript*>(create());
    ASSERT_NE(created, nullptr);
    ScriptUnderTest script(host, created);
    created->handlersThrow = GetParam().thrown;
    host.clear();

    RevertiveRecord record{12, 0, 5, 7, "x"};
    ButtonRecord button{{0, 0}, "1", "Start", nullptr};
    EventText event("button=released");
    button.event = &event;
    char parent[] = "seconds";
    void* data = nullptr;
    switch (GetParam().type) {
        case ulvo_revertive:
        case ulvo_database:
            data = &record;
            break;
        case ulvo_button:
            data = &button;
            break;
        case ulvo_parent:
            data = parent;
            break;
        case ulvo_timer:
            data = reinterpret_cast<void*>(intptr_t{3});
            break;
    }
    EXPECT_EQ(script.raw(data, GetParam().type), nullptr);
    EXPECT_THAT(debug.messages, ElementsAre(GetParam().report));
    EXPECT_THAT(host.commands(), IsEmpty());

    // The next message is handled as if nothing had happened.
    created->handlersThrow = Throws::nothing;
    script.timer(4);
    EXPECT_THAT(created->ticks, ElementsAre(4));
    EXPECT_EQ(debug.messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, HandlerFailureTest,
    ::testing::Values(
        HandlerCase{1, Throws::standard,
                    "ulvo_script_helper: the handler of message type 1 threw: destination 151 of 150"},
        HandlerCase{2, Throws::standard,
                    "ulvo_script_helper: the handler of message type 2 threw: destination 151 of 150"},
        HandlerCase{3, Throws::standard,
                    "ulvo_script_helper: the handler of message type 3 threw: destination 151 of 150"},
        HandlerCase{4, Throws::standard,
                    "ulvo_script_helper: the handler of message type 4 threw: destination 151 of 150"},
        HandlerCase{6, Throws::standard,
                    "ulvo_script_helper: the handler of message type 6 threw: destination 151 of 150"},
        HandlerCase{4, Throws::other,
                    "ulvo_script_helper: the handler of message type 4 threw: an exception that is not a "
                    "std::exception"}));

// The near miss: a handler that returns normally reports nothing.
TEST_F(FailureTest, AHandlerThatDoesNotThrowReportsNothing) {
    ScriptUnderTest script(host, create());
    script.timer(4);
    EXPECT_EQ(script.parent("seconds"), "reply");
    EXPECT_THAT(debug.messages, IsEmpty());
}

struct ConstructorCase {
    Throws thrown;
    const char* report;
};

class ConstructorFailureTest : public FailureTest, public ::testing::WithParamInterface<ConstructorCase> {};

// The host never receives the script, so the base's teardown, which runs as
// the constructor unwinds, must not send it "AS".
TEST_P(ConstructorFailureTest, GivesNullWithoutClosingAScriptTheHostNeverHad) {
    ThrowingScript::constructorThrows = GetParam().thrown;
    EXPECT_EQ(create(), nullptr);
    EXPECT_THAT(host.commands(), ElementsAre("SD 'Main Router'"));
    EXPECT_THAT(debug.messages, ElementsAre(GetParam().report));
}

INSTANTIATE_TEST_SUITE_P(
    Exceptions, ConstructorFailureTest,
    ::testing::Values(
        ConstructorCase{Throws::standard,
                        "load_ulvo_client_script: the script could not be created: no router configured"},
        ConstructorCase{
            Throws::other,
            "load_ulvo_client_script: the script could not be created: an exception that is not a "
            "std::exception"}));

// The near miss: a script created normally still closes with "AS", with a
// host and only with one.
TEST_F(FailureTest, ACreatedScriptStillClosesLast) {
    ScriptUnderTest script(host, create());
    ASSERT_TRUE(script.loaded());
    script.destroy();
    EXPECT_THAT(host.commands(), ElementsAre("SD 'Main Router'", "AS"));
    EXPECT_THAT(debug.messages, IsEmpty());

    ulvo_client_callback* alone = ulvo_create_script<ThrowingScript>(nullptr, "");
    ASSERT_NE(alone, nullptr);
    ulvo_destroy(alone);
    EXPECT_THAT(host.commands(), ElementsAre("SD 'Main Router'", "AS"));
}

}  // namespace

namespace {

// A script whose start-up runs timers, restarts one and stops another before
// it can fail.
class TimedScript : public ulvo_script_helper {
public:
    TimedScript(ulvo_client_callback* host, const char* path) : ulvo_script_helper(host, path) {
        startTimer(1, 500);
        startTimer(2, 1000);
        stopTimer(1);
        startTimer(3, 40);
        startTimer(2, 250);
        startTimer(4, 0);  // an interval of 0 stops a timer that never ran
        if (constructorThrows) throw std::runtime_error("no panel file");
    }
    void onButton(ButtonNotice&) override {}
    void onRevertive(RevertiveNotice&) override {}
    ulvo_string onParent(ParentNotice&) override { return ""; }
    void onTimer(int32_t) override {}

    static inline bool constructorThrows = false;
};

class TimersOfAFailedScript : public ::testing::Test {
protected:
    void TearDown() override {
        TimedScript::constructorThrows = false;
        EXPECT_THAT(host.violations(), IsEmpty());
    }

    RecordingHost host;
    DebugCapture debug;
};

// The host never receives the script, so the script must stop what it
// started there: the two timers still running, and only those, with no "AS".
TEST_F(TimersOfAFailedScript, AreStoppedBeforeTheEntryPointGivesNull) {
    TimedScript::constructorThrows = true;
    EXPECT_EQ(ulvo_create_script<TimedScript>(&host, ""), nullptr);
    EXPECT_THAT(host.commands(),
                ElementsAre("ET 1 500", "ET 2 1000", "ET 1", "ET 3 40", "ET 2 250", "ET 4", "ET 3", "ET 2"));
    EXPECT_THAT(debug.messages,
                ElementsAre("load_ulvo_client_script: the script could not be created: no panel file"));
}

// Timers started and stopped from commands kept ready are kept in the same
// list: the one still running is stopped.
class ScriptWithKeptTimers : public ulvo_script_helper {
public:
    ScriptWithKeptTimers(ulvo_client_callback* host, const char* path) : ulvo_script_helper(host, path) {
        const TimerCommand flash = timerCommand(5, 500);
        setTimer(flash);
        setTimer(timerCommand(6, 100));
        setTimer(timerCommand(5, 0));
        setTimer(flash);
        setTimer(timerCommand(5, 0));
        throw std::runtime_error("no panel file");
    }
    void onButton(ButtonNotice&) override {}
    void onRevertive(RevertiveNotice&) override {}
    ulvo_string onParent(ParentNotice&) override { return ""; }
    void onTimer(int32_t) override {}
};

TEST_F(TimersOfAFailedScript, StartedFromKeptCommandsAreStoppedToo) {
    EXPECT_EQ(ulvo_create_script<ScriptWithKeptTimers>(&host, ""), nullptr);
    EXPECT_THAT(host.commands(), ElementsAre("ET 5 500", "ET 6 100", "ET 5", "ET 5 500", "ET 5", "ET 6"));
}

// The near misses: a script created normally leaves its timers to its own
// teardown and closes with "AS"; without a host nothing is sent at all.
TEST_F(TimersOfAFailedScript, AreLeftAloneWhenTheScriptIsCreated) {
    ScriptUnderTest script(host, ulvo_create_script<TimedScript>(&host, ""));
    ASSERT_TRUE(script.loaded());
    script.destroy();
    EXPECT_THAT(host.commands(),
                ElementsAre("ET 1 500", "ET 2 1000", "ET 1", "ET 3 40", "ET 2 250", "ET 4", "AS"));

    TimedScript::constructorThrows = true;
    EXPECT_EQ(ulvo_create_script<TimedScript>(nullptr, ""), nullptr);
    EXPECT_EQ(host.commands().size(), 7u);
}

}  // namespace
