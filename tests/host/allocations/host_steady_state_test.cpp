// Once a session is under way, the simulated studio carries out the
// script's commands and delivers its messages without taking the heap: the
// presses and choices, a Take's flash and route, page turns, routes made
// elsewhere, revertives with long names, the parent's questions. Every
// allocation of this binary, the script's included, is counted while a count
// is open.
//
// Not yet without it, and so not in the round: a name change in the studio,
// which splits its runs of names anew.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "host/studio/simulated_host.h"
#include "platform/os/script_library.h"
#include "tests/allocations/allocation_count.h"

namespace {

// Told of the notes: the studio writes them only for an observer that reads them.
class NoteReader final : public HostObserver {
public:
    void onTrace(const TraceEvent&) override {}
    bool wants(TraceKind kind) const override { return kind == TraceKind::note; }
};

class HostSteadyState : public ::testing::Test {
protected:
    HostSteadyState()
        : host_(Studio::load(ULVO_EXAMPLE_STUDIO, "STUDIO3"), ULVO_PANELS_FOLDER),
          script_(KAVRIN_LIBRARY, ulvo_entry_point_name) {
        host_.load(script_, "");
        router_ = host_.device("CTA SDI Router").number;
    }
    ~HostSteadyState() override { host_.destroyScript(); }

    // One round of an operator's work on the video and line panels, with the
    // routers busy: every kind of command the script sends on the way but "AS".
    void round() {
        host_.press("50", "Pnl_3");
        host_.pick("3", "DestBtn", 5);
        host_.pick("3", "SourceBtn", 7);
        host_.advance(1500);
        host_.press("3", "Take");
        host_.press("3", "Undo");
        host_.turnPage("3", "DestGrp", 2);
        host_.turnPage("3", "DestGrp", 1);
        for (int32_t destination = 1; destination <= 20; ++destination)
            host_.routeFromOutside(router_, destination % 12 + 1, destination);
        host_.press("50", "Pnl_8");
        host_.pick("8", "SourceBtn", 3);
        host_.press("8", "Dest_3");
        host_.press("8", "Take");
        host_.parent("_events");
        host_.parent("myParam=studio3");
        host_.press("50", "Pnl_1");
    }

    SimulatedHost host_;
    const ScriptLibrary script_;
    int32_t router_ = 0;
};

TEST_F(HostSteadyState, NoCommandOrMessageTakesTheHeap) {
    // The log of commands is kept, as a scenario runner keeps it, and
    // emptied before each round.
    for (int round = 0; round < 5; ++round) {
        host_.clearCommands();
        this->round();
    }
    const uint64_t commands = host_.commandsReceived();
    const AllocationCount count;
    for (int round = 0; round < 20; ++round) {
        host_.clearCommands();
        this->round();
    }
    ASSERT_GT(host_.commandsReceived() - commands, 1000u) << "the rounds send the script's commands";
    EXPECT_EQ(count.made(), 0) << "over " << host_.commandsReceived() - commands << " commands";
    EXPECT_TRUE(host_.violations().empty());
}

// The count sees the host's own work: with an observer that reads the notes,
// a Take's route is told in a note the studio writes, which takes the heap.
TEST_F(HostSteadyState, ANoteWrittenForItsReaderTakesTheHeap) {
    round();
    NoteReader reader;
    host_.addObserver(&reader);
    host_.press("50", "Pnl_3");
    host_.pick("3", "DestBtn", 5);
    host_.pick("3", "SourceBtn", 7);
    {
        const AllocationCount count;
        host_.press("3", "Take");
        EXPECT_GT(count.made(), 0);
    }
    host_.removeObserver(&reader);
    const AllocationCount none;
    host_.press("3", "Undo");
    EXPECT_EQ(none.made(), 0);
}

}  // namespace
