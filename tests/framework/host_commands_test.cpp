// The host commands: the exact text of each, and how the replies of the
// reading commands are taken over and handed back.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "probe_script.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the script helper's operations through a probe script on a recording host and compares
// the commands that the host took, character for character. Two tables feed the parameterised
// tests: one calls an operation directly, the other builds a command once and sends it twice.
// Loops over text lengths then cover the places where copying or storage changes its way. The
// later tests arm a reply on the host first, call a reading operation, and check both the value
// taken over and how often the reply was handed back. The host has to outlive the script, because
// the probe sends one more command while it is being destroyed.
struct CommandCase {
    const char* name;
    const char* path;  // the script's path prefix of panel files
    std::function<void(ProbeScript&)> send;
    std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe a failing
// case. The struct holds a std::function, which has no printed form, so without this a failure
// would show only raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.expected; }

class CommandTextTest : public ::testing::TestWithParam<CommandCase> {};

// ElementsAre with a single entry demands exactly one command, so an operation that sent its text
// twice or split it would fail too. The probe's destructor sends a timer stop of its own, but that
// happens after both checks, when the locals are unwound.
TEST_P(CommandTextTest, SendsExactlyThisText) {
    RecordingHost host;
    // Declared after the host so that it is destroyed first: its destructor still sends to that
    // host.
    ProbeScript probe(&host, GetParam().path);
    GetParam().send(probe);
    EXPECT_THAT(host.take(), ElementsAre(GetParam().expected));
    EXPECT_THAT(host.violations(), IsEmpty());
}

// These two strings have to stand above the table. Objects in one source file are initialised from
// top to bottom, and the table's expected texts are joined from them. The table also keeps the
// pointer from longPath.c_str(), so that string must not change afterwards.
const std::string longText(1000, 'x');
const std::string longPath(300, 'p');

// The first field becomes part of the test's name, so it has to be unique in this table and made
// of letters, digits or underscores. The second is empty unless a panel path matters: with "p1"
// the panel file goes out as p1/HomePanel.ulvo_ui, with "" no slash is added.
const CommandCase commandCases[] = {
    {"PropertySet", "",
     [](ProbeScript& s) { s.setControlProperty("statesheet", "ZKSourceSelected", "50", "Pnl_1"); },
     "TP 'statesheet=ZKSourceSelected' '50' 'Pnl_1'"},
    {"TextSet", "", [](ProbeScript& s) { s.setControlText("button.001=released", "2", "Pkg_XY_Src_Grp"); },
     "TP 'button.001=released' '2' 'Pkg_XY_Src_Grp'"},
    {"Disable", "", [](ProbeScript& s) { s.disableControl("2", "Take"); }, "CD '2' 'Take'"},
    {"Enable", "", [](ProbeScript& s) { s.enableControl("3", "Undo"); }, "CE '3' 'Undo'"},
    {"Route", "", [](ProbeScript& s) { s.makeRoute(12, 5, 7, "1,2,3,4", false); }, "RC 12 5 7 ',1,2,3,4' 0"},
    {"RouteNoLevels", "", [](ProbeScript& s) { s.makeRoute(12, 5, 7, "", false); }, "RC 12 5 7 ',' 0"},
    {"RouteFinal", "", [](ProbeScript& s) { s.makeRoute(12, 5, 7, "1,2,3,4", true); },
     "RC 12 5 7 ',1,2,3,4' 1"},
    {"RouteNegative", "", [](ProbeScript& s) { s.makeRoute(-1, -2, INT32_MIN, "", false); },
     "RC -1 -2 -2147483648 ',' 0"},
    // Either side of one and of two digits.
    {"RouteDigits", "", [](ProbeScript& s) { s.makeRoute(0, 9, 10, "", false); }, "RC 0 9 10 ',' 0"},
    {"RouteMoreDigits", "", [](ProbeScript& s) { s.makeRoute(99, 100, -10, "", false); },
     "RC 99 100 -10 ',' 0"},
    {"NameReadDigits", "",
     [](ProbeScript& s) {
         // The result is thrown away, since only the request text counts here; the reply tests
         // further down check what comes back.
         ulvo_string r;
         s.readDatabaseName(-9, 10, 99, r);
     },
     "RN -9 10 99"},
    {"NameReadMoreDigits", "",
     [](ProbeScript& s) {
         ulvo_string r;
         s.readDatabaseName(100, 0, -99, r);
     },
     "RN 100 0 -99"},
    {"TimerDigits", "", [](ProbeScript& s) { s.startTimer(0, 9); }, "ET 0 9"},
    {"Watch", "", [](ProbeScript& s) { s.watchRouter(3, 1, 64); }, "RR 3 1 64"},
    {"WatchAdd", "", [](ProbeScript& s) { s.watchRouter(3, 1, 64, true); }, "RR 3 1 64 'ADD'"},
    {"Poll", "", [](ProbeScript& s) { s.pollRouter(3, 1, 64); }, "RP 3 1 64"},
    {"Unwatch", "", [](ProbeScript& s) { s.unwatchRouter(3); }, "RU 3"},
    {"TimerStart", "", [](ProbeScript& s) { s.startTimer(2, 500); }, "ET 2 500"},
    {"TimerStartNoInterval", "", [](ProbeScript& s) { s.startTimer(2, 0); }, "ET 2"},
    {"TimerStop", "", [](ProbeScript& s) { s.stopTimer(2); }, "ET 2"},
    {"TimerNegative", "", [](ProbeScript& s) { s.startTimer(-6, -250); }, "ET -6 -250"},
    {"Show", "", [](ProbeScript& s) { s.showPanel("1", "HomePanel.ulvo_ui", ""); },
     "PS '1' 'HomePanel.ulvo_ui'"},
    {"ShowExtra", "", [](ProbeScript& s) { s.showPanel("1", "HomePanel.ulvo_ui", "x"); },
     "PS '1' 'HomePanel.ulvo_ui' 'x'"},
    {"ShowWithPath", "p1", [](ProbeScript& s) { s.showPanel("1", "HomePanel.ulvo_ui", ""); },
     "PS '1' 'p1/HomePanel.ulvo_ui'"},
    {"Load", "", [](ProbeScript& s) { s.loadPanel("4", "AudioXY.ulvo_ui", ""); }, "PI '4' 'AudioXY.ulvo_ui'"},
    {"LoadWithPathAndExtra", "panels/kavrin",
     [](ProbeScript& s) { s.loadPanel("4", "AudioXY.ulvo_ui", "x"); },
     "PI '4' 'panels/kavrin/AudioXY.ulvo_ui' 'x'"},
    {"Remove", "", [](ProbeScript& s) { s.removePanel("4"); }, "PR '4'"},
    {"PropertyRead", "",
     [](ProbeScript& s) {
         // The arguments are not in the order of the command: the property name comes first in the
         // call but last in the text, after panel and control.
         ulvo_string r;
         s.textGet("value", "1", "alm_1", r);
     },
     "TG '1' 'alm_1' 'value'"},
    {"NameRead", "",
     [](ProbeScript& s) {
         ulvo_string r;
         s.readDatabaseName(12, 0, 5, r);
     },
     "RN 12 0 5"},
    {"DeviceLookup", "",
     [](ProbeScript& s) {
         // Left uninitialised because it is only written to; the lookup tests check its value for
         // good, odd and absent replies.
         int32_t d;
         s.lookupDevice("CTA SDI Router", &d);
     },
     "SD 'CTA SDI Router'"},
    {"ControlList", "", [](ProbeScript& s) { s.findControls("1", "alm_"); }, "XI '1' 'alm_'"},

    // Numbers computed from outside go out whole, however long the text.
    {"WatchBeyond32Bits", "", [](ProbeScript& s) { s.watchRouter(17, 2147483647, 2147483654); },
     "RR 17 2147483647 2147483654"},
    {"WatchLongest", "", [](ProbeScript& s) { s.watchRouter(INT32_MIN, INT64_MIN, INT64_MAX, true); },
     "RR -2147483648 -9223372036854775808 9223372036854775807 'ADD'"},
    {"PollLongest", "", [](ProbeScript& s) { s.pollRouter(INT32_MIN, INT64_MIN, INT64_MAX); },
     "RP -2147483648 -9223372036854775808 9223372036854775807"},
    {"UnwatchLongest", "", [](ProbeScript& s) { s.unwatchRouter(INT32_MIN); }, "RU -2147483648"},
    {"TimerLongest", "", [](ProbeScript& s) { s.startTimer(INT32_MIN, INT32_MIN); },
     "ET -2147483648 -2147483648"},
    {"NameReadBeyond32Bits", "",
     [](ProbeScript& s) {
         // The last number is 2147483647 + 40. Cut down to 32 bits anywhere on its way it would
         // come out as -2147483609.
         ulvo_string r;
         s.readDatabaseName(16, 1, 2147483687, r);
     },
     "RN 16 1 2147483687"},
    {"LongText", "", [](ProbeScript& s) { s.setControlText(longText.c_str(), "2", "Display"); },
     "TP '" + longText + "' '2' 'Display'"},
    {"LongPathAndFile", longPath.c_str(),
     [](ProbeScript& s) { s.showPanel("1", std::string(400, 'f').c_str(), ""); },
     "PS '1' '" + longPath + "/" + std::string(400, 'f') + "'"},

    // A quote inside a text may not end its field early.
    {"QuoteInProperty", "", [](ProbeScript& s) { s.setControlProperty("text", "it's", "3", "Dst'Name"); },
     "TP 'text=it`s' '3' 'Dst`Name'"},
    {"QuoteInjection", "", [](ProbeScript& s) { s.setControlText("x' '7' 'Take", "2", "Display"); },
     "TP 'x` `7` `Take' '2' 'Display'"},
    {"QuoteInPanelAndPath", "my'dir", [](ProbeScript& s) { s.showPanel("1'", "a'b.ulvo_ui", "e'"); },
     "PS '1`' 'my`dir/a`b.ulvo_ui' 'e`'"},
    {"QuoteInLevels", "", [](ProbeScript& s) { s.makeRoute(12, 5, 7, "1' 9", false); },
     "RC 12 5 7 ',1` 9' 0"},
    {"QuoteInDeviceName", "",
     [](ProbeScript& s) {
         int32_t d;
         s.lookupDevice("O'Brien Cam", &d);
     },
     "SD 'O`Brien Cam'"},
    {"QuoteInRead", "",
     [](ProbeScript& s) {
         // Each of the three fields ends in a quote, so the character to be replaced sits right
         // before the quote that closes the field.
         ulvo_string r;
         s.textGet("v'", "1'", "c'", r);
     },
     "TG '1`' 'c`' 'v`'"},
    {"QuoteInControls", "", [](ProbeScript& s) { s.findControls("1'", "'"); }, "XI '1`' '`'"},
    {"QuoteInEnable", "", [](ProbeScript& s) { s.enableControl("'", "''"); }, "CE '`' '``'"},
    {"QuoteInRemove", "", [](ProbeScript& s) { s.removePanel("4'"); }, "PR '4`'"},
};

// The generator replaces the default numbering of cases with their names, so that one can be
// picked out with a test filter. The explicit std::string gives the type GoogleTest expects from a
// name generator.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTextTest, ::testing::ValuesIn(commandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each field is copied and searched for quotes a few characters at a time,
// in ways that change with its length: every length up to past the longest
// of those, with a quote at each end and in the middle, and plain, must go
// as it stands with its quotes as grave accents; and so must a whole
// command on either side of the 256 characters that are built without the heap.
TEST(CommandTextOfEveryLength, GoesAsItStandsWithItsQuotesMended) {
    // Works out the expected text by a plain loop over a copy, independent of the code under test.
    // One character replaces one, so the length never changes.
    const auto mended = [](std::string text) {
        for (char& c : text)
            if (c == '\'') c = '`';
        return text;
    };
    // Holds 281 texts: one for length 0, and four for each length from 1 to 70. At length 1 the
    // three quoted ones are the same, as every position is 0.
    std::vector<std::string> texts;
    for (std::size_t size = 0; size <= 70; ++size) {
        std::string text;
        // The letters repeat every 26 characters, so a block copied 8, 16 or 32 characters out of
        // place reads differently and is noticed.
        for (std::size_t at = 0; at < size; ++at) text += static_cast<char>('a' + at % 26);
        texts.push_back(text);
        for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
            // For the empty text size - 1 wraps round to the largest std::size_t. The list is
            // still built, but this leaves the loop before such a position is used as an index.
            if (size == 0) break;
            std::string quoted = text;
            quoted[at] = '\'';
            texts.push_back(quoted);
        }
    }
    for (const auto& text : texts) {
        RecordingHost host;
        ProbeScript probe(&host, "");
        // The same text goes through fields that start at different offsets: after 4 characters
        // here, after 12 in the route command, where a comma precedes the levels. In the property
        // command the second copy starts wherever the first one ends.
        probe.setControlText(text, text, "Take");
        probe.setControlProperty(text, text, "7", text);
        probe.makeRoute(12, 5, 7, text, true);
        EXPECT_THAT(host.take(),
                    ElementsAre("TP '" + mended(text) + "' '" + mended(text) + "' 'Take'",
                                "TP '" + mended(text) + "=" + mended(text) + "' '7' '" + mended(text) + "'",
                                "RC 12 5 7 '," + mended(text) + "' 1"))
            << text;
    }
    // "TP '" and "' '3' 'Take'" around the display: 16 characters.
    for (const std::size_t size : {239u, 240u, 241u}) {
        // With 16 characters around it, the display gives commands of 255, 256 and 257 characters:
        // one below the limit, one on it and one above.
        RecordingHost host;
        ProbeScript probe(&host, "");
        const std::string display(size, 'd');
        probe.setControlText(display, "3", "Take");
        const auto sent = host.take();
        // An assertion rather than an expectation, because indexing an empty vector below would be
        // undefined.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], "TP '" + display + "' '3' 'Take'");
        // Confirms the count of 16 itself. If the surrounding text were edited, the three sizes
        // might no longer straddle the limit, and the comparison of texts alone would not show it.
        EXPECT_EQ(sent[0].size(), size + 16);
    }
}

// Commands kept ready: built once, sent as often as needed, each exactly the
// text its operation sends (quotes mended once, when built), whatever its
// length: both sides of the room kept inline, and of the 256 characters a
// command with a value is built in without the heap.
struct KeptCase {
    const char* name;
    std::function<void(ProbeScript&)> send;  // sends the kept command twice
    std::string expected;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.expected; }

class KeptCommandTest : public ::testing::TestWithParam<KeptCase> {};

// The two equal entries show that sending leaves the kept command unchanged. They also show that
// building it sends nothing, as a third entry would fail the match.
TEST_P(KeptCommandTest, SendsTheOperationsTextEachTime) {
    RecordingHost host;
    ProbeScript probe(&host, "");
    GetParam().send(probe);
    EXPECT_THAT(host.take(), ElementsAre(GetParam().expected, GetParam().expected));
    EXPECT_THAT(host.violations(), IsEmpty());
}

// Long enough to push a kept command past its inline room: the enable command around it adds 9
// characters, giving 69 where 63 is the most kept inline.
const std::string name60(60, 'c');
const std::string value300(300, 'v');

const KeptCase keptCases[] = {
    {"Property",
     [](ProbeScript& s) {
         const FixedCommand c = s.fixedControlProperty("statesheet", "ZK_TakeHigh", "3", "Take");
         s.sendFixed(c);
         s.sendFixed(c);
     },
     "TP 'statesheet=ZK_TakeHigh' '3' 'Take'"},
    {"Text",
     [](ProbeScript& s) {
         const FixedCommand c = s.fixedControlText("index=0", "3", "SourceBtn");
         s.sendFixed(c);
         s.sendFixed(c);
     },
     "TP 'index=0' '3' 'SourceBtn'"},
    {"Enable",
     [](ProbeScript& s) {
         const FixedCommand c = s.fixedEnableControl("8", "Undo");
         s.sendFixed(c);
         s.sendFixed(c);
     },
     "CE '8' 'Undo'"},
    {"Disable",
     [](ProbeScript& s) {
         const FixedCommand c = s.fixedDisableControl("2", "Take");
         s.sendFixed(c);
         s.sendFixed(c);
     },
     "CD '2' 'Take'"},
    {"QuotesMendedOnce",
     [](ProbeScript& s) {
         // A quote stands in each of the four fields given at building. The second sending must
         // not differ from the first, so the mending has to be part of the stored text.
         const FixedCommand c = s.fixedControlProperty("te'xt", "it's", "3'", "Dst'Name");
         s.sendFixed(c);
         s.sendFixed(c);
     },
     "TP 'te`xt=it`s' '3`' 'Dst`Name'"},
    // 63 and 64 characters: the last kept inline, the first beyond it.
    {"LongestInline",
     [](ProbeScript& s) {
         // "CD '1' '" is 8 characters and the closing quote one more, so 54 letters make 63 and
         // the 55 of the next case make 64.
         const FixedCommand c = s.fixedDisableControl("1", std::string(54, 'c'));
         s.sendFixed(c);
         s.sendFixed(c);
     },
     "CD '1' '" + std::string(54, 'c') + "'"},
    {"FirstOnTheHeap",
     [](ProbeScript& s) {
         const FixedCommand c = s.fixedDisableControl("1", std::string(55, 'c'));
         s.sendFixed(c);
         s.sendFixed(c);
     },
     "CD '1' '" + std::string(55, 'c') + "'"},
    {"Copied",
     [](ProbeScript& s) {
         // Starts as a default command and takes its text by assignment.
         FixedCommand c;
         {
             // Lives only inside this block. At 69 characters its text is beyond the inline room,
             // so a copy that merely shared the pointer would be left dangling once the block
             // ends.
             const FixedCommand built = s.fixedEnableControl("3", name60);
             c = built;
         }
         s.sendFixed(c);
         // Sends from a copy-constructed temporary, so that the constructor is covered as well as
         // the assignment above.
         s.sendFixed(FixedCommand(c));
     },
     "CE '3' '" + name60 + "'"},
    {"TimerStart",
     [](ProbeScript& s) {
         const TimerCommand c = s.timerCommand(3, 500);
         s.setTimer(c);
         s.setTimer(c);
     },
     "ET 3 500"},
    {"TimerStop",
     [](ProbeScript& s) {
         // An interval of 0 leaves the number out altogether, which is the same text that
         // stopTimer sends.
         const TimerCommand c = s.timerCommand(3, 0);
         s.setTimer(c);
         s.setTimer(c);
     },
     "ET 3"},
    {"TimerNegative",
     [](ProbeScript& s) {
         // INT32_MIN has no positive counterpart in 32 bits, so digits produced by simply negating
         // the number would overflow.
         const TimerCommand c = s.timerCommand(INT32_MIN, -250);
         s.setTimer(c);
         s.setTimer(c);
     },
     "ET -2147483648 -250"},
    {"PropertyWithText",
     [](ProbeScript& s) {
         const PropertyCommand c = s.controlPropertyCommand("text", "3", "CurSrcName");
         s.setControlProperty(c, "Camera 12");
         // The same value as a std::string must give the same command as the literal before it.
         s.setControlProperty(c, std::string("Camera 12"));
     },
     "TP 'text=Camera 12' '3' 'CurSrcName'"},
    {"PropertyWithNumber",
     [](ProbeScript& s) {
         const PropertyCommand c = s.controlPropertyCommand("text", "3", "CurSrcID");
         s.setControlProperty(c, 12);
         s.setControlProperty(c, int32_t{12});
     },
     "TP 'text=12' '3' 'CurSrcID'"},
    {"PropertyWithOneDigit",
     [](ProbeScript& s) {
         const PropertyCommand c = s.controlPropertyCommand("text", "3", "CurSrcID");
         // A literal 0 is also a null pointer constant in C++; the expected text=0 pins down that
         // it is taken as a number.
         s.setControlProperty(c, 0);
         s.setControlProperty(c, 0);
     },
     "TP 'text=0' '3' 'CurSrcID'"},
    {"PropertyWithThreeDigits",
     [](ProbeScript& s) {
         const PropertyCommand c = s.controlPropertyCommand("text", "3", "CurSrcID");
         s.setControlProperty(c, 100);
         s.setControlProperty(c, 100);
     },
     "TP 'text=100' '3' 'CurSrcID'"},
    {"PropertyWithNegativeNumber",
     [](ProbeScript& s) {
         const PropertyCommand c = s.controlPropertyCommand("text", "3", "CurSrcID");
         s.setControlProperty(c, INT32_MIN);
         s.setControlProperty(c, INT32_MIN);
     },
     "TP 'text=-2147483648' '3' 'CurSrcID'"},
    {"PropertyWithEmptyValue",
     [](ProbeScript& s) {
         // With an empty value the equals sign stays, so the field still names its property.
         const PropertyCommand c = s.controlPropertyCommand("index", "4", "SourceBtn");
         s.setControlProperty(c, "");
         s.setControlProperty(c, "");
     },
     "TP 'index=' '4' 'SourceBtn'"},
    {"PropertyValueQuotesMended",
     [](ProbeScript& s) {
         // Property, panel and control are fixed when the command is built, while the value comes
         // with each sending and has to be mended then. Left as it is, this value would close its
         // field and add two more, 7 and Take.
         const PropertyCommand c = s.controlPropertyCommand("te'xt", "3'", "Dst'Name");
         s.setControlProperty(c, "x' '7' 'Take");
         s.setControlProperty(c, "x' '7' 'Take");
     },
     "TP 'te`xt=x` `7` `Take' '3`' 'Dst`Name'"},
    {"PropertyOnTheHeapWithALongValue",
     [](ProbeScript& s) {
         // Both parts are oversized: the control name takes the kept text out of its inline room,
         // and the finished command has 9 + 300 + 7 + 60 + 1 = 377 characters, past the 256 built
         // without the heap.
         const PropertyCommand c = s.controlPropertyCommand("text", "8", name60);
         s.setControlProperty(c, value300);
         s.setControlProperty(c, value300);
     },
     "TP 'text=" + value300 + "' '8' '" + name60 + "'"},
};

INSTANTIATE_TEST_SUITE_P(Kept, KeptCommandTest, ::testing::ValuesIn(keptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The value goes between the kept head and tail, mended, at every length the
// copy treats its own way; and the command either side of the 256
// characters built on the stack.
TEST(KeptCommandValueOfEveryLength, GoesBetweenItsFieldsWithItsQuotesMended) {
    RecordingHost host;
    ProbeScript probe(&host, "");
    // One kept command serves every value below, so a sending that damaged its head or tail would
    // show up in the next one.
    const PropertyCommand display = probe.controlPropertyCommand("text", "3", "NewSrcName");
    // The fixed parts are 27 characters, so a value of 229 makes exactly 256 and the last ones, up
    // to 267, lie beyond it.
    for (std::size_t size = 0; size <= 240; ++size) {
        std::string value;
        for (std::size_t at = 0; at < size; ++at) value += static_cast<char>('a' + at % 26);
        std::vector<std::string> values{value};
        for (const std::size_t at : {std::size_t{0}, size / 2, size - 1}) {
            if (size == 0) break;
            values.push_back(value);
            values.back()[at] = '\'';
        }
        for (const std::string& v : values) {
            probe.setControlProperty(display, v);
            std::string mended = v;
            for (char& c : mended)
                if (c == '\'') c = '`';
            // Taking the commands also empties the record, which is why each round expects a
            // single entry.
            EXPECT_THAT(host.take(), ElementsAre("TP 'text=" + mended + "' '3' 'NewSrcName'")) << v;
        }
    }
}

// Nothing goes without a host, nor from a command made by default.
TEST(KeptCommandTest, SendsNothingWithoutAHostOrFromADefaultCommand) {
    // Building must work without a host, as the commands are made before anything tries to send
    // them. The probe's destructor also sends into nothing here.
    ProbeScript alone(nullptr, "");
    alone.sendFixed(alone.fixedEnableControl("3", "Undo"));
    alone.setTimer(alone.timerCommand(3, 500));
    alone.setControlProperty(alone.controlPropertyCommand("text", "3", "DestID"), "x");
    alone.setControlProperty(alone.controlPropertyCommand("text", "3", "DestID"), 5);

    RecordingHost host;
    ProbeScript probe(&host, "");
    probe.sendFixed(FixedCommand());
    probe.setTimer(TimerCommand());
    probe.setControlProperty(PropertyCommand(), "x");
    probe.setControlProperty(PropertyCommand(), 5);
    EXPECT_THAT(host.take(), IsEmpty());
    // Shows that this probe does send, so the empty record above is due to the default commands
    // and not to a script that is mute.
    probe.sendFixed(probe.fixedEnableControl("3", "Undo"));
    EXPECT_THAT(host.take(), ElementsAre("CE '3' 'Undo'"));
}

using ReplyTest = ProbeTest;

TEST_F(ReplyTest, DatabaseNameIsCopiedAndHandedBack) {
    host.answerName(12, 0, 5, "CAM 1");
    // A starting value that differs from the reply makes an untouched result visible.
    ulvo_string name("old");
    probe->readDatabaseName(12, 0, 5, name);
    EXPECT_EQ(name, "CAM 1");
    EXPECT_EQ(host.releases(), 1);
    EXPECT_EQ(host.nullReleases(), 0);
}

// A name that the host does not have is still followed by one release, with null. This differs
// from a property read, which empties the result and releases nothing when no reply comes.
TEST_F(ReplyTest, MissingDatabaseNameKeepsTheResultAndHandsBackNull) {
    ulvo_string name("old");
    probe->readDatabaseName(12, 0, 6, name);
    EXPECT_EQ(name, "old");
    EXPECT_EQ(host.releases(), 1);
    EXPECT_EQ(host.nullReleases(), 1);
}

struct LookupCase {
    const char* reply;  // null: no reply
    // The return value of the lookup. It tells whether a reply came, not whether it made sense: an
    // empty reply gives true with both numbers 0.
    bool received;
    int32_t device;
    int32_t offset;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << (c.reply ? c.reply : "(no reply)"); }

class LookupTest : public ProbeTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupTest, ReadsDeviceAndOffset) {
    const LookupCase& c = GetParam();
    if (c.reply) host.answerDevice("CTA SDI Router", c.reply);
    // Neither number is -9 in any case, so the checks prove that both are written even when no
    // reply comes.
    int32_t device = -9;
    int32_t offset = -9;
    EXPECT_EQ(probe->lookupDevice("CTA SDI Router", &device, &offset), c.received);
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(offset, c.offset);
    // A reply is handed back exactly once, an empty one included; without a reply there is nothing
    // to hand back.
    EXPECT_EQ(host.releases(), c.reply ? 1 : 0);
    EXPECT_THAT(host.take(), ElementsAre("SD 'CTA SDI Router'"));
}

// The cases pin down how a reply is cut up. Space and quote both end a field, so a leading one
// leaves the first field empty: " 12 3" gives device 0 and offset 12. Within a field, reading
// stops at the first character that is not part of a number, so "+7x" is 7 and "x12" is 0. A
// number too large stops at INT32_MAX, and a missing offset is 0.
INSTANTIATE_TEST_SUITE_P(Replies, LookupTest,
                         ::testing::Values(LookupCase{"12 3", true, 12, 3}, LookupCase{"12", true, 12, 0},
                                           LookupCase{" 12 3", true, 0, 12},
                                           LookupCase{"'12' 3", true, 0, 12},
                                           LookupCase{"-4 +7x", true, -4, 7}, LookupCase{"x12 3", true, 0, 3},
                                           LookupCase{"99999999999 1", true, INT32_MAX, 1},
                                           LookupCase{"", true, 0, 0}, LookupCase{nullptr, false, 0, 0}));

TEST_F(ReplyTest, LookupWithoutOffsetResult) {
    host.answerDevice("CAR SDI Router", "17 2");
    int32_t device = 0;
    EXPECT_TRUE(probe->lookupDevice("CAR SDI Router", &device));
    EXPECT_EQ(device, 17);
    EXPECT_EQ(host.releases(), 1);
}

TEST_F(ReplyTest, PropertyValueIsTheTextAfterTheName) {
    host.answerProperty("1", "alm_1", "value", "value=1");
    // Only the first equals sign separates name from value; later ones belong to the value, so a=b
    // comes back whole.
    host.answerProperty("1", "alm_2", "value", "value=a=b");
    ulvo_string first("old");
    ulvo_string second;
    probe->textGet("value", "1", "alm_1", first);
    probe->textGet("value", "1", "alm_2", second);
    EXPECT_EQ(first, "1");
    EXPECT_EQ(second, "a=b");
    EXPECT_EQ(host.releases(), 2);
}

// For "all" the reply is not checked against the requested name. It begins with text=, which would
// otherwise count as an answer for another property.
TEST_F(ReplyTest, PropertyAllIsTheWholeReply) {
    host.answerProperty("3", "Dest", "all", "text=CAM 1,page=2");
    ulvo_string result;
    probe->textGet("all", "3", "Dest", result);
    EXPECT_EQ(result, "text=CAM 1,page=2");
    EXPECT_EQ(host.releases(), 1);
}

// An absent reply is quiet: the old result is cleared but no message is written, unlike a reply
// that names the wrong property.
TEST_F(ReplyTest, MissingPropertyReplyGivesEmpty) {
    DebugCapture debug;
    ulvo_string result("old");
    probe->textGet("value", "1", "alm_1", result);
    EXPECT_EQ(result, "");
    EXPECT_EQ(host.releases(), 0);
    EXPECT_THAT(debug.messages, IsEmpty());
}

// The name compared is the part before the equals sign, here text. A rejected reply must still be
// handed back, hence the one release.
TEST_F(ReplyTest, ReplyForAnotherPropertyIsReportedAndGivesEmpty) {
    DebugCapture debug;
    host.answerProperty("1", "alm_1", "value", "text=abc");
    ulvo_string result("old");
    probe->textGet("value", "1", "alm_1", result);
    EXPECT_EQ(result, "");
    EXPECT_EQ(host.releases(), 1);
    EXPECT_THAT(debug.messages,
                ElementsAre("textGet: value returned \"text\" was not the value requested \"value\" "
                            "(value returned was \"text=abc\" from control \"alm_1\", on panel \"1\")"));
}

// A marker inside the host's reply is text, not a place to fill.
TEST_F(ReplyTest, MismatchMessageShowsMarkersOfTheReplyAsTheyAre) {
    DebugCapture debug;
    // This reply has no equals sign, so the whole of it counts as the name and appears twice in
    // the message. Filling the markers one after another over the growing text would replace the
    // %3 and %4 brought in by the reply, and the %5 in the control name.
    host.answerProperty("7", "Pnl_%5", "value", "%3%4");
    ulvo_string result;
    probe->textGet("value", "7", "Pnl_%5", result);
    EXPECT_THAT(debug.messages,
                ElementsAre("textGet: value returned \"%3%4\" was not the value requested \"value\" "
                            "(value returned was \"%3%4\" from control \"Pnl_%5\", on panel \"7\")"));
}

TEST_F(ReplyTest, ControlListIsTheReplySplitAtCommas) {
    host.answerControls("1", "alm_", "alm_1,alm_2,alm_3");
    const ulvo_stringlist controls = probe->findControls("1", "alm_");
    // Stops the test on a wrong count, before the entries are indexed.
    ASSERT_EQ(controls.count(), 3);
    EXPECT_EQ(controls[0], "alm_1");
    EXPECT_EQ(controls[2], "alm_3");
    EXPECT_EQ(host.releases(), 1);
}

TEST_F(ReplyTest, MissingOrEmptyControlListGivesNoControls) {
    EXPECT_EQ(probe->findControls("1", "alm_").count(), 0);
    EXPECT_EQ(host.releases(), 0);
    // An empty reply must give an empty list, not a list of one empty name. It is still a reply,
    // so it is released, which the absent one before it is not.
    host.answerControls("2", "alm_", "");
    EXPECT_EQ(probe->findControls("2", "alm_").count(), 0);
    EXPECT_EQ(host.releases(), 1);
}

TEST_F(ReplyTest, PanelCommandsReportWhetherTheHostGaveAResult) {
    EXPECT_TRUE(probe->showPanel("1", "HomePanel.ulvo_ui", ""));
    EXPECT_TRUE(probe->loadPanel("2", "PkgXYrouter.ulvo_ui", ""));
    EXPECT_TRUE(probe->removePanel("2"));
    // Switches the same host over, so the identical calls now report false.
    host.panelCommandsSucceed(false);
    EXPECT_FALSE(probe->showPanel("1", "HomePanel.ulvo_ui", ""));
    EXPECT_FALSE(probe->loadPanel("2", "PkgXYrouter.ulvo_ui", ""));
    EXPECT_FALSE(probe->removePanel("2"));
    // Their results are only looked at, never handed back.
    EXPECT_EQ(host.releases(), 0);
}

TEST_F(ReplyTest, ResultsOfOtherCommandsAreNotHandedBack) {
    // Replies are set by the full command text, so these two strings have to match exactly what
    // the calls below send.
    host.answerCommand("ET 2 500", "ignored");
    host.answerCommand("RC 12 5 7 ',' 0", "ignored");
    probe->startTimer(2, 500);
    probe->makeRoute(12, 5, 7, "", false);
    EXPECT_EQ(host.releases(), 0);
}

TEST(DebugMessageTest, FillsNineMarkersInOrder) {
    DebugCapture debug;
    ProbeScript probe(nullptr, "");
    // The markers are out of order, touch each other and repeat %1, so each has to be filled by
    // its number and not by its position. The probe has no host: messages go to the debugger
    // output, not through the host.
    probe.debugMessage("%9 %1 %2-%3%4%5%6%7%8 %1", "a", "b", "c", "d", "e", "f", "g", "h", "i");
    // Without markers the text passes unchanged and the arguments are ignored.
    probe.debugMessage("plain", "", "", "", "", "", "", "", "", "");
    EXPECT_THAT(debug.messages, ElementsAre("i a b-cdefgh a", "plain"));
}
