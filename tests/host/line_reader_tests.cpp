// The line reader scenarios and recordings are read through: lines across
// the pieces it reads, a last line with no line feed, and a line longer than
// its kind allows held no further than one byte past the longest.
#include "host/drive/line_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/drive/recorded_actions.h"
#include "platform/os/input_error.h"

using ::testing::HasSubstr;

namespace {

struct Line {
    std::string text;
    bool ended;
    bool operator==(const Line&) const = default;
};

std::vector<Line> linesOf(LineReader& reader) {
    std::vector<Line> lines;
    std::string_view line;
    bool ended = false;
    while (reader.next(line, ended)) lines.push_back({std::string(line), ended});
    return lines;
}

class FileOfLines : public ::testing::Test {
protected:
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    ~FileOfLines() override { std::filesystem::remove(path_); }
    const std::string path_ =
        (std::filesystem::temp_directory_path() / ("ulvo-lines-" + std::to_string(::getpid()) + ".scenario"))
            .string();
};

TEST_F(FileOfLines, ReadsAsTheWholeTextReads) {
    const std::string across(100 * 1024, 'a');  // past a piece
    const std::string text = "one\n\n" + across + "\ntwo\r\nlast, no line feed";
    write(text);
    LineReader file(path_, file_kinds::scenario);
    LineReader whole(text);
    const std::vector<Line> expected{
        {"one", true}, {"", true}, {across, true}, {"two\r", true}, {"last, no line feed", false}};
    EXPECT_EQ(linesOf(file), expected);
    EXPECT_EQ(linesOf(whole), expected);
}

TEST_F(FileOfLines, ALineLongerThanTheLongestIsHeldOneBytePastIt) {
    write("short\n" + std::string(200 * 1024, 'x') + "\nnever read\n");
    LineReader reader(path_, file_kinds::recording, 70 * 1024);
    const auto lines = linesOf(reader);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Line{"short", true}));
    EXPECT_EQ(lines[1].text.size(), 70u * 1024 + 1);
    EXPECT_FALSE(lines[1].ended);
    // A line of just the longest is whole.
    write(std::string(70 * 1024, 'y') + "\n");
    LineReader exact(path_, file_kinds::recording, 70 * 1024);
    EXPECT_EQ(linesOf(exact), (std::vector<Line>{{std::string(70 * 1024, 'y'), true}}));
}

TEST_F(FileOfLines, ARecordingRefusesALineLongerThanItsLinesMayBe) {
    write("load\n" + std::string(file_kinds::longestRecordingLine + 1, 'x') + "\n");
    try {
        readSteps(
            path_, [](const Step&) {}, [](std::span<const Step>, bool) { return true; });
        ADD_FAILURE() << "an over-long line was read";
    } catch (const InputError& error) {
        EXPECT_EQ(error.where(), path_ + ":2");
        EXPECT_THAT(error.message(), HasSubstr("longer than a recording's lines may be"));
    }
    // Its near miss, a line of the longest, is read (and refused only for what it says).
    write("load\n" + std::string(file_kinds::longestRecordingLine, 'x') + "\n");
    try {
        readSteps(
            path_, [](const Step&) {}, [](std::span<const Step>, bool) { return true; });
        ADD_FAILURE() << "a line of x read as a step";
    } catch (const InputError& error) {
        EXPECT_THAT(error.message(), HasSubstr("unknown step"));
    }
}

TEST_F(FileOfLines, AMissingFileIsAnInputError) {
    EXPECT_THROW(LineReader(path_ + ".none", file_kinds::scenario), InputError);
}

}  // namespace
