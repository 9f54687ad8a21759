// In a build with AddressSanitizer: a fault the sanitizer finds in the script
// is a violation as any other, and the line validate gives to reproduce it
// reproduces it, at the same place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "run_host.h"

using ::testing::HasSubstr;

namespace {

// The line of `text` that begins with `start`, without it; empty when none does.
std::string lineAfter(const std::string& text, const std::string& start) {
    const auto at = text.find("\n" + start);
    if (at == std::string::npos) return {};
    const auto from = at + 1 + start.size();
    return text.substr(from, text.find('\n', from) - from);
}

TEST(SanitizerFinding, ValidateGivesTheLineThatReproducesIt) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a build without AddressSanitizer finds nothing";
#endif
    const CliRun first =
        ulvoHost(std::string("validate ") + ULVO_FIXTURE_FOLDER + "/libfixture_overflows.so" + " --studio " +
                 ULVO_TEST_STUDIO + " --system " + ULVO_TEST_SYSTEM + " --panels " + ULVO_FIXTURE_PANELS +
                 " --seed 7 --steps 40");
    EXPECT_EQ(first.status, 1) << first.output;
    const std::string finding = lineAfter(first.output, "validate ");
    EXPECT_THAT(finding, HasSubstr("[no-crash] the script crashed: AddressSanitizer: heap-buffer-overflow"));
    const std::string again = lineAfter(first.output, "reproduce with: ulvo-host ");
    ASSERT_FALSE(again.empty()) << first.output;
    const CliRun second = ulvoHost(again);
    EXPECT_EQ(second.status, 1) << second.output;
    // The same finding at the same place; only the addresses may differ.
    const auto place = [](const std::string& line) { return line.substr(line.rfind(" during ")); };
    EXPECT_EQ(place(lineAfter(second.output, "validate ")), place(finding));
}

}  // namespace
