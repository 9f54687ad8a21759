// The dispatcher: each message type to its handler, the parent reply handed
// out and taken back, and the script's teardown.
#include <climits>
#include <cstring>
#include <memory>

#include "probe_script.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using DispatcherTest = ProbeTest;

// The reply belongs to the script's bookkeeping until ulvo_release brings the same pointer back.
// The cast only fits the untyped message pointer: the text is a literal, so nothing behind raw may
// write to it.
TEST_F(DispatcherTest, ParentReplyIsANewTextFreedByRelease) {
    probe->parentReply = "notify=*";
    char* reply = script.raw(const_cast<char*>("_events"), ulvo_parent);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "notify=*");
    EXPECT_THAT(probe->parents, ElementsAre(ParentCall{"_events", ""}));

    // A second reply is a text of its own; both come back in any order.
    char* second = script.raw(const_cast<char*>("myParam.x=5"), ulvo_parent);
    ASSERT_NE(second, nullptr);
    // The first reply is still out here, so the second cannot share its address.
    EXPECT_NE(second, reply);
    EXPECT_EQ(script.raw(second, ulvo_release), nullptr);
    EXPECT_EQ(script.raw(reply, ulvo_release), nullptr);
    // The message is split before the handler sees it: "myParam.x=5" arrives as command "myParam"
    // and value "5".
    EXPECT_THAT(probe->parents, ElementsAre(ParentCall{"_events", ""}, ParentCall{"myParam", "5"}));
}

// parentReply is left unset, so the handler runs and returns an empty text. The host then gets
// null, not an allocated empty string, and has nothing to release.
TEST_F(DispatcherTest, EmptyParentReplyGivesNull) {
    EXPECT_EQ(script.raw(const_cast<char*>("instance"), ulvo_parent), nullptr);
    EXPECT_THAT(probe->parents, ElementsAre(ParentCall{"instance", ""}));
}

// A null message and an empty one look the same to the handler: one call each, with empty command
// and value. What to answer is left to the handler.
TEST_F(DispatcherTest, NullOrEmptyParentMessageStillReachesTheHandler) {
    probe->parentReply = "x";
    EXPECT_EQ(script.parent(nullptr), "x");
    EXPECT_EQ(script.parent(""), "x");
    EXPECT_THAT(probe->parents, ElementsAre(ParentCall{"", ""}, ParentCall{"", ""}));
}

// Freeing either of these would corrupt the heap: the first was never the
// script's, the second is the script's own reply handed back a second time.
TEST_F(DispatcherTest, ReleaseOfAPointerNotHandedOutIsIgnored) {
    probe->parentReply = "notify=*";
    char* reply = script.raw(const_cast<char*>("_events"), ulvo_parent);
    ASSERT_NE(reply, nullptr);
    auto foreign = std::make_unique<char[]>(16);
    EXPECT_EQ(script.raw(foreign.get(), ulvo_release), nullptr);
    char onStack[] = "abc";
    EXPECT_EQ(script.raw(onStack, ulvo_release), nullptr);
    EXPECT_EQ(script.raw(nullptr, ulvo_release), nullptr);
    EXPECT_STREQ(onStack, "abc");
    // The reply that is out stays the host's until it comes back.
    EXPECT_STREQ(reply, "notify=*");
    // This is the one release here that matches a reply given out, so the text does not leak.
    script.raw(reply, ulvo_release);
}

TEST_F(DispatcherTest, SecondReleaseOfAReplyIsIgnored) {
    probe->parentReply = "3";
    char* reply = script.raw(const_cast<char*>("myParam"), ulvo_parent);
    ASSERT_NE(reply, nullptr);
    script.raw(reply, ulvo_release);
    // No reply is asked for between the two releases: a new one could be given the same address,
    // and the second release would then be a valid one.
    EXPECT_EQ(script.raw(reply, ulvo_release), nullptr);
    // The script still works afterwards.
    EXPECT_EQ(script.parent("myParam"), "3");
}

// The pointer's value is the id itself and must not be dereferenced. -1 shows that the sign
// survives the trip and INT32_MAX that no high bits are lost.
TEST_F(DispatcherTest, TimerIdTravelsInThePointer) {
    script.timer(3);
    script.timer(-1);
    script.timer(INT32_MAX);
    EXPECT_THAT(probe->timers, ElementsAre(3, -1, INT32_MAX));
}

// Both messages use the same record, compared as device, second header field, index and value. The
// revertive calls expect 0 in the second field, the database call expects 0 as its value. The
// 300-character name would show a text cut to a short fixed length.
TEST_F(DispatcherTest, RevertiveAndDatabaseRecordsReachTheirHandlers) {
    const std::string longName(300, 'n');
    script.revertive(12, 7, 5, "CAM 1");
    script.revertive(12, 8, 6, longName);
    script.database(13, 1, 4, "Studio 'B'");
    EXPECT_THAT(probe->revertives,
                ElementsAre(RevertiveCall{12, 0, 7, 5, "CAM 1"}, RevertiveCall{12, 0, 8, 6, longName}));
    EXPECT_THAT(probe->databases, ElementsAre(RevertiveCall{13, 1, 4, 0, "Studio 'B'"}));
}

// An event without "=" is all command: "pressed" gives an empty value, while "button.001=released"
// gives "button" and "released".
TEST_F(DispatcherTest, ButtonNoticeCarriesTheRecordsTexts) {
    script.button("3", "SourceBtn", "button.001=released");
    script.button("50", "Pnl_2", "pressed");
    EXPECT_THAT(probe->buttons, ElementsAre(ButtonCall{"3", "SourceBtn", "button", "released"},
                                            ButtonCall{"50", "Pnl_2", "pressed", ""}));
}

// Null can occur at two depths: the record may have no event at all, or an event whose own texts
// are null. Both must read as empty texts, and the handler is still called.
TEST_F(DispatcherTest, NullTextsInAButtonRecordReadAsEmpty) {
    ButtonRecord noTexts{{0, 0}, nullptr, nullptr, nullptr};
    script.raw(&noTexts, ulvo_button);
    EventText event;
    event.command = nullptr;
    event.value = nullptr;
    ButtonRecord nullEventTexts{{0, 0}, "2", "Take", &event};
    script.raw(&nullEventTexts, ulvo_button);
    EXPECT_THAT(probe->buttons, ElementsAre(ButtonCall{"", "", "", ""}, ButtonCall{"2", "Take", "", ""}));
}

// The panel id as a number, read as atoi reads it: digits alone, and every
// text beside them that is read its own way; and the control's name seen
// as it is.
TEST(ButtonNoticeTest, PanelNumberIsReadAsAtoiReadsIt) {
    // Numbers out of range stop at the nearest limit: 2147483648 gives INT32_MAX and -2147483649
    // gives INT32_MIN, where the C standard leaves atoi undefined. Nine digits always fit an
    // int32_t and ten may not, so both lengths appear. Reading ends at the first character that is
    // no digit, so "3x" is 3 and "x3" is 0.
    const struct {
        const char* panel;
        int32_t number;
    } cases[] = {
        {"3", 3},
        {"50", 50},
        {"007", 7},
        {"999999999", 999999999},
        {"1234567890", 1234567890},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"-2", -2},
        {"+4", 4},
        {" 3", 3},
        {"3x", 3},
        {"3 ", 3},
        {"x3", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) {
        const ButtonRecord record{{0, 0}, c.panel, "Take", nullptr};
        const ButtonNotice notice(record);
        EXPECT_EQ(notice.panelNumber(), c.number) << (c.panel ? c.panel : "null");
        EXPECT_EQ(notice.controlName(), "Take");
    }
    const ButtonRecord noControl{{0, 0}, "3", nullptr, nullptr};
    EXPECT_EQ(ButtonNotice(noControl).controlName(), "");
}

// These three types carry a record, so without one there is nothing to hand on and no handler
// runs. A null parent message differs: it does reach its handler.
TEST_F(DispatcherTest, NullRecordsAreIgnored) {
    for (const int32_t type : {ulvo_revertive, ulvo_button, ulvo_database}) {
        EXPECT_EQ(script.raw(nullptr, type), nullptr) << "type " << type;
    }
    EXPECT_FALSE(probe->handled());
}

TEST_F(DispatcherTest, HostValueReachesItsHandler) {
    int marker = 0;
    EXPECT_EQ(script.raw(&marker, ulvo_host_value), nullptr);
    // Compares addresses: the handler gets the host's own pointer, not a copy of what it points
    // to.
    EXPECT_THAT(probe->hostValues, ElementsAre(&marker));
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one ProbeTest already has.
class UnknownTypeTest : public ProbeTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(UnknownTypeTest, DoesNothingAndGivesNull) {
    // The text has the form of a host command, so if it were passed on it would show in
    // host.commands().
    char text[] = "PS '1' 'x'";
    EXPECT_EQ(script.raw(text, GetParam()), nullptr);
    EXPECT_FALSE(probe->handled());
    EXPECT_THAT(host.commands(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Types, UnknownTypeTest, ::testing::Values(0, 8, -1, 100, INT32_MIN, INT32_MAX));

TEST_F(DispatcherTest, HandlerFailureEndsOnlyThatMessage) {
    probe->failing = true;
    // With a reply set, the null expected below can come only from the failure and not from an
    // empty reply.
    probe->parentReply = "x";
    script.button("1", "Take", "pressed");
    script.revertive(1, 2, 3);
    script.database(1, 1, 2, "x");
    script.timer(4);
    EXPECT_EQ(script.raw(const_cast<char*>("_events"), ulvo_parent), nullptr);
    probe->failing = false;
    script.timer(5);
    // Tick 4 came while the handlers were failing and left no entry; tick 5 shows that the script
    // still takes messages.
    EXPECT_THAT(probe->timers, ElementsAre(5));
}

// A derived destructor runs before its base's, which puts the probe's own "ET 99" ahead of the
// base's "AS".
TEST_F(DispatcherTest, ClosingCommandComesOnceAfterTheScriptsOwnShutdown) {
    script.destroy();
    EXPECT_THAT(host.commands(), ElementsAre("ET 99", "AS"));
}

// A script that keeps the base's own onHostValue and onDatabase.
class PlainScript : public ulvo_script_helper {
public:
    using ulvo_script_helper::ulvo_script_helper;
    void onButton(ButtonNotice&) override {}
    void onRevertive(RevertiveNotice&) override {}
    ulvo_string onParent(ParentNotice&) override { return {}; }
    void onTimer(int32_t) override {}
};

TEST(PlainScriptTest, BaseHandlersSendNothing) {
    RecordingHost host;
    {
        // The inner scope ends the script, so "AS" is recorded before the checks below. The host
        // is declared outside it because the script still sends to it while being destroyed.
        ScriptUnderTest script(host, new PlainScript(&host, ""));
        int marker = 0;
        EXPECT_EQ(script.raw(&marker, ulvo_host_value), nullptr);
        script.database(5, 1, 2, "name");
    }
    EXPECT_THAT(host.commands(), ElementsAre("AS"));
    EXPECT_THAT(host.violations(), IsEmpty());
}

// Without a host the panel commands still report success, but a lookup reports failure.
TEST(NoHostTest, ScriptWithoutHostRunsAndSendsNothing) {
    auto* probe = new ProbeScript(nullptr, "p1");
    EXPECT_TRUE(probe->showPanel("1", "HomePanel.ulvo_ui", ""));
    EXPECT_TRUE(probe->loadPanel("2", "PkgXYrouter.ulvo_ui", ""));
    EXPECT_TRUE(probe->removePanel("2"));
    // Both start non-zero so that the zeros below prove a failed lookup clears its outputs.
    int32_t device = 5;
    int32_t offset = 6;
    EXPECT_FALSE(probe->lookupDevice("CTA SDI Router", &device, &offset));
    EXPECT_EQ(device, 0);
    EXPECT_EQ(offset, 0);
    // The two reads differ when no answer comes: a database name keeps its old text, while a
    // property is emptied.
    ulvo_string name("kept");
    probe->readDatabaseName(12, 0, 1, name);
    EXPECT_EQ(name, "kept");
    ulvo_string property("old");
    probe->textGet("value", "1", "alm_1", property);
    EXPECT_EQ(property, "");
    EXPECT_EQ(probe->findControls("1", "alm_").count(), 0);
    probe->applyAlarmAction("ack");
    probe->parentReply = "notify=*";
    char* reply = probe->callback(const_cast<char*>("_events"), ulvo_parent);
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply, "notify=*");
    probe->callback(reply, ulvo_release);
    // No ScriptUnderTest owns this probe, so the test must end it itself, after the reply has been
    // released.
    ulvo_destroy(probe);
}

// parts holds the dotted pieces between the command and the first "=". hasValue tells "a=" from
// "a", since value is empty for both.
struct EventCase {
    const char* text;
    const char* command;
    std::vector<std::string> parts;
    const char* value;
    bool hasValue;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << (c.text ? c.text : "(null)"); }

class EventTextTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventTextTest, SplitsAsTheHostDoes) {
    const EventCase& c = GetParam();
    const EventText event(c.text);
    EXPECT_STREQ(event.command, c.command);
    EXPECT_STREQ(event.value, c.value);
    EXPECT_EQ(event.hasValue, c.hasValue);
    ASSERT_EQ(event.count, static_cast<int32_t>(c.parts.size()));
    // Every slot up to maxParts must be readable, so a handler may look at a part without checking
    // count first.
    for (int i = 0; i < EventText::maxParts; ++i) {
        ASSERT_NE(event.parts[i], nullptr);
        EXPECT_EQ(event.parts[i], i < event.count ? c.parts[static_cast<std::size_t>(i)] : "")
            << "part " << i;
    }
}

// 33 dots: the 32nd part runs to the end, and the "=" after it is not seen.
std::string manyDots() {
    std::string text = "a";
    for (int i = 1; i <= 33; ++i) text += numbered(".p", i);
    return text + "=v";
}
// The table keeps a pointer into this string, so it cannot be a temporary.
const std::string manyDotsText = manyDots();

std::vector<std::string> manyDotsParts() {
    std::vector<std::string> parts;
    for (int i = 1; i <= 31; ++i) parts.push_back(numbered("p", i));
    // Splitting stops here: 31 single parts and this unsplit rest make 32. The "=v" stays inside
    // the last part, so the row expects no value.
    parts.push_back("p32.p33=v");
    return parts;
}

// Only the first "=" splits, and dots after it belong to the value: "a.b=c.d" gives part "b" and
// value "c.d". Unlike runs of spaces in a host reply, two dots in a row do leave an empty part
// between them.
INSTANTIATE_TEST_SUITE_P(
    Texts, EventTextTest,
    ::testing::Values(EventCase{"button.001=released", "button", {"001"}, "released", true},
                      EventCase{"index=5", "index", {}, "5", true},
                      EventCase{"myParam.x=5", "myParam", {"x"}, "5", true},
                      EventCase{"a=b=c", "a", {}, "b=c", true}, EventCase{"a.b=c.d", "a", {"b"}, "c.d", true},
                      EventCase{"_events", "_events", {}, "", false},
                      EventCase{"a.b.c", "a", {"b", "c"}, "", false}, EventCase{".x=1", "", {"x"}, "1", true},
                      EventCase{"=5", "", {}, "5", true}, EventCase{"a=", "a", {}, "", true},
                      EventCase{"a..b", "a", {"", "b"}, "", false}, EventCase{"", "", {}, "", false},
                      EventCase{nullptr, "", {}, "", false},
                      EventCase{manyDotsText.c_str(), "a", manyDotsParts(), "", false}));

// A text with content is split in a buffer of the event's own, which leaves the caller's "a.b"
// whole. Null and empty texts need none.
TEST(EventTextBufferTest, NullOrEmptyTextHasNoBuffer) {
    EXPECT_EQ(EventText(nullptr).buffer, nullptr);
    EXPECT_EQ(EventText("").buffer, nullptr);
    const char* original = "a.b";
    const EventText event(original);
    EXPECT_NE(event.buffer, nullptr);
    EXPECT_STREQ(original, "a.b");
}
