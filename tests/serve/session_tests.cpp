// What the studio session answers a doing with, and the state it sends the
// pages: libkavrin in the example studio, its clock paused. Names and
// crosspoints are the example studio's: CTA SDI destination 5 starts on
// source 12, CTA timecode destination 4 on source 13.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/serve/push_channel.h"
#include "host/serve/session.h"
#include "platform/os/input_error.h"

using nlohmann::json;

namespace {

// This is 16,777,216, the limit framesOf passes to take. It calls take once and parses only what
// comes back, so the limit must exceed all that a test lets pile up on a stream.
constexpr std::size_t mostAtOnce = 1 << 24;

// With the clock paused, timed steps wait for the tests' own stepClock calls. ULVO_SOURCE_DIR must
// be a string literal, because the paths are joined to it as adjacent literals.
ServeOptions exampleStudio() {
    ServeOptions options;
    options.library = KAVRIN_LIBRARY;
    options.studio = ULVO_SOURCE_DIR "/examples/studio";
    options.panels = ULVO_SOURCE_DIR "/panels";
    options.paused = true;
    return options;
}

// A doing of the operator's, as the page sends it.
struct Doing {
    const char* panel;
    const char* control;
    std::optional<int32_t> item{};  // a pick; none: a press
};

// The optional is tested for presence, not for its number, so a pick of item 0 is still a pick.
json run(StudioSession& session, const Doing& doing) {
    return doing.item ? session.pick(doing.panel, doing.control, *doing.item)
                      : session.press(doing.panel, doing.control);
}

// A route of an answer in a few words: "CTA SDI Router 7 to 5 made", with
// " by DestBtn" for a selector's and " levels 1,2,4" where levels were sent.
std::string routeWords(const json& route) {
    // The route is const, so these keys and "made" must be present: nlohmann's const operator[]
    // does not add a missing one. The optional keys are asked for with contains first.
    std::string words = route["router"].get<std::string>() + " " +
                        std::to_string(route["source"].get<int>()) + " to " +
                        std::to_string(route["destination"].get<int>());
    if (route.contains("selector")) words += " by " + route["selector"].get<std::string>();
    // An absent "levels" adds no words, while an empty list adds " levels none". The cases use
    // this to tell a selector's route from one the script sent without levels.
    if (route.contains("levels")) {
        std::string levels;
        for (const auto& level : route["levels"])
            levels += (levels.empty() ? "" : ",") + std::to_string(level.get<int>());
        words += " levels " + (levels.empty() ? "none" : levels);
    }
    return words + (route["made"].get<bool>() ? " made" : " not made");
}

// Only the last doing's answer is compared. The answers to the doings in `before` are dropped, so
// a route made on the way there does not belong in `routes`.
struct AnswerCase {
    const char* what;
    std::vector<Doing> before;
    Doing doing;
    std::vector<std::string> routes;  // what the doing's answer lists
};

// Each sub-panel's route, whether the script sent the route command or a
// selector made it, and the Undo that puts it back.
const AnswerCase answerCases[] = {
    {"video Take",
     {{"50", "Pnl_3"}, {"3", "DestBtn", 5}, {"3", "SourceBtn", 7}},
     {"3", "Take"},
     {"CTA SDI Router 7 to 5 levels none made"}},
    {"video Undo",
     {{"50", "Pnl_3"}, {"3", "DestBtn", 5}, {"3", "SourceBtn", 7}, {"3", "Take"}},
     {"3", "Undo"},
     {"CTA SDI Router 12 to 5 levels none made"}},
    {"timecode Take, made by the destination selector",
     {{"50", "Pnl_5"}, {"5", "SourceBtn", 2}, {"5", "DestBtn", 4}},
     {"5", "Take"},
     {"CTA Timecode Router 2 to 4 by DestBtn made"}},
    {"timecode Undo, sent by the script",
     {{"50", "Pnl_5"}, {"5", "SourceBtn", 2}, {"5", "DestBtn", 4}, {"5", "Take"}},
     {"5", "Undo"},
     {"CTA Timecode Router 13 to 4 levels none made"}},
    {"camera status: routed as the second is picked",
     {{"50", "Pnl_6"}, {"6", "SourceBtn", 4}},
     {"6", "DestBtn", 2},
     {"Camera Status Router 4 to 2 by DestBtn made"}},
    {"PAL: routed as the second is picked",
     {{"50", "Pnl_7"}, {"7", "SourceBtn", 3}},
     {"7", "DestBtn", 5},
     {"PAL Router 3 to 5 by DestBtn made"}},
    {"package Take with the key level off",
     {{"50", "Pnl_2"}, {"2", "Lvl_Key"}, {"2", "Pkg_XY_Src", 5}, {"2", "Pkg_XY_Dest", 7}},
     {"2", "Take"},
     {"CTA ULVO Packager 5 to 7 levels 1,2,4 made"}},
    {"a pick that arms the Take routes nothing",
     {{"50", "Pnl_3"}, {"3", "DestBtn", 5}},
     {"3", "SourceBtn", 7},
     {}},
    {"ACTION ALL routes nothing", {}, {"1", "ActionAll"}, {}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AnswerCase. A failure then shows the case's title instead of its bytes.
void PrintTo(const AnswerCase& test, std::ostream* out) { *out << test.what; }

class Answers : public testing::TestWithParam<AnswerCase> {};

// Each case gets a session of its own, so no crosspoint carries over; the Undo cases need that to
// return to sources 12 and 13. Comparing whole vectors also checks the order and number of routes,
// and an empty list demands that none was made.
TEST_P(Answers, ListEveryRouteTheDoingCaused) {
    PushChannel channel;
    StudioSession session(exampleStudio(), channel);
    const AnswerCase& test = GetParam();
    for (const Doing& doing : test.before) run(session, doing);
    const json answer = run(session, test.doing);
    std::vector<std::string> routes;
    for (const auto& route : answer["routes"]) routes.push_back(routeWords(route));
    EXPECT_EQ(routes, test.routes);
}

INSTANTIATE_TEST_SUITE_P(SubPanels, Answers, testing::ValuesIn(answerCases), [](const auto& info) {
    std::string name = info.param.what;
    // A GoogleTest name may hold only letters, digits and underscores, so "video Take" becomes
    // "video_Take". Titles must still differ after this, since names in a suite must be unique.
    // The cast is needed because isalnum is undefined for negative char values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(Answers, CountTheCommandsTheScriptSent) {
    PushChannel channel;
    StudioSession session(exampleStudio(), channel);
    EXPECT_EQ(session.press("1", "ActionAll")["commands"], 0) << "the script leaves the alarms alone";
    EXPECT_GT(session.press("50", "Pnl_3")["commands"].get<int>(), 0) << "a panel switch is commands";
}

TEST(Answers, ADoingRefusedAnswersNothingAndChangesNothing) {
    PushChannel channel;
    StudioSession session(exampleStudio(), channel);
    session.press("50", "Pnl_3");
    // Panels and devices are compared rather than the whole state, so a difference in another
    // part, such as the status, does not fail the test.
    const json before = session.state();
    EXPECT_THROW(session.press("3", "Take"), InputError) << "the Take is not armed";
    json after = session.state();
    EXPECT_EQ(after["panels"], before["panels"]);
    EXPECT_EQ(after["devices"], before["devices"]);
}

// ---- the state the pages are sent

// Every frame a stream holds, in order.
std::vector<std::pair<std::string, json>> framesOf(PushChannel& channel, PushChannel::Stream& stream) {
    // Taking is meant to empty the stream, so that a later call returns only newer frames. A frame
    // is read as an "event: " line followed by its JSON on a single "data: " line.
    std::string text;
    channel.take(stream, text, mostAtOnce);
    std::vector<std::pair<std::string, json>> frames;
    std::string event;
    std::size_t at = 0;
    // Each pass cuts one line and moves past its newline: for "event: whole" the newline is at 12
    // and the next line starts at 13. Text after the last newline is not read.
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        if (line.rfind("event: ", 0) == 0) event = line.substr(7);
        if (line.rfind("data: ", 0) == 0) frames.emplace_back(event, json::parse(line.substr(6)));
    }
    return frames;
}

// A page's state: the whole it was sent when it joined, and each frame of
// changes applied to it since, as the page applies them.
TEST(PageState, TheChangesSentAddUpToTheWholeStateAfterEveryDoing) {
    PushChannel channel;
    StudioSession session(exampleStudio(), channel);
    const auto stream = session.openStream();
    json page;
    // A whole replaces the page's state, and changes are merged into it as a JSON merge patch:
    // null removes a key, objects merge and arrays are replaced entirely. The first call also
    // receives the whole queued by openStream, so `page` is filled before any comparison.
    const auto follow = [&] {
        for (auto& [event, data] : framesOf(channel, *stream)) {
            if (event == "whole") page = data["state"];
            if (event == "changes") page.merge_patch(data);
        }
    };
    // These run in order on one session, and later ones build on earlier ones: the picks on panel
    // 3 come before its Take, and the panel switches before the controls used on them.
    const std::vector<std::function<void()>> doings = {
        [&] { session.press("50", "Pnl_3"); },
        [&] { session.pick("3", "DestBtn", 5); },
        [&] { session.pick("3", "SourceBtn", 7); },
        [&] { session.stepClock(); },  // the Take's flash
        [&] { session.press("3", "Take"); },
        [&] { session.route("CTA SDI Router", 3, 6); },
        [&] { session.rename("CTA SDI Router", 1, 6, "Studio Wall"); },
        [&] { session.press("50", "Pnl_6"); },
        [&] { session.pick("6", "SourceBtn", 4); },
        [&] { session.pick("6", "DestBtn", 2); },
        [&] { session.stepClock(); },  // both selectors cleared
        [&] { session.press("50", "Pnl_2"); },
        [&] { session.press("2", "Lvl_Key"); },
        [&] { session.reload(); },
    };
    for (std::size_t at = 0; at < doings.size(); ++at) {
        SCOPED_TRACE("after doing " + std::to_string(at + 1));
        doings[at]();
        follow();
        json whole = session.state();
        // The page's copy carries the number of the latest frame, so the same number is put into
        // the expected state before the two are compared.
        whole["status"]["frame"] = session.frame();
        EXPECT_EQ(page, whole);
    }
}

TEST(PageState, ARouteSendsOneCrosspointNotTheRoutersNames) {
    PushChannel channel;
    StudioSession session(exampleStudio(), channel);
    const auto stream = session.openStream();
    // This drops the whole state sent on joining, so the frames read below come from the route
    // alone.
    framesOf(channel, *stream);
    session.route("CTA SDI Router", 3, 6);
    const auto frames = framesOf(channel, *stream);
    json changes;
    for (const auto& [event, data] : frames)
        if (event == "changes") changes = data;
    ASSERT_TRUE(changes.contains("devices")) << changes.dump();
    // Equality, not mere presence, is what proves that no names were sent. The crosspoint is keyed
    // by destination, so source 3 to destination 6 reads "6":3.
    EXPECT_EQ(changes["devices"], json::parse(R"({"31":{"crosspoints":{"6":3}}})"));
}

// The count is read from a new state each time: 0 before any stream, 2 after two are opened and 1
// once one has left.
TEST(PageState, TellsHowManyScreensFollowTheStudio) {
    PushChannel channel;
    StudioSession session(exampleStudio(), channel);
    EXPECT_EQ(session.state()["status"]["screens"], 0);
    const auto first = session.openStream();
    const auto second = session.openStream();
    EXPECT_EQ(session.state()["status"]["screens"], 2);
    channel.leave(second);
    EXPECT_EQ(session.state()["status"]["screens"], 1);
}

}  // namespace
