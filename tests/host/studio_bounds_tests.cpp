// Sizes the host can hold: a database of at most largestDatabase entries,
// ranges of names kept as ranges however long, and polls answered one
// destination at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/studio/simulated_host.h"
#include "host/studio/studio.h"
#include "platform/os/input_error.h"
#include "studio_folder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;

namespace {

namespace fs = std::filesystem;

TEST(NameTable, LaterNamesTakeOverWhereTheyOverlap) {
    NameTable table;
    table.name(1, 2147483647, "Camera %n", true);
    table.name(5, 7, "Mic %i", true);
    table.name(6, 6, "Presenter %n");  // as it stands: no pattern
    table.name(-3, 1, "Low %n", true);
    EXPECT_EQ(table.at(-4), std::nullopt);
    EXPECT_THAT(table.at(-3), Optional(std::string("Low 1")));
    EXPECT_THAT(table.at(1), Optional(std::string("Low 5")));
    EXPECT_THAT(table.at(2), Optional(std::string("Camera 2")));  // %n still counts from the range's start
    EXPECT_THAT(table.at(5), Optional(std::string("Mic 5")));
    EXPECT_THAT(table.at(6), Optional(std::string("Presenter %n")));
    EXPECT_THAT(table.at(7), Optional(std::string("Mic 7")));
    EXPECT_THAT(table.at(8), Optional(std::string("Camera 8")));
    EXPECT_THAT(table.at(2147483647), Optional(std::string("Camera 2147483647")));
    EXPECT_THAT(table.first(), Optional(std::make_pair(-3, std::string("Low 1"))));

    std::vector<std::string> seen;
    table.forEach(4, 9, [&](int32_t index, const std::string& name) {
        seen.push_back(std::to_string(index) + " " + name);
    });
    EXPECT_THAT(
        seen, ElementsAre("4 Camera 4", "5 Mic 5", "6 Presenter %n", "7 Mic 7", "8 Camera 8", "9 Camera 9"));
}

TEST(NameTable, NamesAtThe32BitEnds) {
    NameTable table;
    table.name(INT32_MIN, INT32_MAX, "all");
    table.name(INT32_MIN, INT32_MIN, "lowest");
    table.name(INT32_MAX, INT32_MAX, "highest");
    EXPECT_THAT(table.at(INT32_MIN), Optional(std::string("lowest")));
    EXPECT_THAT(table.at(INT32_MIN + 1), Optional(std::string("all")));
    EXPECT_THAT(table.at(INT32_MAX - 1), Optional(std::string("all")));
    EXPECT_THAT(table.at(INT32_MAX), Optional(std::string("highest")));
}

TEST(NameTable, ARangeCoveringOthersReplacesThemWhole) {
    NameTable table;
    table.name(10, 20, "a");
    table.name(30, 40, "b");
    table.name(5, 35, "c");
    EXPECT_EQ(table.at(4), std::nullopt);
    EXPECT_THAT(table.at(5), Optional(std::string("c")));
    EXPECT_THAT(table.at(35), Optional(std::string("c")));
    EXPECT_THAT(table.at(36), Optional(std::string("b")));
    EXPECT_EQ(table.at(41), std::nullopt);
}

class StudioFiles : public StudioFolder {
protected:
    void write(const std::string& text) { StudioFolder::write("dev_012.ini", text); }
};

const std::string router = "[Device]\nName=R\nRouter=yes\n[Database]\nDatabaseSize_0=8\n";

TEST_F(StudioFiles, ADatabaseAboveTheBoundIsAnErrorOfItsLine) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {router + "DatabaseSize_1=2147483647\n",
         "dev_012.ini:6: DatabaseSize_1=2147483647 is more than the 1000000 entries a database of the studio "
         "may have"},
        {router + "DatabaseSize_1=1000001\n", "dev_012.ini:6: DatabaseSize_1=1000001 is more than"},
        {router + "DatabaseSize_1=4\n[Crosspoints]\n1-2147483647=1\n",
         "dev_012.ini:8: crosspoint 1-2147483647=1 is outside the router's sizes"},
        {router + "DatabaseSize_1=4\n[Database_1]\n1-2147483647=Out %n\n",
         "dev_012.ini:8: entries 1-2147483647 lie outside database 1"},
    };
    for (const auto& test : cases) {
        write(test.text);
        EXPECT_THAT(error(), HasSubstr(test.message)) << test.text;
    }
    // The near miss: the bound itself is held.
    write(router + "DatabaseSize_1=1000000\n");
    EXPECT_EQ(error(), "no error");
}

TEST_F(StudioFiles, ARangeOfNamesIsKeptAsARange) {
    write(
        "[Device]\nName=R\nRouter=yes\n[Database]\nDatabaseSize_0=1000000\nDatabaseSize_1=1000000\n"
        "[Database_0]\n0-1000000=Camera %n\n[Database_1]\n2-1000000=Out %i\n");
    const Studio studio = Studio::load(root);
    const Device& device = *studio.device(12);
    EXPECT_THAT(device.entry(0, 1000000), Optional(std::string("Camera 1000001")));
    EXPECT_THAT(device.entry(1, 1000000), Optional(std::string("Out 1000000")));
    EXPECT_EQ(device.entry(1, 1), std::nullopt);
}

// Counts the revertives of one poll and checks that they come in order.
class Poller final : public ulvo_client_callback {
public:
    explicit Poller(ulvo_client_callback* host) : host_(host) {}
    ~Poller() { send("AS"); }
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        if (type == ulvo_button) send("RP 12 1 2147483647");
        if (type != ulvo_revertive) return nullptr;
        const auto& record = *static_cast<const RevertiveRecord*>(data);
        inOrder = inOrder && record.index == next;
        if (record.index == 999999) lastName = record.infoText();
        ++next;
        return nullptr;
    }
    void send(const char* text) { host_->callback(const_cast<char*>(text), ulvo_command); }

    ulvo_client_callback* host_;
    int32_t next = 1;
    bool inOrder = true;
    std::string lastName;
};

ulvo_client_callback* makePoller(ulvo_client_callback* host, const char*) { return new Poller(host); }

TEST_F(StudioFiles, APollOfTheLargestRouterIsAnsweredInOrderAndKeepsTheContract) {
    write(
        "[Device]\nName=R\nRouter=yes\n[Database]\nDatabaseSize_0=1000000\nDatabaseSize_1=1000000\n"
        "[Database_0]\n1-1000000=Source %n\n[Crosspoints]\n999999=5\n");
    SimulatedHost host(Studio::load(root), root);
    host.load(&makePoller, "poller", "");
    const auto& poller = *static_cast<Poller*>(host.script());
    host.sendEvent("1", "Poll", "button=released");
    EXPECT_EQ(poller.next, 1000001);
    EXPECT_TRUE(poller.inOrder);
    EXPECT_EQ(poller.lastName, "Source 5");
    EXPECT_THAT(host.violations(), ::testing::IsEmpty());
    host.destroyScript();
}

}  // namespace
