// The simulated studio and the host side of the contract, driven through a
// probe script that sends the commands a test gives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/ulvo_entry_point.h"
#include "host/studio/simulated_host.h"
#include "platform/os/input_error.h"
#include "platform/os/script_library.h"
#include "probe_script.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Keeps just the text of each violation, in the order the host holds them, so tests can match
// plain strings. Nothing in these tests empties the host's list, so a later check in the same test
// also sees the earlier violations.
std::vector<std::string> violations(const SimulatedHost& host) {
    std::vector<std::string> texts;
    for (const auto& violation : host.violations()) texts.push_back(violation.text);
    return texts;
}

// GoogleTest builds this fixture anew for each test, so routes, panels, timers, clock and
// violations do not carry over from one test to the next.
class HostTest : public ::testing::Test {
protected:
    HostTest() : host(Studio::load(ULVO_TEST_STUDIO, ULVO_TEST_SYSTEM), ULVO_PANELS_FOLDER) {
        host.load(&makeProbe, "probe", "");
        // The cast is unchecked: it holds because the host was loaded with makeProbe just above.
        // The load has to come first, since there is no script to fetch before it.
        probe = static_cast<ProbeScript*>(host.script());
    }

    // Sends `commands` from inside one button event, as a script's handler does.
    void send(std::vector<std::string> commands) {
        // The commands must be in place before the event, because the probe sends them while it
        // handles it. The event is itself a button message, which is why received() leaves out
        // texts that begin with "99 Probe".
        probe->toSend = std::move(commands);
        host.sendEvent("99", "Probe", "button=released");
    }
    // What the probe received after the probe's own button events, by type.
    std::vector<std::string> received(int32_t type) const {
        // The probe's list grows over a whole test, so a test that wants only the messages of its
        // next step clears probe->received first.
        std::vector<std::string> texts;
        for (const auto& message : probe->received)
            if (message.type == type && message.text.rfind("99 Probe", 0) != 0) texts.push_back(message.text);
        return texts;
    }
    std::vector<std::string> violations() const { return ::violations(host); }
    // True if some message reached the probe while it was still busy with another. Tests use it to
    // show that the host holds its answers back until the current message is done.
    bool anyNested() const {
        for (const auto& message : probe->received)
            if (message.nested) return true;
        return false;
    }

    SimulatedHost host;
    // Points at the script the host loaded and does not own it. After host.destroyScript() it must
    // not be used, so a test that destroys the script looks only at the host from then on.
    ProbeScript* probe = nullptr;
};

TEST_F(HostTest, ReadingCommandsAnswerFromTheStudio) {
    struct Case {
        const char* command;
        std::optional<std::string> reply;
    };
    // RN takes a router, a database and an index: on router 12, database 0 names the sources and 1
    // the destinations. nullopt stands for a null reply, which is not the same as an empty text:
    // 16 0 4 exists but is blank, while 12 0 0 and 12 0 25 lie outside the database.
    const Case cases[] = {
        {"SD 'CTA SDI Router'", "12"},
        {"SD 'CAR Package XPTS'", "16"},
        {"SD 'No Such Router'", std::nullopt},
        {"RN 12 1 5", "Monitor 5"},
        {"RN 12 0 12", "Camera 12"},
        {"RN 16 1 42", "123,59"},
        {"RN 16 0 4", ""},  // within the database, but no text
        {"RN 12 0 0", std::nullopt},
        {"RN 12 0 25", std::nullopt},
        {"RN 99 0 1", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command);
        probe->replies.clear();
        send({test.command});
        // A null answer is recorded too, so there is one entry for each command. Stopping here if
        // there is not keeps the index below within the list.
        ASSERT_EQ(probe->replies.size(), 1u);
        EXPECT_EQ(probe->replies[0], test.reply);
    }
    EXPECT_THAT(violations(), IsEmpty());
}

TEST_F(HostTest, AReplyKeptPastTheOperationIsReported) {
    probe->handBack = false;
    send({"SD 'CTA SDI Router'"});
    EXPECT_THAT(violations(), ElementsAre(HasSubstr("the reply to SD 'CTA SDI Router' was not handed back")));
}

// Two different mistakes give the same violation: the second release of a reply already handed
// back, and the release of the test's own array, which the host did not hand out. Hence two
// entries, one from each.
TEST_F(HostTest, AReplyHandedBackTwiceOrNeverHandedOutIsReported) {
    probe->releaseTwice = true;
    send({"SD 'CTA SDI Router'"});
    char text[] = "mine";
    host.callback(text, ulvo_release);
    EXPECT_THAT(violations(), ElementsAre(HasSubstr("a pointer that is not a reply it holds"),
                                          HasSubstr("a pointer that is not a reply it holds")));
}

// A message of a type scripts do not know, delivered as it is (validate's
// first phase, a recording's "deliver type N"), is answered with null too.
TEST_F(HostTest, AnUnknownMessageAnsweredWithAPointerIsReported) {
    // The probe answers null here, which is the near miss. Only once otherAnswer is set does the
    // same message give a violation.
    host.deliverRaw(nullptr, 8);
    EXPECT_THAT(violations(), IsEmpty());
    static char answer[] = "an answer";
    probe->otherAnswer = answer;
    host.deliverRaw(nullptr, 8);
    EXPECT_THAT(violations(), ElementsAre(HasSubstr("the script answered message type 8 with a pointer")));
}

TEST_F(HostTest, ANullNameReplyMustBeHandedBackAsNull) {
    send({"RN 12 0 99"});  // the probe hands back the null it got
    EXPECT_THAT(violations(), IsEmpty());
    probe->handBack = false;
    send({"RN 12 0 99"});
    // The text counts the null answers still owed. The first RN was settled by handing back its
    // null, so only the second is counted.
    EXPECT_THAT(violations(), ElementsAre(HasSubstr("1 RN command answered with null")));
}

TEST_F(HostTest, APollIsAnsweredWithRevertivesAfterTheCurrentMessage) {
    send({"RP 12 4 6"});
    // A revertive reads router, 0, destination, source, source name. Destination 5 is fed by
    // source 12 in the loaded studio; 4 and 6 have no source, so they report source 0 and an empty
    // name, which leaves the blank at the end.
    EXPECT_THAT(received(ulvo_revertive), ElementsAre("12 0 4 0 ", "12 0 5 12 Camera 12", "12 0 6 0 "));
    EXPECT_FALSE(anyNested());
}

TEST_F(HostTest, APollOutsideTheRouterAnswersOnlyItsDestinations) {
    // Router 12 has 20 destinations, so 19 to 40 is answered for 19 and 20 only. The range 3 to 2
    // runs backwards and router 77 does not exist, so neither gets an answer.
    send({"RP 12 19 40", "RP 12 3 2", "RP 77 1 4"});
    EXPECT_THAT(received(ulvo_revertive), ElementsAre("12 0 19 0 ", "12 0 20 0 "));
}

TEST_F(HostTest, ARouteIsReportedToWatchersOnly) {
    // RC gives the source before the destination: source 3 goes to 2, source 4 to 9. Both routes
    // are made, but only destination 2 lies in the watched range 1 to 5, so only that one is
    // reported.
    send({"RR 12 1 5", "RC 12 3 2 ',' 0", "RC 12 4 9 ',' 0"});
    EXPECT_THAT(received(ulvo_revertive), ElementsAre("12 0 2 3 Camera 3"));
    EXPECT_EQ(host.studio().device(12)->sourceOf(2), 3);
    EXPECT_EQ(host.studio().device(12)->sourceOf(9), 4);
}

TEST_F(HostTest, WatchesAreReplacedAddedToAndDropped) {
    // With 'ADD' the range 8 to 9 joins the watch on 1 to 2, so both routes are reported.
    send({"RR 12 1 2", "RR 12 8 9 'ADD'", "RC 12 1 2 ',' 0", "RC 12 1 8 ',' 0"});
    EXPECT_THAT(received(ulvo_revertive), ElementsAre("12 0 2 1 Camera 1", "12 0 8 1 Camera 1"));
    probe->received.clear();
    // Without 'ADD' the new range takes the place of all earlier ones: destination 2 is no longer
    // watched and only 8 is reported.
    send({"RR 12 8 8", "RC 12 2 2 ',' 0", "RC 12 2 8 ',' 0"});
    EXPECT_THAT(received(ulvo_revertive), ElementsAre("12 0 8 2 Camera 2"));
    probe->received.clear();
    // RU drops what is left of the watch on the router, so even a route to 8 goes unreported.
    send({"RU 12", "RC 12 3 8 ',' 0"});
    EXPECT_THAT(received(ulvo_revertive), IsEmpty());
}

TEST_F(HostTest, ARouteOutsideTheRouterIsNotMade) {
    // The watch covers destination 2, so a route wrongly made there would show up as a revertive.
    // The three routes fail on a destination past 20, a source past the last one, and a negative
    // source.
    send({"RR 12 1 20", "RC 12 3 21 ',' 0", "RC 12 25 2 ',' 0", "RC 12 -1 2 ',' 0"});
    EXPECT_THAT(received(ulvo_revertive), IsEmpty());
    // Looks at the map itself, to show that the refused route did not leave an entry behind for a
    // destination the router lacks.
    EXPECT_EQ(host.studio().device(12)->crosspoints.count(21), 0u);
    EXPECT_EQ(host.studio().device(12)->sourceOf(2), 0);
}

TEST_F(HostTest, TheStudioReportsOutsideRoutesAndDatabaseChanges) {
    send({"RR 12 1 5"});
    // The route comes before the renaming, so its revertive still carries the old name, Camera 7.
    // The RN further down reads the new one.
    host.routeFromOutside(12, 7, 4);
    host.changeDatabase(12, 0, 7, "Presenter");
    EXPECT_THAT(received(ulvo_revertive), ElementsAre("12 0 4 7 Camera 7"));
    EXPECT_THAT(received(ulvo_database), ElementsAre("12 0 7 0 Presenter"));
    send({"RN 12 0 7"});
    EXPECT_EQ(probe->replies.back(), "Presenter");
}

TEST_F(HostTest, PanelsAreShownLoadedAndRemovedFromView) {
    // PI loads a panel without showing it, and PS does both. PR takes panel 1 from view again but
    // leaves it loaded, so host.panel("1") still finds it.
    send({"PS '50' 'panSwitch.ulvo_ui'", "PI '3' 'VideoXY.ulvo_ui'", "PS '1' 'HomePanel.ulvo_ui'", "PR '1'"});
    ASSERT_NE(host.panel("3"), nullptr);
    EXPECT_TRUE(host.panel("50")->shown);
    EXPECT_FALSE(host.panel("3")->shown);
    EXPECT_FALSE(host.panel("1")->shown);
    // A panel taken from view keeps its controls: the script may go on writing to them.
    send({"TP 'text=still here' '1' 'Welcome'"});
    EXPECT_EQ(host.panel("1")->find("Welcome")->property("text"), "still here");
    EXPECT_THAT(violations(), IsEmpty());
}

// What the panels offer the operator is kept by its users (validate's
// choice of a control) and looked at again only when these counts move:
// each command that loads a panel, shows or removes one, or enables or
// disables a control moves them, and the last the count of that control's
// panel; one that changes none of that leaves them.
TEST_F(HostTest, TheLayoutCountsMoveWithEachChangeOfWhatTheOperatorReaches) {
    struct Case {
        const char* command;
        bool loads;     // panelsLoaded moves
        bool layout;    // layoutChanges moves
        bool switched;  // panel 3's count of controls switched moves
    };
    // The rows run in order on one host, and each builds on the state the rows before it left. CE
    // on Take moves the counts only the first time because the next row finds it enabled already.
    // Moving or inserting a row can change what later rows should expect.
    const Case cases[] = {
        {"PI '3' 'VideoXY.ulvo_ui'", true, true, false},
        {"PS '1' 'HomePanel.ulvo_ui'", true, true, false},
        {"PS '1' 'HomePanel.ulvo_ui'", false, false, false},  // shown already
        {"PR '1'", false, true, false},
        {"PR '1'", false, false, false},                     // removed already
        {"PS '1' 'HomePanel.ulvo_ui'", false, true, false},  // the same panel shown again
        {"PI '3' 'VideoXY.ulvo_ui'", false, false, false},   // loaded already, and not shown
        {"PS '3' 'VideoXY.ulvo_ui'", false, true, false},
        {"CE '3' 'Take'", false, true, true},
        {"CE '3' 'Take'", false, false, false},  // enabled already
        {"CD '3' 'Take'", false, true, true},
        {"CD '3' 'Take'", false, false, false},
        {"CE '3' 'Missing'", false, false, false},
        {"TP 'text=Monitor 5' '3' 'DestName'", false, false, false},
        {"PS '1' 'VideoXY.ulvo_ui'", true, true, false},  // another file in its place
    };
    // Panel 3 is not loaded before the first row, so a missing panel counts as 0. Loading it
    // leaves its own count at 0, which is why that row expects no move.
    const auto switched = [this] { return host.panel("3") ? host.panel("3")->switched : 0; };
    for (const auto& test : cases) {
        // All three counts are read before the command and compared for a difference only; the
        // size of a step is not part of what is tested.
        const uint64_t loaded = host.panelsLoaded(), layout = host.layoutChanges(), before = switched();
        send({test.command});
        EXPECT_EQ(host.panelsLoaded() != loaded, test.loads) << test.command;
        EXPECT_EQ(host.layoutChanges() != layout, test.layout) << test.command;
        EXPECT_EQ(switched() != before, test.switched) << test.command;
    }
}

TEST_F(HostTest, APanelFileWithAFolderStandsAsGiven) {
    send({std::string("PS '1' '") + ULVO_FIXTURE_PANELS + "/Fixture.ulvo_ui'"});
    ASSERT_NE(host.panel("1"), nullptr);
    EXPECT_NE(host.panel("1")->find("Go"), nullptr);
    // Not in the panels folder: the files given are at fault, not the script.
    EXPECT_THROW(send({"PI '2' 'Fixture.ulvo_ui'"}), InputError);
    EXPECT_EQ(host.panel("2"), nullptr);
}

TEST_F(HostTest, ControlsAreSetReadEnabledAndListed) {
    send({"PI '3' 'VideoXY.ulvo_ui'", "TP 'text=Monitor 5' '3' 'DestName'", "CE '3' 'Take'", "CD '3' 'Undo'",
          "TG '3' 'DestName' 'text'", "TG '3' 'DestName' 'colour'", "XI '3' 'Cur'", "XI '3' 'Nothing'"});
    EXPECT_TRUE(host.panel("3")->find("Take")->enabled);
    EXPECT_FALSE(host.panel("3")->find("Undo")->enabled);
    // One reply for each of the eight commands, in order: PI answers with some text; TP, CE and CD
    // with null. TG on a property that was not set gives its name with nothing after the equals
    // sign, and XI with no match gives an empty text rather than null.
    EXPECT_THAT(probe->replies,
                ElementsAre(testing::Ne(std::nullopt), std::nullopt, std::nullopt, std::nullopt,
                            "text=Monitor 5", "colour=", "CurSrcID,CurSrcName", ""));
}

TEST_F(HostTest, PanelsAndControlsOutsideTheFilesAreReported) {
    // The first command is correct and loads panel 3, so each of the other three has exactly one
    // thing wrong: a panel not loaded, a control not on the panel, and again a panel not loaded.
    send({"PI '3' 'VideoXY.ulvo_ui'", "TP 'text=x' '4' 'DestName'", "CE '3' 'Missing'",
          "TG '9' 'Take' 'text'"});
    EXPECT_THAT(violations(), ElementsAre(HasSubstr("TP addresses panel 4, which is not loaded"),
                                          HasSubstr("CE addresses control Missing, which panel 3"),
                                          HasSubstr("TG addresses panel 9, which is not loaded")));
}

TEST_F(HostTest, APageGroupReportsItsPageAfterTheCurrentMessage) {
    // Releasing button 2 of the group by command turns it to page 2. The page event that follows
    // is queued, so the probe gets it after the message it is handling.
    send({"PI '3' 'VideoXY.ulvo_ui'", "TP 'button.002=released' '3' 'SrcGrp'"});
    EXPECT_THAT(received(ulvo_button), ElementsAre("3 SrcGrp page=2"));
    EXPECT_FALSE(anyNested());
}

TEST_F(HostTest, GridsTurnPagesAndClearTheirChoice) {
    send({"PI '3' 'VideoXY.ulvo_ui'", "TP 'page=2' '3' 'SourceBtn'", "TP 'index=20' '3' 'SourceBtn'"});
    // A reference into the live panel, so the checks after the second send see its new state. It
    // holds because neither send after the load replaces panel 3.
    const ControlState& grid = *host.panel("3")->find("SourceBtn");
    EXPECT_EQ(grid.page, 2);
    EXPECT_EQ(grid.selected, 20);
    // The blanks around the equals sign are accepted, and index 0 clears the choice. The page
    // asked for does not exist, so the grid stays where it was.
    send({"TP 'index = 0' '3' 'SourceBtn'", "TP 'page=3' '3' 'SourceBtn'"});
    EXPECT_EQ(grid.selected, 0);
    EXPECT_EQ(grid.page, 2);  // the grid has two pages
}

TEST_F(HostTest, ADestinationSelectorGivenTakeRoutesOnItsRouter) {
    // The selector has to hold its destination before the take: selected=7 and then take=3 routes
    // source 3 to destination 7 on router 14. The watch on 1 to 12 is what makes the route visible
    // as a revertive.
    send({"PI '5' 'Timecode.ulvo_ui'", "RR 14 1 12", "TP 'selected=7' '5' 'DestBtn'",
          "TP 'take=3' '5' 'DestBtn'"});
    EXPECT_EQ(host.studio().device(14)->sourceOf(7), 3);
    EXPECT_THAT(received(ulvo_revertive), ElementsAre("14 0 7 3 TC Source 3"));
    // Cleared, it has no destination: a take routes nothing.
    send({"TP 'selected=0' '5' 'DestBtn'", "TP 'take=5' '5' 'DestBtn'"});
    EXPECT_EQ(host.studio().device(14)->sourceOf(7), 3);
}

TEST_F(HostTest, TimersTickOnTheVirtualClock) {
    send({"ET 3 500", "ET 6 250"});
    host.advance(249);
    EXPECT_THAT(received(ulvo_timer), IsEmpty());
    host.advance(751);  // to 1000 ms: 6 at 250, 500, 750, 1000; 3 at 500, 1000
    // Where both timers fall due at the same moment, at 500 and at 1000, timer 3 ticks before
    // timer 6. The order of this list fixes that too.
    EXPECT_THAT(received(ulvo_timer), ElementsAre("6", "3", "6", "6", "3", "6"));
    probe->received.clear();
    // ET without an interval stops timer 6. Timer 3 starts again at 1000, so its next tick is at
    // 1500: nothing after 499 ms more, and one tick a millisecond later.
    send({"ET 6", "ET 3 500"});  // a timer started again counts from now
    host.advance(499);
    EXPECT_THAT(received(ulvo_timer), IsEmpty());
    host.advance(1);
    EXPECT_THAT(received(ulvo_timer), ElementsAre("3"));
    EXPECT_EQ(host.now(), 1500);
}

TEST_F(HostTest, ATimerLeftRunningAtDestructionIsReported) {
    send({"ET 4 500"});
    // Destroying the script both reports the timer and clears it, so the host's list is empty
    // afterwards.
    host.destroyScript();
    EXPECT_THAT(violations(), ElementsAre(HasSubstr("timer 4 was left running")));
    EXPECT_TRUE(host.timers().empty());
}

// A script on the framework whose start-up runs two timers before it fails
// (or, the near miss, does not).
class FailingStartUp : public ulvo_script_helper {
public:
    FailingStartUp(ulvo_client_callback* host, const char* path) : ulvo_script_helper(host, path) {
        startTimer(7, 100);
        startTimer(8, 250);
        // Thrown after both timers are running. An exception leaving the constructor means this
        // class's destructor does not run, only that of its base, so the timers cannot be left for
        // a destructor here to stop.
        if (fails) throw std::runtime_error("no router configured");
    }
    void onButton(ButtonNotice&) override {}
    void onRevertive(RevertiveNotice&) override {}
    ulvo_string onParent(ParentNotice&) override { return ""; }
    void onTimer(int32_t) override { ++ticks; }

    // Static, because the host creates the object through a plain function that takes only the
    // host and a path; the test has no other way to reach it before its constructor runs.
    static inline bool fails = true;
    static inline int ticks = 0;
};

ulvo_client_callback* loadFailingStartUp(ulvo_client_callback* host, const char* path) {
    return ulvo_create_script<FailingStartUp>(host, path);
}

TEST(FailedStartUp, LeavesNoTimerRunningInTheHost) {
    SimulatedHost host(Studio::load(ULVO_TEST_STUDIO, ULVO_TEST_SYSTEM), ULVO_PANELS_FOLDER);
    FailingStartUp::fails = true;
    // The script's runtime_error reaches the caller of load as an InputError.
    EXPECT_THROW(host.load(&loadFailingStartUp, "failing", ""), InputError);
    EXPECT_TRUE(host.timers().empty());
    // Long enough for both timers to have ticked, had either still been running for a script that
    // is gone.
    host.advance(1000);
    EXPECT_EQ(FailingStartUp::ticks, 0);
    EXPECT_THAT(violations(host), IsEmpty());

    // The near miss: the same start-up that succeeds keeps both running.
    FailingStartUp::fails = false;
    // The same host takes a second script after the failed one. Its clock stands at 1000 by now,
    // and the new timers count from there.
    host.load(&loadFailingStartUp, "starting", "");
    EXPECT_EQ(host.timers().size(), 2u);
    host.advance(250);
    // Timer 7 ticks at 100 and 200 ms after the load and timer 8 at 250, three in all. The first
    // half of the test must have added none, since both halves share the counter.
    EXPECT_EQ(FailingStartUp::ticks, 3);
}

TEST_F(HostTest, MalformedCommandsAreReportedAndNotCarriedOut) {
    // The TP lacks the closing quote after its text and the CE names no control, so both are
    // malformed; ZZ is well formed but unknown, which is a violation of its own.
    send({"PI '3' 'VideoXY.ulvo_ui'", "TP 'text=x '3' 'DestName'", "CE '3'", "ZZ 1"});
    EXPECT_THAT(violations(), ElementsAre(HasSubstr("malformed command"), HasSubstr("malformed command"),
                                          HasSubstr("unknown command word 'ZZ'")));
    // Still the text the control had when the panel was loaded, so the malformed TP was not
    // carried out in part.
    EXPECT_EQ(host.panel("3")->find("DestName")->property("text"), "---");
}

TEST_F(HostTest, ACommandAfterClosingIsReported) {
    probe->send("AS");
    EXPECT_THAT(violations(), ElementsAre(HasSubstr("AS sent while the script is not being destroyed")));
    send({"CE '3' 'Take'"});
    // Contains rather than an exact list, because the violation for the AS itself is still there.
    EXPECT_THAT(violations(), testing::Contains(HasSubstr("command after AS: CE '3' 'Take'")));
}

TEST_F(HostTest, AnOperatorStepThatCannotBeDoneChangesNothing) {
    // Panel 4 is loaded but not shown, which is what makes the press on its Undo fail.
    send({"PS '3' 'VideoXY.ulvo_ui'", "PI '4' 'AudioXY.ulvo_ui'"});
    probe->received.clear();
    EXPECT_THROW(host.pick("3", "SourceBtn", 20), InputError);  // on page 2, the grid shows page 1
    EXPECT_THROW(host.pick("3", "SourceBtn", 25), InputError);  // not on the router
    EXPECT_THROW(host.press("3", "Take"), InputError);          // disabled
    EXPECT_THROW(host.press("3", "DestID"), InputError);        // a display
    EXPECT_THROW(host.press("4", "Undo"), InputError);          // not shown
    EXPECT_THROW(host.turnPage("3", "SrcGrp", 3), InputError);  // two pages
    EXPECT_THROW(host.routeFromOutside(12, 1, 21), InputError);
    EXPECT_THAT(probe->received, IsEmpty());
    EXPECT_EQ(host.panel("3")->find("SourceBtn")->selected, 0);
    EXPECT_EQ(host.panel("3")->find("SrcGrp")->page, 1);
}

TEST_F(HostTest, OperatorActionsSendTheComponentsEvents) {
    send({"PS '3' 'VideoXY.ulvo_ui'", "CE '3' 'Take'"});
    probe->received.clear();
    host.pick("3", "SourceBtn", 7);
    // Picking 0 clears the choice, which the component reports as index=-1, not as 0.
    host.pick("3", "DestBtn", 0);
    host.turnPage("3", "SrcGrp", 2);
    host.press("3", "Take");
    EXPECT_THAT(received(ulvo_button), ElementsAre("3 SourceBtn index=7", "3 DestBtn index=-1",
                                                   "3 SrcGrp page=2", "3 Take button=released"));
}

// What a command did travels with its trace event as fields: a watcher of
// the studio learns of routes and of controls switched without reading the
// command's text.
class EffectsSeen : public HostObserver {
public:
    // Writes each command as its word followed by one text for each effect, so a whole send can be
    // compared as a flat list. Events of other kinds are skipped. A malformed command has no
    // parsed form, so a fixed word stands in its place.
    void onTrace(const TraceEvent& event) override {
        if (event.kind != TraceKind::command) return;
        // ASSERT returns from this function on failure, so the effects below are not read through
        // a null pointer.
        ASSERT_NE(event.effects, nullptr);
        told.emplace_back(event.command ? event.command->word : "malformed");
        for (const RouteDone& route : event.effects->routes)
            told.push_back("route " + route.router + " (" + std::to_string(route.device) + ") " +
                           std::to_string(route.source) + " to " + std::to_string(route.destination) +
                           (route.levels.empty() ? "" : " levels '" + route.levels + "'") +
                           (route.selector.empty() ? "" : " by " + route.selector) +
                           (route.made ? " made" : " not made"));
        if (const auto& switched = event.effects->switched)
            told.push_back(switched->panel + "/" + switched->control +
                           (switched->enabled ? " enabled" : " disabled"));
    }
    std::vector<std::string> told;
};

TEST_F(HostTest, ACommandsEventCarriesItsFieldsAndWhatItDid) {
    struct Case {
        const char* what;
        std::vector<std::string> commands;
        std::vector<std::string> told;
    };
    // The rows share one host, so panel 5 still has destination 7 chosen when the fifth row
    // begins; its selected=0 is what clears it. A route asked for on a device the studio lacks is
    // still told, with the number in place of the router's name.
    const Case cases[] = {
        {"a route asked for and made, with its levels",
         {"RC 12 3 2 ',1,2,3,4' 0"},
         {"RC", "route CTA SDI Router (12) 3 to 2 levels ',1,2,3,4' made"}},
        {"a route the router has no crosspoint for is asked for, not made",
         {"RC 12 25 2 ',' 0"},
         {"RC", "route CTA SDI Router (12) 25 to 2 levels ',' not made"}},
        {"a route on no device of the studio",
         {"RC 99 1 1 ',' 0"},
         {"RC", "route 99 (99) 1 to 1 levels ',' not made"}},
        {"a selector given a source to take makes the route",
         {"PI '5' 'Timecode.ulvo_ui'", "TP 'selected=7' '5' 'DestBtn'", "TP 'take=3' '5' 'DestBtn'"},
         {"PI", "TP", "TP", "route CTA Timecode Router (14) 3 to 7 by DestBtn made"}},
        {"a selector with no destination chosen routes nothing",
         {"PI '5' 'Timecode.ulvo_ui'", "TP 'selected=0' '5' 'DestBtn'", "TP 'take=3' '5' 'DestBtn'"},
         {"PI", "TP", "TP"}},
        {"controls enabled and disabled",
         {"PI '3' 'VideoXY.ulvo_ui'", "CE '3' 'Take'", "CD '3' 'Undo'"},
         {"PI", "CE", "3/Take enabled", "CD", "3/Undo disabled"}},
        {"a control the panel does not carry is switched by no one",
         {"PI '3' 'VideoXY.ulvo_ui'", "CE '3' 'Missing'"},
         {"PI", "CE"}},
        {"a malformed command did nothing", {"RC 12 x"}, {"malformed"}},
    };
    EffectsSeen seen;
    host.addObserver(&seen);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        seen.told.clear();
        send(test.commands);
        EXPECT_EQ(seen.told, test.told);
    }
    // The host is a member of the fixture and outlives this local observer, so it must let go of
    // the pointer before the test body ends.
    host.removeObserver(&seen);
}

// The example studio with the CAR-to-CTA line at the very end of the 32-bit
// range: the script watches and polls past it, and the host takes those
// commands as the well-formed commands they are.
TEST(ExampleStudio, ALineAtTheEndOfThe32BitRangeLoadsWithNoViolation) {
    Studio studio = Studio::load(ULVO_EXAMPLE_STUDIO);
    Device* xpts = studio.device("CAR Package XPTS");
    ASSERT_NE(xpts, nullptr);
    ASSERT_EQ(*xpts->entry(1, 40), "121,57");
    // Must be done before the studio is moved into the host, since xpts points into it. The check
    // above makes sure that the entry replaced is the one expected.
    xpts->databases[1].name(40, 40, "2147483647,57");
    // Declared before the host so that it is destroyed after it: the script's code must stay
    // loaded as long as the host may call it.
    const ScriptLibrary kavrin(KAVRIN_LIBRARY, ulvo_entry_point_name);
    SimulatedHost host(std::move(studio), ULVO_PANELS_FOLDER);
    host.load(kavrin, "");
    host.destroyScript();
    // The watched range ends at 2147483647 + 7 = 2147483654, which does not fit in 32 bits. Seeing
    // it whole shows that the sum did not wrap round to a negative number.
    EXPECT_THAT(host.commands(), testing::Contains(testing::MatchesRegex("RR [0-9]+ 2147483647 2147483654")));
    EXPECT_THAT(violations(host), IsEmpty());
}

}  // namespace
