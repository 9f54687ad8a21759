// The parent's commands: what the script offers, its parameter and its
// instance text, and the exact replies.
#include <optional>
#include <string>
#include <vector>

#include "kavrin_fixture.h"

using ::testing::IsEmpty;
using ::testing::Optional;

namespace {

// The tests send one message at a time and check the reply, which is empty when the script gives
// none, and the two texts it stores.
class ParentTest : public KavrinTest {
protected:
    ParentTest() { throughLibrary = true; }
};

struct ReplyCase {
    // A plain pointer rather than a std::string, so that the table can hold a null message as
    // well.
    const char* message;
    std::optional<std::string> reply;  // nullopt: no reply at all
};

class ParentReplyTest : public ParentTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ParentReplyTest, RepliesRightAfterStartUp) {
    EXPECT_EQ(script->parent(GetParam().message), GetParam().reply);
    // Parent messages are answered through the return value alone; no command goes to the host.
    EXPECT_THAT(take(), IsEmpty());
}

// Each case starts with a fresh fixture, so the parameter is still empty and its report ends at
// the equals sign. Words are matched by case: "Return=all" gets no reply.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParentReplyTest,
    ::testing::Values(ReplyCase{"return=all", "myParam="}, ReplyCase{"return=myParam", "myParam="},
                      ReplyCase{"_events", "notify=*"}, ReplyCase{"_events=x", "notify=*"},
                      ReplyCase{"_commands", "myParam=[value]"},
                      // The instance text is never reported.
                      ReplyCase{"return=instance", std::nullopt}, ReplyCase{"return", std::nullopt},
                      ReplyCase{"return=", std::nullopt}, ReplyCase{"Return=all", std::nullopt},
                      ReplyCase{"instance=A2", std::nullopt}, ReplyCase{"myParam=abc", std::nullopt},
                      ReplyCase{"notify=1", std::nullopt}, ReplyCase{"", std::nullopt},
                      ReplyCase{nullptr, std::nullopt}));

TEST_F(ParentTest, ParameterIsStoredAndReadBack) {
    // Storing a value gives no reply; it has to be asked for.
    EXPECT_EQ(script->parent("myParam=abc"), std::nullopt);
    EXPECT_THAT(script->parent("return=myParam"), Optional(std::string("myParam=abc")));
    EXPECT_THAT(script->parent("return=all"), Optional(std::string("myParam=abc")));
    EXPECT_EQ(kavrin().myParam, "abc");
}

// A reply holding "%2" is given back as stored: the markers are filled once.
TEST_F(ParentTest, MarkersInTheValueAreNotFilledAgain) {
    script->parent("myParam=%1%2");
    EXPECT_THAT(script->parent("return=myParam"), Optional(std::string("myParam=%1%2")));
    EXPECT_THAT(script->parent("return=all"), Optional(std::string("myParam=%1%2")));
}

TEST_F(ParentTest, CommandWordEndsAtTheFirstDot) {
    // The word is cut at the dot, but the value still starts after the equals sign, so this stores
    // "5".
    script->parent("myParam.x=5");
    EXPECT_EQ(kavrin().myParam, "5");
    // Only the first equals sign separates word and value; the later one belongs to the value,
    // giving "a=b".
    script->parent("myParam=a=b");
    EXPECT_EQ(kavrin().myParam, "a=b");
}

TEST_F(ParentTest, ParameterWithoutValueIsCleared) {
    script->parent("myParam=abc");
    // Without an equals sign the value is empty, and storing it replaces "abc".
    script->parent("myParam");
    EXPECT_EQ(kavrin().myParam, "");
    EXPECT_THAT(script->parent("return=all"), Optional(std::string("myParam=")));
}

TEST_F(ParentTest, InstanceIsStoredAndNeverChangesTheParameter) {
    EXPECT_EQ(script->parent("instance=A2"), std::nullopt);
    EXPECT_EQ(kavrin().instance, "A2");
    // Sending the same instance twice must leave it as it is, while a different one replaces it.
    EXPECT_EQ(script->parent("instance=A2"), std::nullopt);
    EXPECT_EQ(kavrin().instance, "A2");
    EXPECT_EQ(kavrin().myParam, "");
    script->parent("instance=B");
    EXPECT_EQ(kavrin().instance, "B");
}

TEST_F(ParentTest, UnknownCommandsChangeNothing) {
    // Both texts are set first, so that a stray write by any message below would show.
    script->parent("myParam=abc");
    script->parent("instance=A2");
    // These come close to real commands: another case, an unknown name to return, an unknown word,
    // and two messages whose word is empty because they start with "=" or ".".
    for (const char* message : {"myparam=x", "return=x", "params=y", "=z", ".myParam=q"})
        script->parent(message);
    EXPECT_EQ(kavrin().myParam, "abc");
    EXPECT_EQ(kavrin().instance, "A2");
}

}  // namespace
