// The alarm buttons "ActionAll" and "AckAll" of panel 1, handled by the base
// while its alarm interception is on.
#include <string>
#include <vector>

#include "probe_script.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Two alarm controls whose states are 1 and 3.
class AlarmTest : public ProbeTest {
protected:
    // Interception is on before any button is pressed. The two states are picked so that one
    // acknowledge shows both outcomes: alm_1 in state 1 is set to 4, alm_2 in state 3 is only
    // read.
    AlarmTest() {
        probe->alarmInterception = true;
        host.answerControls("1", "alm_", "alm_1,alm_2");
        host.answerProperty("1", "alm_1", "value", "value=1");
        host.answerProperty("1", "alm_2", "value", "value=3");
    }
};

struct AlarmCase {
    const char* name;
    const char* control;
    const char* event;
    // The exact commands the host must see, in this order and with nothing in between.
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the parameter in a
// failure; without it the struct is printed as raw bytes.
void PrintTo(const AlarmCase& c, std::ostream* os) { *os << c.control << " " << c.event; }

class AlarmButtonTest : public AlarmTest, public ::testing::WithParamInterface<AlarmCase> {};

// Besides the commands, checks that the script's own button handler saw nothing: a press the base
// intercepts is not passed on.
TEST_P(AlarmButtonTest, SendsTheseCommands) {
    script.button("1", GetParam().control, GetParam().event);
    EXPECT_THAT(host.take(), ElementsAreArray(GetParam().expected));
    EXPECT_THAT(probe->buttons, IsEmpty());
}

// Every case lists the controls first, then finishes alm_1 before it starts alm_2. An acknowledge
// (AckAll with any event, or ActionAll with "ack" or "4") reads each control's value back and
// writes value=4 only where the state calls for it, so alm_2 gets no second TP. Any other single
// character is a level, written without a read: "2" gives value=2, "x" gives value=0. Text of
// another length, such as "10" or nothing, sends only the alarm event and leaves the value alone.
const AlarmCase alarmCases[] = {
    {"AckAll",
     "AckAll",
     "pressed",
     {"XI '1' 'alm_'", "TP 'alarm=4' '1' 'alm_1'", "TG '1' 'alm_1' 'value'", "TP 'value=4' '1' 'alm_1'",
      "TP 'alarm=4' '1' 'alm_2'", "TG '1' 'alm_2' 'value'"}},
    {"AckAllWhateverItsCommand",
     "AckAll",
     "alarm=2",
     {"XI '1' 'alm_'", "TP 'alarm=4' '1' 'alm_1'", "TG '1' 'alm_1' 'value'", "TP 'value=4' '1' 'alm_1'",
      "TP 'alarm=4' '1' 'alm_2'", "TG '1' 'alm_2' 'value'"}},
    {"ActionLevel",
     "ActionAll",
     "alarm=2",
     {"XI '1' 'alm_'", "TP 'alarm=2' '1' 'alm_1'", "TP 'value=2' '1' 'alm_1'", "TP 'alarm=2' '1' 'alm_2'",
      "TP 'value=2' '1' 'alm_2'"}},
    {"ActionAck",
     "ActionAll",
     "alarm=ack",
     {"XI '1' 'alm_'", "TP 'alarm=ack' '1' 'alm_1'", "TG '1' 'alm_1' 'value'", "TP 'value=4' '1' 'alm_1'",
      "TP 'alarm=ack' '1' 'alm_2'", "TG '1' 'alm_2' 'value'"}},
    {"ActionFourActsAsAck",
     "ActionAll",
     "alarm=4",
     {"XI '1' 'alm_'", "TP 'alarm=4' '1' 'alm_1'", "TG '1' 'alm_1' 'value'", "TP 'value=4' '1' 'alm_1'",
      "TP 'alarm=4' '1' 'alm_2'", "TG '1' 'alm_2' 'value'"}},
    {"ActionNonDigitIsLevelZero",
     "ActionAll",
     "alarm=x",
     {"XI '1' 'alm_'", "TP 'alarm=x' '1' 'alm_1'", "TP 'value=0' '1' 'alm_1'", "TP 'alarm=x' '1' 'alm_2'",
      "TP 'value=0' '1' 'alm_2'"}},
    {"ActionTwoCharacters",
     "ActionAll",
     "alarm=10",
     {"XI '1' 'alm_'", "TP 'alarm=10' '1' 'alm_1'", "TP 'alarm=10' '1' 'alm_2'"}},
    {"ActionEmpty",
     "ActionAll",
     "alarm=",
     {"XI '1' 'alm_'", "TP 'alarm=' '1' 'alm_1'", "TP 'alarm=' '1' 'alm_2'"}},
    {"ActionWithoutValue",
     "ActionAll",
     "alarm",
     {"XI '1' 'alm_'", "TP 'alarm=' '1' 'alm_1'", "TP 'alarm=' '1' 'alm_2'"}},
};

// GoogleTest needs these names to be unique and made of letters and digits, so a new case's name
// must not contain blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Buttons, AlarmButtonTest, ::testing::ValuesIn(alarmCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ActionAll is intercepted only for an "alarm" event. The script gets the event split at the
// equals sign, "select=2" as "select" and "2"; one without the sign, such as "pressed", leaves the
// last field empty.
TEST_F(AlarmTest, OtherButtonsReachTheScript) {
    script.button("1", "ActionAll", "select=2");
    script.button("1", "Take", "pressed");
    EXPECT_THAT(host.take(), IsEmpty());
    EXPECT_THAT(probe->buttons, ElementsAre(ButtonCall{"1", "ActionAll", "select", "2"},
                                            ButtonCall{"1", "Take", "pressed", ""}));
}

// This answer has to take the place of the two controls the fixture listed for the same panel and
// prefix.
TEST_F(AlarmTest, NoAlarmControlsSendsOnlyTheList) {
    host.answerControls("1", "alm_", "");
    script.button("1", "AckAll", "pressed");
    EXPECT_THAT(host.take(), ElementsAre("XI '1' 'alm_'"));
}

// Uses a host of its own because the fixture already answers the list request. Here there is no
// reply at all, where the test above has an empty one; both must end after the list.
TEST(AlarmListTest, MissingListSendsOnlyTheList) {
    RecordingHost bare;
    ScriptUnderTest other(bare, new ProbeScript(&bare, ""));
    static_cast<ProbeScript*>(other.script())->alarmInterception = true;
    other.button("1", "ActionAll", "alarm=2");
    EXPECT_THAT(bare.take(), ElementsAre("XI '1' 'alm_'"));
    EXPECT_THAT(bare.violations(), IsEmpty());
}

// The same two presses that the cases above intercept must now arrive unchanged and send no
// commands.
TEST_F(AlarmTest, InterceptionOffLetsAlarmButtonsThrough) {
    probe->alarmInterception = false;
    script.button("1", "ActionAll", "alarm=2");
    script.button("1", "AckAll", "pressed");
    EXPECT_THAT(host.take(), IsEmpty());
    EXPECT_THAT(probe->buttons, ElementsAre(ButtonCall{"1", "ActionAll", "alarm", "2"},
                                            ButtonCall{"1", "AckAll", "pressed", ""}));
}

struct AcknowledgeCase {
    const char* reply;  // the control's "value" reply; null: none
    // Whether the value=4 command must follow the read.
    bool setsFour;
};

void PrintTo(const AcknowledgeCase& c, std::ostream* os) { *os << (c.reply ? c.reply : "(no reply)"); }

// Built on ProbeTest rather than AlarmTest, so that alm_9 is the only control and its reply is the
// only thing that varies.
class AcknowledgeTest : public ProbeTest, public ::testing::WithParamInterface<AcknowledgeCase> {};

TEST_P(AcknowledgeTest, TurnsOnlyActiveStatesIntoFour) {
    DebugCapture debug;  // a reply for another property is reported there
    host.answerControls("1", "alm_", "alm_9");
    if (GetParam().reply) host.answerProperty("1", "alm_9", "value", GetParam().reply);
    // Calls the action directly instead of pressing a button, so this test does not need to turn
    // interception on.
    probe->applyAlarmAction("ack");
    std::vector<std::string> expected{"XI '1' 'alm_'", "TP 'alarm=ack' '1' 'alm_9'",
                                      "TG '1' 'alm_9' 'value'"};
    if (GetParam().setsFour) expected.push_back("TP 'value=4' '1' 'alm_9'");
    EXPECT_THAT(host.take(), ElementsAreArray(expected));
}

// States 0 and 2 to 5 stay as they are, while 1, 6, -1 and 100 become 4. An empty or non-numeric
// value is left alone like state 0. The reply "text=7" shows that the property's name counts too,
// not just the number after the equals sign.
INSTANTIATE_TEST_SUITE_P(
    States, AcknowledgeTest,
    ::testing::Values(AcknowledgeCase{"value=0", false}, AcknowledgeCase{"value=1", true},
                      AcknowledgeCase{"value=2", false}, AcknowledgeCase{"value=3", false},
                      AcknowledgeCase{"value=4", false}, AcknowledgeCase{"value=5", false},
                      AcknowledgeCase{"value=6", true}, AcknowledgeCase{"value=-1", true},
                      AcknowledgeCase{"value=100", true}, AcknowledgeCase{"value=", false},
                      AcknowledgeCase{"value=x", false}, AcknowledgeCase{"text=7", false},
                      AcknowledgeCase{nullptr, false}));
