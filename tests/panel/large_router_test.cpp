// Routers with more destinations than a crosspoint table holds at the least:
// each table is sized at start-up to cover every destination the router's
// configuration lists, up to the documented bound, and no further.
#include <string>
#include <vector>

#include "panel/kavrin_fixture.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

struct LargeRouterCase {
    const char* name;
    std::array<int32_t, 4> sizes;  // database 1 sizes: packager, CTA SDI, CTA audio, timecode
    const char* panel;
    int32_t router;
    const char* destinationControl;
    const char* sourceControl;
    const char* levels;  // the level field of the panel's route commands
};

void PrintTo(const LargeRouterCase& c, std::ostream* out) { *out << c.name; }

const LargeRouterCase largeRouters[] = {
    {"packager", {620, 16, 8, 4}, "2", studio::packager, "Pkg_XY_Dest", "Pkg_XY_Src", ",1,2,3,4"},
    {"ctaSdi", {16, 200, 8, 4}, "3", studio::ctaSdi, "DestBtn", "SourceBtn", ","},
    {"ctaAudio", {16, 8, 180, 4}, "4", studio::ctaAudio, "DestBtn", "SourceBtn", ","},
    {"ctaTimecode", {16, 8, 8, 40}, "5", studio::ctaTimecode, "DestBtn", "SourceBtn", ","},
};

int32_t routerSize(const LargeRouterCase& c) {
    switch (c.router) {
        case studio::packager:
            return c.sizes[0];
        case studio::ctaSdi:
            return c.sizes[1];
        case studio::ctaAudio:
            return c.sizes[2];
        default:
            return c.sizes[3];
    }
}

class LargeRouterTest : public KavrinTest, public ::testing::WithParamInterface<LargeRouterCase> {
protected:
    LargeRouterTest() { sizes = GetParam().sizes; }

    const LargeRouterCase& router = GetParam();
    const int32_t last = routerSize(router);

    void press(const char* control, const std::string& event = "button.001=pressed") {
        script->button(router.panel, control, event);
    }
    // Chooses `destination`, then source 3, takes, and returns what Undo sends.
    std::vector<std::string> takeThenUndo(int32_t destination) {
        press(router.destinationControl, "index=" + std::to_string(destination));
        press(router.sourceControl, "index=3");
        press("Take");
        take();
        press("Undo");
        return take();
    }
    std::string undoRoute(int32_t destination) const {
        return "RC " + std::to_string(router.router) + " 9 " + std::to_string(destination) + " '" +
               router.levels + "' 0";
    }
    std::string undoDisabled() const { return std::string("CD '") + router.panel + "' 'Undo'"; }
};

// The router's last destination: its report is kept, so Undo after a Take
// puts its source back.
TEST_P(LargeRouterTest, TheLastDestinationIsFollowedAndUndoPutsItsSourceBack) {
    script->revertive(router.router, last, 9, "Nine");
    EXPECT_THAT(takeThenUndo(last), ElementsAre(undoRoute(last), undoDisabled()));
}

// One past the configured size has no entry: as before, nothing is known
// there and Undo routes nothing.
TEST_P(LargeRouterTest, OnePastTheConfiguredSizeHasNoEntry) {
    script->revertive(router.router, last + 1, 9, "Nine");
    EXPECT_THAT(takeThenUndo(last + 1), ElementsAre(undoDisabled()));
}

INSTANTIATE_TEST_SUITE_P(EachTable, LargeRouterTest, ::testing::ValuesIn(largeRouters),
                         [](const auto& info) { return std::string(info.param.name); });

// On the X-Y panels the chosen destination shows the source the router
// reported for it.
class LargeXYRouterTest : public KavrinTest {
protected:
    LargeXYRouterTest() { sizes = {16, 200, 180, 4}; }
};

TEST_F(LargeXYRouterTest, ChoosingTheDestinationShowsItsSource) {
    host.answerName(studio::ctaSdi, 0, 9, "Camera 9");
    script->revertive(studio::ctaSdi, 170, 9, "Camera 9");
    script->button("3", "DestBtn", "index=170");
    EXPECT_THAT(take(), ElementsAre("RN 12 1 170", "TP 'text=170' '3' 'DestID'", "TP 'text=' '3' 'DestName'",
                                    "TP 'text=9' '3' 'CurSrcID'", "RN 12 0 9",
                                    "TP 'text=Camera 9' '3' 'CurSrcName'"));
    script->revertive(studio::ctaAudio, 180, 4, "Mic 4");
    script->button("4", "DestBtn", "index=180");
    EXPECT_THAT(take(), Contains("TP 'text=4' '4' 'CurSrcID'"));
}

// The bound: a router of 65,536 destinations is covered whole; a larger one is
// covered up to 65,536 and no further, whatever its file says. Sizes of 0 or
// below leave the tables at their least.
class RouterBoundTest : public KavrinTest {
protected:
    RouterBoundTest() { sizes = {65537, 65536, -5, 0}; }
};

TEST_F(RouterBoundTest, TablesStopAtTheBound) {
    EXPECT_EQ(kavrin().packager.crosspoints.entries.size(), 65537u);
    EXPECT_EQ(kavrin().videoXY.crosspoints.entries.size(), 65537u);
    EXPECT_EQ(kavrin().audioXY.crosspoints.entries.size(), 150u);
    EXPECT_EQ(kavrin().timecode.crosspoints.entries.size(), 33u);
    // The watch and poll still cover what the file says.
    EXPECT_THAT(startUpCommands, Contains("RR 11 1 65537"));
}

TEST_F(RouterBoundTest, ReportsBeyondTheBoundAreDropped) {
    script->revertive(studio::packager, 65536, 4);
    script->revertive(studio::packager, 65537, 5);
    script->revertive(studio::ctaSdi, 65536, 6);
    EXPECT_EQ(kavrin().packager.crosspoints.at(65536), 4);
    EXPECT_EQ(kavrin().packager.crosspoints.at(65537), 0);
    EXPECT_EQ(kavrin().videoXY.crosspoints.at(65536), 6);

    script->button("2", "Pkg_XY_Dest", "index=65537");
    EXPECT_EQ(kavrin().packager.selection.currentSource, 0);
    script->button("2", "Pkg_XY_Dest", "index=65536");
    EXPECT_EQ(kavrin().packager.selection.currentSource, 4);
    script->button("3", "DestBtn", "index=65536");
    EXPECT_THAT(take(), Contains("TP 'text=6' '3' 'CurSrcID'"));
}

}  // namespace
