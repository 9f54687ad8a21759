// Sizes the host can hold: a database of at most largestDatabase entries,
// ranges of names kept as ranges however long, and polls answered one
// destination at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/studio/simulated_host.h"
#include "host/studio/studio.h"
#include "platform/os/input_error.h"
#include "run_host.h"
#include "studio_folder.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

namespace {

namespace fs = std::filesystem;

// Tests the name table alone first, then whole studios read from files, then a running host. The
// tests on StudioFiles write dev_012.ini under a temporary root and either take the message from
// error() or load the studio and query device 12. Each write replaces the file, so one test can go
// through several texts. The root is named after the process id, so tests in one process share
// that path and rely on the fixture's destructor to empty it between them. The last two tests go
// further: one starts the host as a child process with little memory, the other polls a simulated
// host through a small script.
TEST(NameTable, LaterNamesTakeOverWhereTheyOverlap) {
    NameTable table;
    table.name(1, 2147483647, "Camera %n", true);
    table.name(5, 7, "Mic %i", true);
    table.name(6, 6, "Presenter %n");  // as it stands: no pattern
    table.name(-3, 1, "Low %n", true);
    EXPECT_EQ(table.at(-4), std::nullopt);
    EXPECT_THAT(table.at(-3), Optional(std::string("Low 1")));
    // %n is the index less the range's start, plus 1: for the range -3 to 1, index 1 gives 1 + 3 +
    // 1 = 5. The later range also takes index 1 away from the camera range.
    EXPECT_THAT(table.at(1), Optional(std::string("Low 5")));
    EXPECT_THAT(table.at(2), Optional(std::string("Camera 2")));  // %n still counts from the range's start
    // %i gives the index itself, so 5 and not the 1 that %n would give here. Index 7 below shows
    // that the part of the range after the cut at 6 keeps its pattern.
    EXPECT_THAT(table.at(5), Optional(std::string("Mic 5")));
    EXPECT_THAT(table.at(6), Optional(std::string("Presenter %n")));
    EXPECT_THAT(table.at(7), Optional(std::string("Mic 7")));
    EXPECT_THAT(table.at(8), Optional(std::string("Camera 8")));
    EXPECT_THAT(table.at(2147483647), Optional(std::string("Camera 2147483647")));
    EXPECT_THAT(table.first(), Optional(std::make_pair(-3, std::string("Low 1"))));

    std::vector<std::string> seen;
    // Both ends count, and the walk crosses from range to range in index order: camera up to 4,
    // mic at 5, the single name at 6, mic at 7, camera again from 8.
    table.forEach(4, 9, [&](int32_t index, const std::string& name) {
        seen.push_back(std::to_string(index) + " " + name);
    });
    EXPECT_THAT(
        seen, ElementsAre("4 Camera 4", "5 Mic 5", "6 Presenter %n", "7 Mic 7", "8 Camera 8", "9 Camera 9"));
}

TEST(NameTable, NamesAtThe32BitEnds) {
    NameTable table;
    // Cutting one index off either end of the full range must leave no remainder beyond it:
    // INT32_MIN - 1 and INT32_MAX + 1 do not fit an int32_t, and computing them in that type
    // overflows.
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
    // 5-35 swallows 10-20 whole and cuts 30-40 down to 36-40, so 35 reads "c" and 36 still reads
    // "b".
    table.name(5, 35, "c");
    EXPECT_EQ(table.at(4), std::nullopt);
    EXPECT_THAT(table.at(5), Optional(std::string("c")));
    EXPECT_THAT(table.at(35), Optional(std::string("c")));
    EXPECT_THAT(table.at(36), Optional(std::string("b")));
    EXPECT_EQ(table.at(41), std::nullopt);
}

class StudioFiles : public StudioFolder {
protected:
    // Hides the two-argument write of the base, so that every text in these tests becomes the file
    // of device 12.
    void write(const std::string& text) { StudioFolder::write("dev_012.ini", text); }
};

const std::string router = "[Device]\nName=R\nRouter=yes\n[Database]\nDatabaseSize_0=8\n";

TEST_F(StudioFiles, ADatabaseAboveTheBoundIsAnErrorOfItsLine) {
    struct Case {
        std::string text;
        std::string message;
    };
    // 2147483647 still fits an int32_t, so it is the bound that refuses it and not the reading of
    // the number; 1000001 is the first size above the bound. The two long ranges must be refused
    // by their ends, without being filled in.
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
    // A database of size 1000000 has entries 0 to 1000000. The range starts at 0, so %n at the
    // last index is 1000000 - 0 + 1 = 1000001.
    EXPECT_THAT(device.entry(0, 1000000), Optional(std::string("Camera 1000001")));
    EXPECT_THAT(device.entry(1, 1000000), Optional(std::string("Out 1000000")));
    EXPECT_EQ(device.entry(1, 1), std::nullopt);
}

TEST_F(StudioFiles, EntryIndexesBelowZeroAreAnErrorOfTheirLine) {
    // A leading minus is a sign while a later one separates a range: -5-2 runs from -5 to 2 and is
    // refused although it ends at a valid index.
    for (const std::string key : {"-1", "-5-2", "-2147483648"}) {
        write(router + "[Database_0]\n" + key + "=Under\n");
        EXPECT_THAT(error(), HasSubstr("dev_012.ini:7: ")) << key;
    }
    // The near miss: the lowest index there is.
    write(router + "[Database_0]\n0=Black\n");
    EXPECT_EQ(error(), "no error");
}

// The warning of a value cut comes at the first character the script loses, not one later.
TEST_F(StudioFiles, AValueLongerThanTheScriptReadsIsWarnedOfAndCut) {
    const auto warned = [&](std::size_t length) {
        write(router + "[Database_0]\n1=" + std::string(length, 'n') + "\n");
        const Studio studio = Studio::load(root);
        // A name of 255 characters stays whole, and one of 256 loses its last character.
        EXPECT_EQ(studio.device(12)->entry(0, 1)->size(), std::min<std::size_t>(length, 255));
        return std::any_of(studio.warnings().begin(), studio.warnings().end(),
                           [](const std::string& warning) {
                               return warning.find("is longer than 255") != std::string::npos;
                           });
    };
    EXPECT_FALSE(warned(255));
    EXPECT_TRUE(warned(256));
}

// A device folder the host cannot list is an error, never a studio without devices.
TEST_F(StudioFiles, AnUnreadableDeviceFolderIsAnError) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser lists any folder";
    write(router);
    const fs::path devices = root / "SYS" / "config" / "system";
    // Without the read permission the folder can be entered but not listed. This is the state
    // under test, as opposed to a missing folder.
    fs::permissions(devices, fs::perms::owner_write | fs::perms::owner_exec);
    const std::string said = error();
    // Given back before the fixture's destructor runs: remove_all has to list the folder to empty
    // it.
    fs::permissions(devices, fs::perms::owner_all);
    EXPECT_THAT(said, HasSubstr(devices.string() + ": cannot list the studio's device folder"));
}

// Each file is read once into its sections and keys: ten times the names take
// about ten times as long, where reading each value again took a hundred.
TEST_F(StudioFiles, NamesAreReadInTimeInProportionToTheirNumber) {
    // Builds a studio of its own in a subfolder of root named after the count, so both sizes exist
    // side by side and go away with the fixture.
    const auto folderOf = [&](int names) {
        const fs::path studio = root / std::to_string(names);
        fs::create_directories(studio / "SYS" / "config" / "system");
        std::string text =
            "[Device]\nName=R\nRouter=yes\n[Database]\nDatabaseSize_0=" + std::to_string(names) +
            "\n[Database_0]\n";
        for (int index = 1; index <= names; ++index)
            text += std::to_string(index) + "=Source " + std::to_string(index) + "\n";
        std::ofstream(studio / "SYS" / "config" / "system" / "dev_012.ini") << text;
        return studio;
    };
    // The processor time of this thread: time spent waiting for a busy machine's cores does not count.
    const auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
    };
    const auto seconds = [&](const fs::path& studio, int names) {
        const double start = now();
        const Studio read = Studio::load(studio);
        // Taken before the entry is checked, so the time covers the load alone.
        const double taken = now() - start;
        EXPECT_THAT(read.device(12)->entry(0, names), Optional("Source " + std::to_string(names)));
        return taken;
    };
    const fs::path few = folderOf(10000), many = folderOf(100000);
    // The fastest of a few rounds, taken in turns.
    double fewest = 1e9, most = 1e9;
    for (int round = 0; round < 5; ++round) {
        fewest = std::min(fewest, seconds(few, 10000));
        most = std::min(most, seconds(many, 100000));
    }
    // Ten times the names should give a ratio near 10, and rereading for each value one near 100.
    // The limit of 30 lies between them and leaves room for noise.
    EXPECT_LT(most / fewest, 30) << fewest << " s for 10,000 names, " << most << " s for 100,000";
}

// The host running out of memory on a studio file is an error of that file,
// never a crash blamed on the script.
TEST_F(StudioFiles, MemoryRunningOutOnAFileIsAnErrorOfThatFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    std::string text = "[Device]\nName=R\nRouter=yes\n[Database]\nDatabaseSize_0=1000000\n[Database_0]\n";
    // Each line has 152 characters besides its index, which makes a file of about 158 million
    // bytes. The 400000000 bytes of address space below are about two and a half times that, for
    // the program and everything it keeps.
    for (int index = 1; index <= 1000000; ++index)
        text += std::to_string(index) + "=" + std::string(150, 'n') + "\n";
    write(text);
    const std::string scenario = (root / "a.scenario").string();
    std::ofstream(scenario) << "load\n";
    // prlimit caps the command it starts, so the limit binds the host and not this test process,
    // which has just built the same text in memory.
    const CliRun run =
        ulvoHost("validate " + std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_good.so --studio " +
                     root.string() + " --panels " + ULVO_FIXTURE_PANELS + " --steps 10",
                 "", "prlimit --as=400000000 ");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr("dev_012.ini: not enough memory to read this studio file"));
    EXPECT_THAT(run.output, Not(HasSubstr("crashed")));
}

// Counts the revertives of one poll and checks that they come in order.
class Poller final : public ulvo_client_callback {
public:
    explicit Poller(ulvo_client_callback* host) : host_(host) {}
    // Still calls the host, so the host must outlive the poller.
    ~Poller() { send("AS"); }
    char* ULVO_THISCALL callback(void* data, int32_t type) override {
        // Asks for far more destinations than the router has; the host has to stop at the last
        // one, 1000000.
        if (type == ulvo_button) send("RP 12 1 2147483647");
        if (type != ulvo_revertive) return nullptr;
        const auto& record = *static_cast<const RevertiveRecord*>(data);
        // Once false it stays false: with indexes 1, 2, 4 the third finds next at 3, and no later
        // match can set it right.
        inOrder = inOrder && record.index == next;
        // Destination 999999 is the one with a crosspoint in the test's file. Its text is copied
        // into a string so that it outlasts the callback.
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
    // The cast holds because the script loaded is the one makePoller returns.
    const auto& poller = *static_cast<Poller*>(host.script());
    host.sendEvent("1", "Poll", "button=released");
    // next has moved one past the last destination, so exactly 1000000 revertives came.
    EXPECT_EQ(poller.next, 1000001);
    EXPECT_TRUE(poller.inOrder);
    EXPECT_EQ(poller.lastName, "Source 5");
    EXPECT_THAT(host.violations(), ::testing::IsEmpty());
    // poller refers to the script, so everything asked of it comes before this call.
    host.destroyScript();
}

}  // namespace
