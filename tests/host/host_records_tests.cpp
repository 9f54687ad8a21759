// The records the host builds for the script from any text: each text cut at
// its first NUL byte, never written past the record, of any length.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/studio/host_records.h"
#include "host/studio/simulated_host.h"
#include "probe_script.h"

using ::testing::ElementsAre;

namespace {

using namespace std::string_literals;

// A row pairs the text given to a record with the text the script must read back. That is the
// given text up to its first NUL byte, or the whole of it when it has none: "Camera" and a NUL,
// seven bytes, carries the six of "Camera".
struct TextCase {
    const char* name;
    std::string given;
    std::string carried;
};

// GoogleTest finds this by the namespace of TextCase, so it must stay beside it. A failure then
// shows the case's name and not its 100000 bytes.
void PrintTo(const TextCase& test, std::ostream* out) { *out << test.name; }

class RecordText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RecordText, ARevertiveRecordHoldsTheTextUpToItsFirstNul) {
    RevertiveMessage report(12, 1, 4, 7, GetParam().given);
    const RevertiveRecord& record = *report.record();
    EXPECT_EQ(record.device, 12);
    EXPECT_EQ(record.database, 1);
    EXPECT_EQ(record.index, 4);
    EXPECT_EQ(record.value, 7);
    EXPECT_EQ(std::string(record.infoText()), GetParam().carried);
    // The text and its NUL lie inside the storage the record declares.
    EXPECT_GE(report.size(), offsetof(RevertiveRecord, info) + GetParam().carried.size() + 1);
    // An empty text needs only one byte past the offset of info, so the whole declared struct is
    // asked for as well.
    EXPECT_GE(report.size(), sizeof(RevertiveRecord));
}

TEST_P(RecordText, AButtonRecordHoldsEachTextUpToItsFirstNul) {
    // The one text goes in three times, and each copy must be cut by itself. The command stays
    // "index" in every case, since its "=" comes before any NUL of the text.
    ButtonMessage button(GetParam().given, GetParam().given, "index=" + GetParam().given);
    const ButtonRecord& record = *button.record();
    EXPECT_EQ(std::string(record.panel), GetParam().carried);
    EXPECT_EQ(std::string(record.control), GetParam().carried);
    EXPECT_STREQ(record.event->command, "index");
    EXPECT_EQ(std::string(record.event->value), GetParam().carried);
}

// The s suffix keeps the bytes behind a NUL: without it "before\0after" would become a string of
// just "before" and test no cut. The names become part of the test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AnyText, RecordText,
    ::testing::Values(TextCase{"empty", "", ""}, TextCase{"plain", "Camera 7", "Camera 7"},
                      TextCase{"nul_inside", "before\0after"s, "before"},
                      TextCase{"nul_first", "\0tail"s, ""}, TextCase{"nul_last", "Camera\0"s, "Camera"},
                      TextCase{"sixteen", std::string(16, 'a'), std::string(16, 'a')},
                      TextCase{"nul_sixteenth", std::string(15, 'b') + "\0b"s, std::string(15, 'b')},
                      TextCase{"nul_seventeenth", std::string(16, 'c') + "\0c"s, std::string(16, 'c')},
                      TextCase{"long", std::string(100000, 'x'), std::string(100000, 'x')},
                      TextCase{"long_then_nul", std::string(5000, 'y') + "\0"s + std::string(5000, 'z'),
                               std::string(5000, 'y')}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole way, from a database change in the studio to the script.
TEST(RecordsDelivered, ADatabaseTextWithANulReachesTheScriptCutThere) {
    SimulatedHost host(Studio::load(ULVO_TEST_STUDIO, ULVO_TEST_SYSTEM), ULVO_PANELS_FOLDER);
    host.load(&makeProbe, "probe", "");
    // The cast holds because makeProbe() creates nothing but a ProbeScript.
    auto* probe = static_cast<ProbeScript*>(host.script());
    host.changeDatabase(12, 0, 7, "before\0after"s);
    host.changeDatabase(12, 0, 8, std::string(70000, 'n'));
    // An assertion that ends the test, as the next lines index both messages.
    ASSERT_EQ(probe->received.size(), 2u);
    // The probe writes device, database, index, value and text, so the 0 before the text is the
    // record's value.
    EXPECT_EQ(probe->received[0].text, "12 0 7 0 before");
    EXPECT_EQ(probe->received[1].text, "12 0 8 0 " + std::string(70000, 'n'));
}

}  // namespace
