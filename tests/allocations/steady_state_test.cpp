// Once a session is under way, no message the script is given takes the
// heap: the presses, the Takes and their flash, every kind of revertive, the
// parent's questions and the hand-back of their replies. Every allocation of
// this binary is counted while a count is open.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "panel/kavrin.h"
#include "tests/allocations/allocation_count.h"

namespace {

// A host that answers as the studio does, from texts of its own: device
// numbers by name, a name for every entry, success for the panel commands.
class AnsweringHost final : public ulvo_client_callback {
public:
#if ULVO_MICROSOFT_LAYOUT
    void* ULVO_THISCALL destroy(unsigned) override { return this; }
#endif
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type != ulvo_command || !data) return nullptr;
        const char* command = static_cast<const char*>(data);
        if (std::strncmp(command, "SD ", 3) == 0) return device(command + 3);
        if (std::strncmp(command, "RN ", 3) == 0) return name_;
        if (std::strncmp(command, "PS ", 3) == 0 || std::strncmp(command, "PI ", 3) == 0) return done_;
        if (std::strncmp(command, "TG ", 3) == 0) return value_;
        return nullptr;
    }

private:
    char* device(const char* quotedName) {
        static const char* const names[] = {
            "'CTA ULVO Packager'", "'CTA SDI Router'",   "'CTA Audio Router'", "'CTA Timecode Router'",
            "'CAR Package Names'", "'CAR Package XPTS'", "'CAR SDI Router'",   "'CAR Audio Router'"};
        for (std::size_t at = 0; at < std::size(names); ++at)
            if (std::strcmp(quotedName, names[at]) == 0) return devices_[at];
        return nullptr;
    }

    char devices_[8][3] = {"11", "12", "13", "14", "15", "16", "17", "18"};
    char name_[10] = "Camera 12";
    char done_[3] = "ok";
    char value_[8] = "value=1";
};

// A revertive record with its information text inline.
class Revertive {
public:
    Revertive(int32_t device, int32_t index, int32_t value, const char* info)
        : bytes_(RevertiveRecord::sizeFor(info) / sizeof(int32_t) + 1) {
        const int32_t header[4] = {device, 0, index, value};
        std::memcpy(bytes_.data(), header, sizeof header);
        std::memcpy(reinterpret_cast<char*>(bytes_.data()) + offsetof(RevertiveRecord, info), info,
                    std::strlen(info) + 1);
    }
    void* data() { return bytes_.data(); }

private:
    std::vector<int32_t> bytes_;
};

// A button event as the host delivers it: already parsed.
class Button {
public:
    Button(const char* panel, const char* control, const char* event)
        : event_(event), record_{{0, 0}, panel, control, &event_} {}
    void* data() { return &record_; }

private:
    EventText event_;
    ButtonRecord record_;
};

void* timer(int32_t id) { return reinterpret_cast<void*>(static_cast<intptr_t>(id)); }

class SteadyState : public ::testing::Test {
protected:
    SteadyState() : kavrin_(&host_, "") {}

    char* send(void* data, int32_t type) { return kavrin_.callback(data, type); }
    char* parent(const char* text) { return send(const_cast<char*>(text), ulvo_parent); }

    // One round of an operator's work and the studio's answers to it.
    void round() {
        send(home_.data(), ulvo_button);
        send(destination_.data(), ulvo_button);
        send(source_.data(), ulvo_button);
        for (int tick = 0; tick < 5; ++tick) send(timer(videoPanel), ulvo_timer);
        send(take_.data(), ulvo_button);
        send(chosen_.data(), ulvo_revertive);
        send(undo_.data(), ulvo_button);
        send(elsewhere_.data(), ulvo_revertive);
        send(renamed_.data(), ulvo_database);
        send(linePanel_.data(), ulvo_button);
        send(package_.data(), ulvo_button);
        send(lineDestination_.data(), ulvo_button);
        send(lineTake_.data(), ulvo_button);
        send(tally_.data(), ulvo_revertive);
        send(timer(9), ulvo_timer);
        parent("myParam=studio 4");
        send(parent("return=all"), ulvo_release);
        send(parent("_events"), ulvo_release);
        send(nullptr, ulvo_host_value);
        send(nullptr, 8);
    }

    AnsweringHost host_;
    Kavrin kavrin_;
    Button home_{"50", "Pnl_3", "button.001=released"};
    Button destination_{"3", "DestBtn", "index=5"};
    Button source_{"3", "SourceBtn", "index=7"};
    Button take_{"3", "Take", "button.001=released"};
    Button undo_{"3", "Undo", "button.001=released"};
    Button linePanel_{"50", "Pnl_8", "button.001=released"};
    Button package_{"8", "SourceBtn", "index=5"};
    Button lineDestination_{"8", "Dest_3", "button.001=released"};
    Button lineTake_{"8", "Take", "button.001=released"};
    Revertive chosen_{12, 5, 7, "Camera 7"};
    Revertive elsewhere_{12, 9, 3, "Camera 3"};
    Revertive renamed_{12, 7, 0, "Camera 7 wide"};
    Revertive tally_{17, 121, 13, "Sports Desk"};
};

TEST_F(SteadyState, NoMessageTakesTheHeap) {
    ASSERT_EQ(kavrin_.ctaSdiDevice, 12);
    round();
    round();
    const AllocationCount count;
    for (int round = 0; round < 100; ++round) this->round();
    EXPECT_EQ(count.made(), 0);
}

// The count sees what it must: a parent message longer than every one
// before takes the heap for its copy; the same message again does not.
TEST_F(SteadyState, ALongerParentMessageThanAnyBeforeTakesTheHeapOnce) {
    round();
    const std::string longer = "myParam=" + std::string(200, 'x');
    {
        const AllocationCount count;
        parent(longer.c_str());
        EXPECT_GT(count.made(), 0);
    }
    const AllocationCount again;
    parent(longer.c_str());
    EXPECT_EQ(again.made(), 0);
}

}  // namespace
