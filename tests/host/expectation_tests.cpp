// Every scenario expectation beside its near misses: each miss must fail the
// scenario (exit status 1 from run) with the expected and the actual state,
// and its passing twin must pass. An expectation that states a text compares
// the whole text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/drive/scenario_runner.h"
#include "host/studio/simulated_host.h"
#include "probe_script.h"

namespace {

struct ExpectationCase {
    // Becomes the last part of the test's name, so it may hold nothing but letters, digits and
    // underscores, and must differ from case to case.
    const char* name;
    std::vector<std::string> commands;  // what the probe sends when its button is pressed
    // Without a value the probe has no reply, which expect-reply none checks.
    std::optional<std::string> parentReply;
    std::string passing;  // scenario lines after the press (and a parent message)
    std::string missing;  // their near miss
    std::string failure;  // what the miss's failure says, whole
};

// Names the case in GoogleTest's output in place of the raw bytes of the struct.
void PrintTo(const ExpectationCase& test, std::ostream* out) { *out << test.name; }

class Expectations : public ::testing::TestWithParam<ExpectationCase> {
protected:
    // Each test gets a fresh host with the probe loaded, so the twin and the near miss of one case
    // never see each other's panels, timers or routes.
    Expectations() : host(Studio::load(ULVO_TEST_STUDIO, ULVO_TEST_SYSTEM), ULVO_PANELS_FOLDER) {
        host.load(&makeProbe, "probe", "");
        // The cast is unchecked. It holds because the script was just made by makeProbe, and the
        // pointer is good for as long as that script stays loaded.
        probe = static_cast<ProbeScript*>(host.script());
    }

    // Runs a parent message, the press and then `lines`; the failure, or
    // nothing when every step passed.
    std::optional<std::string> run(const std::string& lines) {
        // The probe must know its commands and its reply before the first step runs, because the
        // parent message and the press are the first two steps.
        probe->toSend = GetParam().commands;
        probe->parentReply = GetParam().parentReply;
        ScenarioRunner runner(host, nullptr, "");
        const Scenario scenario = parseScenarioText(
            "parent myParam=abc\nevent 99 Probe button=released\n" + lines, "near.scenario");
        for (const auto& step : scenario.steps) {
            const auto outcome = runner.run(step);
            // An error is kept apart from a failure. Both end the loop with a text, and without
            // this check a step that could not be carried out might be mistaken for a miss.
            EXPECT_NE(outcome, ScenarioRunner::Outcome::error) << runner.lastFailure();
            // Stops at the first step that does not pass, so the text returned belongs to that
            // step and not to a later one.
            if (outcome != ScenarioRunner::Outcome::passed) return runner.lastFailure();
        }
        return std::nullopt;
    }

    SimulatedHost host;
    // Does not own the script. It points into what the host has loaded.
    ProbeScript* probe = nullptr;
};

// A whole scenario run keeps the commands of each action only when one of
// its steps looks at them: a failure shows them all the same.
TEST(WholeScenario, KeepsTheCommandsOnlyWhenAStepLooksAtThem) {
    SimulatedHost host(Studio::load(ULVO_TEST_STUDIO, ULVO_TEST_SYSTEM), ULVO_PANELS_FOLDER);
    // What the log holds as each step begins: the commands of the action before it.
    struct LogSeen : HostObserver {
        // A local class cannot use the variables of the function around it, so the host is handed
        // over through this pointer before the observer is added.
        const SimulatedHost* host = nullptr;
        std::vector<std::size_t> sizes;
        // Asks for step events alone, which gives one entry in sizes for each step.
        bool wants(TraceKind kind) const override { return kind == TraceKind::step; }
        void onTrace(const TraceEvent&) override { sizes.push_back(host->commands().size()); }
    } seen;
    seen.host = &host;
    host.addObserver(&seen);
    const auto runOnce = [&](const std::string& lines) {
        // Loads a new probe for each run, because the scenario run ends with a destroy and the
        // previous script cannot be used again. The commands have to be set after the load, on the
        // new script.
        host.load(&makeProbe, "probe", "");
        static_cast<ProbeScript*>(host.script())->toSend = {"ET 3 500", "ET 3"};
        // The observer stays registered over both runs, so what it collected before this one is
        // dropped.
        seen.sizes.clear();
        ScenarioRunner runner(host, nullptr, "");
        // The whole scenario is handed over at once, unlike in the Expectations fixture, which
        // runs it step by step. The runner can then tell beforehand whether any step needs the
        // commands.
        const auto outcome =
            runner.run(parseScenarioText("event 99 Probe button=released\n" + lines, "whole.scenario"));
        return std::make_pair(outcome, runner.lastFailure());
    };

    const auto [missed, failure] = runOnce("expect-reply none\nexpect ET 3\n");
    EXPECT_EQ(missed, ScenarioRunner::Outcome::failed);
    EXPECT_EQ(failure,
              "whole.scenario:3: expected command not sent next\n"
              "  expected next: ET 3\n"
              "  actual:        ET 3 500\n"
              "  commands since whole.scenario:1 (event 99 Probe button=released):\n"
              "    > ET 3 500\n"
              "      ET 3");
    // One entry per step: 0 before the event, then 2 before expect-reply, before expect and before
    // the destroy, since the one press sent two commands. The destroy comes even though the step
    // before it failed.
    EXPECT_THAT(seen.sizes, ::testing::ElementsAre(0u, 2u, 2u, 2u));  // the destroy at the end too

    // Neither an event nor expect-reply looks at the commands, so nothing is kept and each of the
    // four steps, the destroy included, begins with an empty log.
    const auto [passed, none] = runOnce("expect-reply none\nevent 99 Probe button=released\n");
    EXPECT_EQ(passed, ScenarioRunner::Outcome::passed) << none;
    EXPECT_THAT(seen.sizes, ::testing::ElementsAre(0u, 0u, 0u, 0u));
    // The commands were still received, though not kept: two presses with two commands each make
    // 4. The check is a lower bound, so it does not depend on whether the count starts over at a
    // load.
    EXPECT_GE(host.commandsReceived(), 4u);
}

// run gives no value when every step passed. Comparing with nullopt and not testing for a value
// lets GoogleTest print the failure text when the twin does not pass.
TEST_P(Expectations, TheTwinPasses) { EXPECT_EQ(run(GetParam().passing), std::nullopt); }

// The failure is compared whole, so any change in the runner's wording, spacing or list of
// commands must be made in the cases as well.
TEST_P(Expectations, TheNearMissFailsWithWhatWasExpectedAndWhatWasFound) {
    EXPECT_EQ(run(GetParam().missing), GetParam().failure);
}

// Puts panels 50 and 3 up but not 4: the shown cases list 3 and 50, and expecting 3 4 50 is a
// miss. The cases about controls need it as well, since they address controls on panel 3.
const std::vector<std::string> videoPanel = {"PS '50' 'panSwitch.ulvo_ui'", "PS '3' 'VideoXY.ulvo_ui'",
                                             "PI '4' 'AudioXY.ulvo_ui'"};

// Takes the first list by value and extends that copy, so the shared videoPanel stays as it is for
// the other cases.
std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Each miss differs from its twin as little as it can. The prefix, suffix and one-character cases
// would pass if texts were compared in part. Lists of panels and timers compare without order:
// expect-timers 6 3 passes while the failure prints 3 6. ET 3 500 starts timer 3 and a bare ET 3
// ends it, which leaves none. The route command RC 12 3 2 puts source 3 on destination 2, while
// expect-route names the destination first: 12 2 3.
INSTANTIATE_TEST_SUITE_P(
    EveryExpectation, Expectations,
    ::testing::Values(
        ExpectationCase{"expect_a_prefix",
                        {"ET 3 500"},
                        std::nullopt,
                        "expect ET 3 500\n",
                        "expect ET 3\n",
                        "near.scenario:3: expected command not sent next\n"
                        "  expected next: ET 3\n"
                        "  actual:        ET 3 500\n"
                        "  commands since near.scenario:2 (event 99 Probe button=released):\n"
                        "    > ET 3 500"},
        ExpectationCase{"expect_a_suffix",
                        {"ET 3 500"},
                        std::nullopt,
                        "expect ET 3 500\n",
                        "expect T 3 500\n",
                        "near.scenario:3: expected command not sent next\n"
                        "  expected next: T 3 500\n"
                        "  actual:        ET 3 500\n"
                        "  commands since near.scenario:2 (event 99 Probe button=released):\n"
                        "    > ET 3 500"},
        ExpectationCase{"expect_one_character_longer",
                        {"ET 3 500"},
                        std::nullopt,
                        "expect ET 3 500\n",
                        "expect ET 3 5000\n",
                        "near.scenario:3: expected command not sent next\n"
                        "  expected next: ET 3 5000\n"
                        "  actual:        ET 3 500\n"
                        "  commands since near.scenario:2 (event 99 Probe button=released):\n"
                        "    > ET 3 500"},
        ExpectationCase{"expect_out_of_order",
                        {"ET 3 500", "ET 6 250"},
                        std::nullopt,
                        "expect ET 3 500\nexpect ET 6 250\n",
                        "expect ET 6 250\nexpect ET 3 500\n",
                        "near.scenario:3: expected command not sent next\n"
                        "  expected next: ET 6 250\n"
                        "  actual:        ET 3 500\n"
                        "  commands since near.scenario:2 (event 99 Probe button=released):\n"
                        "    > ET 3 500\n"
                        "      ET 6 250"},
        ExpectationCase{"expect_some_a_prefix",
                        {"RR 12 1 4", "RP 12 1 4"},
                        std::nullopt,
                        "expect-some RP 12 1 4\nexpect-none\n",
                        "expect-some RP 12 1\n",
                        "near.scenario:3: expected command not sent\n"
                        "  expected somewhere: RP 12 1\n"
                        "  commands since near.scenario:2 (event 99 Probe button=released):\n"
                        "    > RR 12 1 4\n"
                        "      RP 12 1 4"},
        ExpectationCase{"expect_none_one_command_too_many",
                        {"ET 3 500", "ET 6 250"},
                        std::nullopt,
                        "expect ET 3 500\nexpect ET 6 250\nexpect-none\n",
                        "expect ET 3 500\nexpect-none\n",
                        "near.scenario:4: unexpected command\n"
                        "  expected: no further command\n"
                        "  actual:   ET 6 250\n"
                        "  commands since near.scenario:2 (event 99 Probe button=released):\n"
                        "      ET 3 500\n"
                        "    > ET 6 250"},
        ExpectationCase{"enabled_said_disabled", with(videoPanel, {"CE '3' 'Take'"}), std::nullopt,
                        "expect-enabled 3 Take yes\n", "expect-enabled 3 Take no\n",
                        "near.scenario:3: Take on panel 3 is enabled\n"
                        "  expected: disabled"},
        ExpectationCase{"disabled_said_enabled", with(videoPanel, {"CD '3' 'Undo'"}), std::nullopt,
                        "expect-enabled 3 Undo no\n", "expect-enabled 3 Undo yes\n",
                        "near.scenario:3: Undo on panel 3 is disabled\n"
                        "  expected: enabled"},
        ExpectationCase{"shown_one_too_few", videoPanel, std::nullopt, "expect-shown 3 50\n",
                        "expect-shown 3\n",
                        "near.scenario:3: other panels are shown\n"
                        "  expected: 3\n"
                        "  actual:   3 50"},
        ExpectationCase{"shown_one_too_many", videoPanel, std::nullopt, "expect-shown 50 3\n",
                        "expect-shown 3 4 50\n",
                        "near.scenario:3: other panels are shown\n"
                        "  expected: 3 4 50\n"
                        "  actual:   3 50"},
        ExpectationCase{"timers_of_the_right_number_with_a_wrong_id",
                        {"ET 3 500", "ET 6 250"},
                        std::nullopt,
                        "expect-timers 6 3\n",
                        "expect-timers 3 7\n",
                        "near.scenario:3: other timers are running\n"
                        "  expected: 3 7\n"
                        "  actual:   3 6"},
        ExpectationCase{"timers_none_while_one_runs",
                        {"ET 3 500", "ET 3"},
                        std::nullopt,
                        "expect-timers\n",
                        "expect-timers 3\n",
                        "near.scenario:3: other timers are running\n"
                        "  expected: 3\n"
                        "  actual:   none"},
        ExpectationCase{"reply_differs_in_its_last_character",
                        {},
                        std::string("myParam=abc"),
                        "expect-reply myParam=abc\n",
                        "expect-reply myParam=abd\n",
                        "near.scenario:3: unexpected reply from the script\n"
                        "  expected: \"myParam=abd\"\n"
                        "  actual:   \"myParam=abc\""},
        ExpectationCase{"reply_a_prefix",
                        {},
                        std::string("myParam=abc"),
                        "expect-reply myParam=abc\n",
                        "expect-reply myParam=ab\n",
                        "near.scenario:3: unexpected reply from the script\n"
                        "  expected: \"myParam=ab\"\n"
                        "  actual:   \"myParam=abc\""},
        ExpectationCase{"reply_none_when_there_is_one",
                        {},
                        std::string("x"),
                        "expect-reply x\n",
                        "expect-reply none\n",
                        "near.scenario:3: unexpected reply from the script\n"
                        "  expected: none\n"
                        "  actual:   \"x\""},
        ExpectationCase{"reply_when_there_is_none",
                        {},
                        std::nullopt,
                        "expect-reply none\n",
                        "expect-reply x\n",
                        "near.scenario:3: unexpected reply from the script\n"
                        "  expected: \"x\"\n"
                        "  actual:   none"},
        ExpectationCase{"property_differs_in_its_last_character",
                        with(videoPanel, {"TP 'text=Monitor 5' '3' 'DestName'"}), std::nullopt,
                        "expect-property 3 DestName text=Monitor 5\n",
                        "expect-property 3 DestName text=Monitor 6\n",
                        "near.scenario:3: unexpected property of DestName on panel 3\n"
                        "  expected: text=Monitor 6\n"
                        "  actual:   text=Monitor 5"},
        ExpectationCase{"property_a_prefix", with(videoPanel, {"TP 'text=Monitor 5' '3' 'DestName'"}),
                        std::nullopt, "expect-property 3 DestName text=Monitor 5\n",
                        "expect-property 3 DestName text=Monitor\n",
                        "near.scenario:3: unexpected property of DestName on panel 3\n"
                        "  expected: text=Monitor\n"
                        "  actual:   text=Monitor 5"},
        ExpectationCase{"route_of_another_source",
                        {"RC 12 3 2 ',' 0"},
                        std::nullopt,
                        "expect-route 12 2 3\n",
                        "expect-route 12 2 4\n",
                        "near.scenario:3: CTA SDI Router destination 2 has source 3\n"
                        "  expected: source 4"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
