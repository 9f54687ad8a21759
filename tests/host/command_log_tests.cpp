// What the host keeps of a long run: the command log only as far as its user
// needs it, and trace events only for observers that want them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/studio/simulated_host.h"
#include "probe_script.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// An observer that wants only the kinds it is given.
struct Choosy : HostObserver {
    // The parameter hides the member of the same name, so the list is moved from the argument into
    // the member.
    explicit Choosy(std::vector<TraceKind> kinds) : kinds(std::move(kinds)) {}
    // Asks wants() again itself, so seen holds the chosen kinds even if the host tells it of
    // others. An event that reads something gets its reply added, as in "command SD 'CTA SDI
    // Router' = 12", or "(null)" when there was none.
    void onTrace(const TraceEvent& event) override {
        if (!wants(event.kind)) return;
        std::string line = std::string(traceKindName(event.kind)) + " " + event.text;
        if (event.reading) line += " = " + event.reply.value_or("(null)");
        seen.push_back(line);
    }
    bool wants(TraceKind kind) const override {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    }
    std::vector<TraceKind> kinds;
    std::vector<std::string> seen;
};

class CommandLog : public ::testing::Test {
protected:
    CommandLog() : host(Studio::load(ULVO_TEST_STUDIO, ULVO_TEST_SYSTEM), ULVO_PANELS_FOLDER) {}
    void start() {
        // The cast below relies on makeProbe being the factory given here. Options such as
        // keepCommands are set before this call, and send() needs it, as probe is null until then.
        host.load(&makeProbe, "probe", "");
        probe = static_cast<ProbeScript*>(host.script());
    }
    // Leaves the commands with the probe and raises a button event, during which the probe sends
    // them.
    void send(std::vector<std::string> commands) {
        probe->toSend = std::move(commands);
        host.sendEvent("99", "Probe", "button=released");
    }
    SimulatedHost host;
    ProbeScript* probe = nullptr;
};

TEST_F(CommandLog, IsKeptUntilClearedAndCountedAlways) {
    start();
    send({"ET 1 100", "ET 1"});
    EXPECT_THAT(host.commands(), ElementsAre("ET 1 100", "ET 1"));
    host.clearCommands();
    send({"ET 2 100"});
    EXPECT_THAT(host.commands(), ElementsAre("ET 2 100"));
    // Two commands before clearing and one after: clearing empties the log but does not set the
    // count back.
    EXPECT_EQ(host.commandsReceived(), 3u);
}

TEST_F(CommandLog, NotKeptIsOnlyCountedAndTheRulesStillHold) {
    host.keepCommands(false);
    start();
    send({"ET 1 100", "ET 1", "CE '7' 'Nowhere'"});
    EXPECT_THAT(host.commands(), IsEmpty());
    EXPECT_EQ(host.commandsReceived(), 3u);
    // Panel 7 was never loaded, so the CE breaks a rule; the two timer commands break none.
    ASSERT_EQ(host.violations().size(), 1u);
    EXPECT_EQ(host.violations()[0].rule, Rule::loadedPanel);
}

TEST_F(CommandLog, ObserversAreToldOnlyOfWhatTheyWant) {
    Choosy commands({TraceKind::command});
    Choosy steps({TraceKind::step});
    host.addObserver(&commands);
    host.addObserver(&steps);
    start();
    host.report(TraceKind::step, "a step");
    send({"SD 'CTA SDI Router'", "CE '7' 'Nowhere'"});
    // SD asks for something and shows its answer, 12. CE has no answer to show, and is reported
    // although it breaks a rule.
    EXPECT_THAT(commands.seen, ElementsAre("command SD 'CTA SDI Router' = 12", "command CE '7' 'Nowhere'"));
    EXPECT_THAT(steps.seen, ElementsAre("step a step"));

    // Without the command observer no command event is made; the rest goes on.
    host.removeObserver(&commands);
    // The host wants a kind as long as one of its observers does, so removing one leaves the
    // other's kind alone.
    EXPECT_FALSE(host.wants(TraceKind::command));
    EXPECT_TRUE(host.wants(TraceKind::step));
    send({"ET 1 100"});
    EXPECT_EQ(commands.seen.size(), 2u);
    host.report(TraceKind::step, "another");
    EXPECT_THAT(steps.seen, ElementsAre("step a step", "step another"));
}

}  // namespace
