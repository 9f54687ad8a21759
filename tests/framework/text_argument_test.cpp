// The texts a host command takes: any text is one, a literal 0 or nullptr is
// not. These checks are made when this file compiles; the tests below are the
// same operations run with each kind of text the checks allow.
#include <string>
#include <string_view>
#include <type_traits>

#include "probe_script.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Whether each operation compiles with a literal 0 (or nullptr) in one text
// place. The calls are inside templates so that a call that does not compile
// makes the check false instead of the file ill-formed.
template <typename S>
constexpr bool removeTakesZero = requires(S& s) {
    s.removePanel(0);
};
template <typename S>
constexpr bool removeTakesNull = requires(S& s) {
    s.removePanel(nullptr);
};
template <typename S>
constexpr bool propertyValueTakesZero = requires(S& s) {
    s.setControlProperty("index", 0, "3", "DestBtn");
};
template <typename S>
constexpr bool propertyControlTakesZero = requires(S& s) {
    s.setControlProperty("index", "0", "3", 0);
};
template <typename S>
constexpr bool showExtraTakesZero = requires(S& s) {
    s.showPanel("1", "HomePanel.ulvo_ui", 0);
};
template <typename S>
constexpr bool levelsTakeZero = requires(S& s) {
    s.makeRoute(12, 5, 7, 0, false);
};
template <typename S>
constexpr bool lookUpTakesZero = requires(S& s, int32_t device) {
    s.lookupDevice(0, &device);
};
template <typename S>
constexpr bool readTakesZero = requires(S& s, ulvo_string result) {
    s.textGet(0, "1", "alm_1", result);
};
template <typename S>
constexpr bool alarmTakesZero = requires(S& s) {
    s.applyAlarmAction(0);
};
template <typename S>
constexpr bool debugTakesZero = requires(S& s) {
    s.debugMessage("%1", 0, "", "", "", "", "", "", "", "");
};

static_assert(!removeTakesZero<ProbeScript> && !removeTakesNull<ProbeScript>);
static_assert(!propertyValueTakesZero<ProbeScript> && !propertyControlTakesZero<ProbeScript>);
static_assert(!showExtraTakesZero<ProbeScript> && !levelsTakeZero<ProbeScript>);
static_assert(!lookUpTakesZero<ProbeScript> && !readTakesZero<ProbeScript>);
static_assert(!alarmTakesZero<ProbeScript> && !debugTakesZero<ProbeScript>);
static_assert(!std::is_invocable_v<decltype(&ulvo_script_helper::removePanel), ProbeScript&, std::nullptr_t>);
static_assert(!std::is_convertible_v<int, TextView> && !std::is_convertible_v<std::nullptr_t, TextView>);

// Beside them, the texts that must keep compiling.
template <typename S>
constexpr bool removeTakesLiteral = requires(S& s) {
    s.removePanel("4");
};
template <typename S>
constexpr bool propertyTakesEveryText = requires(S& s, ulvo_string a, std::string b, std::string_view c,
                                                 const char* d) {
    s.setControlProperty(a, b, c, d);
};
static_assert(removeTakesLiteral<ProbeScript> && propertyTakesEveryText<ProbeScript>);

TEST(TextArgumentTest, EveryKindOfTextSendsItsCharacters) {
    RecordingHost host;
    ProbeScript probe(&host, "");
    const ulvo_string property("statesheet");
    const std::string value("ZKSourceSelected");
    const std::string_view panel = std::string_view("50 and more").substr(0, 2);
    const char* control = "Pnl_1";
    probe.setControlProperty(property, value, panel, control);
    // A null pointer held in a variable reads as the empty text, as a
    // ulvo_string made from it does.
    const char* none = nullptr;
    probe.setControlProperty("index", none, "3", "DestBtn");
    EXPECT_THAT(host.take(),
                ElementsAre("TP 'statesheet=ZKSourceSelected' '50' 'Pnl_1'", "TP 'index=' '3' 'DestBtn'"));
    EXPECT_THAT(host.violations(), IsEmpty());
}

}  // namespace
