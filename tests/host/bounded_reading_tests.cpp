// Every file ulvo-host reads, given as something that is no such file: a
// folder, a device that never ends, a FIFO no one writes, a file past the
// size its kind may have. Each is an input error of that file (status 2),
// found before it is read: nothing blocks, nothing fills the memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/bounded_file.h"
#include "platform/os/input_error.h"
#include "run_host.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

const std::string good = std::string(ULVO_FIXTURE_FOLDER) + "/libfixture_good.so";
const std::string fixturePanels = std::string(" --panels ") + ULVO_FIXTURE_PANELS;
const std::string testStudio = std::string(" --studio ") + ULVO_TEST_STUDIO + " --system " + ULVO_TEST_SYSTEM;
const std::string deviceFile = "[Device]\nName=CTA SDI Router\nRouter=yes\n[Database]\nDatabaseSize_0=4\n";

enum class Thing { folder, endlessDevice, fifo, pastItsBound };

struct Reader {
    const char* name;
    std::string path;       // relative to the case's folder, where the thing is put
    std::string arguments;  // {dir} stands for the case's folder
    FileKind kind;
    std::string context = "";  // what the error says between the file's name and the refusal
};

struct BoundedCase {
    Reader reader;
    Thing thing;
};

std::string thingName(Thing thing) {
    switch (thing) {
        case Thing::folder:
            return "folder";
        case Thing::endlessDevice:
            return "dev_zero";
        case Thing::fifo:
            return "fifo";
        case Thing::pastItsBound:
            return "past_its_bound";
    }
    return "";
}

void PrintTo(const BoundedCase& test, std::ostream* out) {
    *out << test.reader.name << "_" << thingName(test.thing);
}

// What the error must say after the file's name.
std::string refusal(const BoundedCase& test) {
    const std::string kind = test.reader.kind.name;
    switch (test.thing) {
        case Thing::folder:
            return test.reader.context + ": a folder, not a " + kind;
        case Thing::endlessDevice:
        case Thing::fifo:
            return test.reader.context + ": a device, FIFO or socket, not a " + kind;
        case Thing::pastItsBound:
            return test.reader.context + ": " + std::to_string(test.reader.kind.largest + 1) +
                   " bytes, more than the " + std::to_string(test.reader.kind.largest) + " bytes a " + kind +
                   " may have";
    }
    return "";
}

class BoundedReading : public ::testing::TestWithParam<BoundedCase> {
protected:
    BoundedReading() : folder(fs::temp_directory_path() / ("ulvo-bounded-" + std::to_string(getpid()))) {
        fs::create_directories(folder / "studio" / "SYS" / "config" / "system");
        fs::create_directories(folder / "panels");
        std::ofstream(folder / "studio" / "SYS" / "config" / "system" / "dev_012.ini") << deviceFile;
        std::ofstream(folder / "a.scenario") << "load\n";
        std::ofstream(folder / "a.recording") << "load\ndestroy\n";
        std::ofstream(folder / "messages.txt") << "_events\n";
        fs::copy(ULVO_FIXTURE_PANELS, folder / "panels", fs::copy_options::recursive);
    }
    ~BoundedReading() override { fs::remove_all(folder); }

    std::string words(std::string text) const {
        for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
            text.replace(at, 5, folder.string());
        return text;
    }

    void put(Thing thing, const fs::path& path) {
        fs::remove_all(path);
        switch (thing) {
            case Thing::folder:
                fs::create_directory(path);
                break;
            case Thing::endlessDevice:
                fs::create_symlink("/dev/zero", path);
                break;
            case Thing::fifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                break;
            case Thing::pastItsBound:
                // Sparse: one byte past the bound costs no disk.
                std::ofstream(path).close();
                fs::resize_file(path, GetParam().reader.kind.largest + 1);
                break;
        }
    }

    fs::path folder;
};

TEST_P(BoundedReading, IsRefusedBeforeItIsRead) {
    const BoundedCase& test = GetParam();
    put(test.thing, folder / test.reader.path);
    // A reader that blocked on the FIFO or read the device would meet the timeout instead.
    const CliRun run = ulvoHost(words(test.reader.arguments), "", "timeout 20 ");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr((folder / test.reader.path).string() + refusal(test)));
    EXPECT_THAT(run.output, Not(HasSubstr("crashed")));
}

const Reader readers[] = {
    {"device_file", "studio/SYS/config/system/dev_012.ini",
     "run --quiet --library " + good + " --studio {dir}/studio" + fixturePanels + " {dir}/a.scenario",
     file_kinds::studioFile},
    {"entry_file", "studio/SYS/config/torvale.ini",
     "validate " + good + " --studio {dir}/studio" + fixturePanels + " --steps 10", file_kinds::studioFile},
    {"panel_file", "panels/Fixture.ulvo_ui",
     "run --quiet --library " + good + testStudio + " --panels {dir}/panels {dir}/a.scenario",
     file_kinds::panelFile, ": panel 1 cannot be shown"},
    {"scenario", "a.scenario",
     "run --quiet --library " + good + testStudio + fixturePanels + " {dir}/a.scenario",
     file_kinds::scenario},
    {"recording", "a.recording", "replay {dir}/a.recording --library " + good, file_kinds::recording},
    {"parent_messages", "messages.txt",
     "validate " + good + testStudio + fixturePanels + " --steps 10 --parent-messages {dir}/messages.txt",
     file_kinds::parentMessages},
};

std::vector<BoundedCase> everyCase() {
    std::vector<BoundedCase> cases;
    for (const Reader& reader : readers)
        for (const Thing thing : {Thing::folder, Thing::endlessDevice, Thing::fifo, Thing::pastItsBound})
            cases.push_back({reader, thing});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryReader, BoundedReading, ::testing::ValuesIn(everyCase()), [](const auto& info) {
    return std::string(info.param.reader.name) + "_" + thingName(info.param.thing);
});

// The near miss of the bound: a file of exactly the size its kind may have is read whole.
TEST(BoundedFile, AFileOfTheLargestSizeIsReadWhole) {
    const fs::path path = fs::temp_directory_path() / ("ulvo-bounded-file-" + std::to_string(getpid()));
    std::ofstream(path) << "0123456789";
    EXPECT_EQ(readBoundedFile(path.string(), {"test file", 10}), "0123456789");
    EXPECT_THROW(readBoundedFile(path.string(), {"test file", 9}), InputError);
    fs::remove(path);
    EXPECT_THROW(readBoundedFile(path.string(), {"test file", 10}), InputError);
}

// Lines are taken whole however long, up to the bound, and a last line without its '\n' says so.
TEST(BoundedLine, TakesEachLineAndSaysWhetherItEnded) {
    const std::string longLine(200000, 'x');
    std::istringstream in("first\n\n" + longLine + "\nlast");
    std::string line;
    bool ended = false;
    ASSERT_TRUE(takeBoundedLine(in, line, 1000000, ended));
    EXPECT_EQ(line, "first");
    EXPECT_TRUE(ended);
    ASSERT_TRUE(takeBoundedLine(in, line, 1000000, ended));
    EXPECT_EQ(line, "");
    EXPECT_TRUE(ended);
    ASSERT_TRUE(takeBoundedLine(in, line, 1000000, ended));
    EXPECT_EQ(line, longLine);
    EXPECT_TRUE(ended);
    ASSERT_TRUE(takeBoundedLine(in, line, 1000000, ended));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(ended);
    EXPECT_FALSE(takeBoundedLine(in, line, 1000000, ended));

    // A line one chunk long exactly, and one past the bound, read no further than a byte past it.
    const std::string chunk(65535, 'y');
    std::istringstream bounded(chunk + "\n" + longLine + "\n");
    ASSERT_TRUE(takeBoundedLine(bounded, line, 1000000, ended));
    EXPECT_EQ(line, chunk);
    EXPECT_TRUE(ended);
    ASSERT_TRUE(takeBoundedLine(bounded, line, 100000, ended));
    EXPECT_GT(line.size(), 100000u);
    EXPECT_LT(line.size(), longLine.size());
}

}  // namespace
