// The operating-system layer on POSIX: profile reading, environment, debugger output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/os/ulvo_os.h"
#include "platform/profile_cases.h"
#include "platform/temp_tree.h"

// Checks the operating-system layer from outside: reading a value from an ini file, looking up an
// environment variable and writing debug text. The profile tests run a shared table of cases
// against files in a temporary tree and then try the buffer sizes, null arguments and odd paths
// one by one. The debug tests follow the text to standard error, to a sink function or to a
// descriptor named in ULVO_DEBUG_FD. Sink and variable are state of the whole process, so the
// fixtures reset them after each test. This function lets a failing case print its name.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

namespace {

class ProfileReading : public testing::TestWithParam<ProfileCase> {
protected:
    TempTree tree;
};

TEST_P(ProfileReading, readsAsTheWindowsFunction) {
    ASSERT_TRUE(tree.ready());
    const ProfileCase& c = GetParam();
    // A case without file text keeps this path, which then names a file that was never written.
    std::string path = tree.root() + "/config/dev_001.ini";
    if (c.fileText) path = tree.write("config/dev_001.ini", c.fileText);

    char buffer[profileBufferSize];
    // Filled with a visible character, so that a missing terminator or untouched bytes do not pass
    // for a short result.
    std::memset(buffer, '#', sizeof buffer);
    // The path is given with backslashes, as on Windows, and has to be found on POSIX too.
    const std::size_t copied = ulvo_os::readProfileString(c.section, c.key, c.fallback, buffer, sizeof buffer,
                                                          backslashed(path).c_str());
    EXPECT_STREQ(buffer, c.expected);
    // The returned count leaves out the terminating null.
    EXPECT_EQ(copied, std::strlen(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileReading, testing::ValuesIn(profileCases),
                         [](const testing::TestParamInfo<ProfileCase>& info) {
                             return std::string(info.param.name);
                         });

class ProfileBuffer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.ready());
        path = tree.write("dev.ini", "[Database]\nDatabaseSize_0=12345\n");
    }
    TempTree tree;
    std::string path;
};

TEST_F(ProfileBuffer, smallBufferCutsTheValueAndEndsIt) {
    char buffer[8] = "#######";
    // Size 4 holds three characters and the terminator, so "12345" is cut to "123" and 3 is
    // returned.
    EXPECT_EQ(ulvo_os::readProfileString("Database", "DatabaseSize_0", "0", buffer, 4, path.c_str()), 3u);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(buffer[4], '#') << "nothing written past the given size";
}

TEST_F(ProfileBuffer, bufferOfOneHoldsTheEmptyText) {
    char buffer[2] = {'#', '#'};
    // The single byte goes to the terminator, so the count is 0 although the key has a value.
    EXPECT_EQ(ulvo_os::readProfileString("Database", "DatabaseSize_0", "0", buffer, 1, path.c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
}

TEST_F(ProfileBuffer, noBufferWritesNothing) {
    char buffer[1] = {'#'};
    // With size 0 there is no room even for the terminator, so the buffer stays untouched. The
    // null buffer below gives 0 in spite of its size of 16.
    EXPECT_EQ(ulvo_os::readProfileString("Database", "DatabaseSize_0", "0", buffer, 0, path.c_str()), 0u);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(ulvo_os::readProfileString("Database", "DatabaseSize_0", "0", nullptr, 16, path.c_str()), 0u);
}

TEST_F(ProfileBuffer, nullNamesOrPathGiveTheFallback) {
    char buffer[16];
    // The fallback "none" differs from the stored 12345, so it cannot be mistaken for a value that
    // was read.
    ulvo_os::readProfileString(nullptr, "DatabaseSize_0", "none", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "none");
    ulvo_os::readProfileString("Database", nullptr, "none", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "none");
    ulvo_os::readProfileString("Database", "DatabaseSize_0", "none", buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "none");
}

TEST_F(ProfileBuffer, pathWithSlashesReadsToo) {
    char buffer[16];
    ulvo_os::readProfileString("Database", "DatabaseSize_0", "0", buffer, sizeof buffer, path.c_str());
    EXPECT_STREQ(buffer, "12345");
}

TEST_F(ProfileBuffer, folderInPlaceOfFileGivesTheFallback) {
    char buffer[16];
    // The path exists but is a directory, which has to end in the fallback like a missing file.
    ulvo_os::readProfileString("Database", "DatabaseSize_0", "0", buffer, sizeof buffer, tree.root().c_str());
    EXPECT_STREQ(buffer, "0");
}

TEST(Environment, givesTheValueOrNull) {
    ASSERT_EQ(setenv("ULVO_PLATFORM_TEST_VAR", "C:\\QV", 1), 0);
    ASSERT_NE(ulvo_os::environment("ULVO_PLATFORM_TEST_VAR"), nullptr);
    EXPECT_STREQ(ulvo_os::environment("ULVO_PLATFORM_TEST_VAR"), "C:\\QV");
    unsetenv("ULVO_PLATFORM_TEST_VAR");
    EXPECT_EQ(ulvo_os::environment("ULVO_PLATFORM_TEST_VAR"), nullptr);
    // A null name gives null, the same answer as for a variable that is not set.
    EXPECT_EQ(ulvo_os::environment(nullptr), nullptr);
}

#if !defined(_WIN32)
// On Windows the text goes to the debugger instead; the Windows suite checks it there.
class DebugOutput : public testing::Test {
protected:
    // The sink holds a pointer to a vector local to the test, so it must be gone before later
    // output could reach it, even if the test stopped early.
    void TearDown() override { ulvo_os::setDebugSink(nullptr, nullptr); }

    // A static function, so that it fits a plain function pointer; the vector comes in through the
    // context argument.
    static void collect(const char* text, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    }
};

TEST_F(DebugOutput, writesOneLineToStandardError) {
    testing::internal::CaptureStderr();
    // The prefix is added each time, a newline only where the text does not end in one. Null
    // counts as the empty text and still gives a line.
    ulvo_os::debugOutput("textGet mismatch 3");
    ulvo_os::debugOutput("ends with its own newline\n");
    ulvo_os::debugOutput(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "debug: textGet mismatch 3\ndebug: ends with its own newline\ndebug: \n");
}

TEST_F(DebugOutput, sinkReceivesTheTextInsteadAndCanBeRemoved) {
    std::vector<std::string> seen;
    ulvo_os::setDebugSink(collect, &seen);
    testing::internal::CaptureStderr();
    // The sink gets the text as it came, with no prefix or newline. The percent sign shows that
    // the text is not used as a format.
    ulvo_os::debugOutput("one %3 text");
    ulvo_os::debugOutput(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(seen, (std::vector<std::string>{"one %3 text", ""}));

    // A null function removes the sink even when a context is given with it.
    ulvo_os::setDebugSink(nullptr, &seen);
    testing::internal::CaptureStderr();
    ulvo_os::debugOutput("back");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug: back\n");
    EXPECT_EQ(seen.size(), 2u);
}

// A host that takes the output itself names its descriptor in ULVO_DEBUG_FD.
class HostDebugDescriptor : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(ends_), 0);
        // The test holds the write end open itself, so a blocking read on an empty pipe would wait
        // for ever.
        ASSERT_EQ(fcntl(ends_[0], F_SETFL, O_NONBLOCK), 0);
    }
    void TearDown() override {
        // Unset before the descriptors are closed, so the variable never names a number that is
        // closed or has been given to another file.
        unsetenv("ULVO_DEBUG_FD");
        close(ends_[0]);
        close(ends_[1]);
    }
    // What has reached the pipe so far.
    std::string drained() {
        std::string text;
        char chunk[256];
        // Ends when read returns -1 because the pipe is empty, or 0 at end of file.
        for (ssize_t got; (got = read(ends_[0], chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(got));
        return text;
    }
    int ends_[2] = {-1, -1};
};

TEST_F(HostDebugDescriptor, takesTheLinesInsteadOfStandardError) {
    // The write end's number, in decimal text.
    setenv("ULVO_DEBUG_FD", std::to_string(ends_[1]).c_str(), 1);
    testing::internal::CaptureStderr();
    ulvo_os::debugOutput("textGet mismatch 3");
    ulvo_os::debugOutput("ends with its own newline\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(drained(), "debug: textGet mismatch 3\ndebug: ends with its own newline\n");
}

TEST_F(HostDebugDescriptor, anythingButTheNumberOfAnOpenDescriptorLeavesStandardError) {
    // Far above what the test's captures open, so that none is given it meanwhile.
    const int closed = 1000;
    // Makes sure of the assumption: on a descriptor that is not open, fcntl returns -1.
    ASSERT_EQ(fcntl(closed, F_GETFD), -1);
    const std::string number = std::to_string(ends_[1]);
    // Empty text, a number with something after or before it, one too large for an int, and a
    // well-formed number that is not open. Three of them contain the pipe's real number, so the
    // whole text has to be a number, not just a part of it.
    for (const std::string& value : {std::string(), number + "x", " " + number, "-" + number,
                                     std::string("99999999999"), std::to_string(closed)}) {
        SCOPED_TRACE("ULVO_DEBUG_FD=" + value);
        setenv("ULVO_DEBUG_FD", value.c_str(), 1);
        testing::internal::CaptureStderr();
        ulvo_os::debugOutput("not lost");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "debug: not lost\n");
        // Nothing may have gone to the pipe either, so the line appears once, on standard error.
        EXPECT_EQ(drained(), "");
    }
}
#endif

}  // namespace
