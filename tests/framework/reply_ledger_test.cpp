// The reply ledger: what a pointer handed back is to it, in each of its two
// ways (freeing replies once back, or keeping them), and what an operation's
// end settles.
#include "framework/reply_ledger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Back = ReplyLedger::Back;

namespace {

std::vector<std::string> settled(ReplyLedger& ledger, int* nulls = nullptr) {
    std::vector<std::string> commands;
    const int owed = ledger.settle([&](const std::string& command) { commands.push_back(command); });
    if (nulls) *nulls = owed;
    return commands;
}

}  // namespace

TEST(ReplyLedger, HandsOutACopyThatIsOutUntilItComesBackOnce) {
    for (const bool keep : {false, true}) {
        ReplyLedger ledger(keep);
        const std::string text = "Camera 5";
        char* reply = ledger.handOut(text, "RN 12 0 5");
        EXPECT_STREQ(reply, "Camera 5");
        EXPECT_NE(static_cast<const void*>(reply), static_cast<const void*>(text.c_str()));
        EXPECT_EQ(ledger.out(), 1u);
        EXPECT_FALSE(ledger.settled());
        EXPECT_EQ(ledger.handBack(reply), Back::taken);
        EXPECT_EQ(ledger.out(), 0u);
        EXPECT_TRUE(ledger.settled());
        // The same pointer again: a keeping ledger knows it was back; a
        // freeing one has forgotten it.
        EXPECT_EQ(ledger.handBack(reply), keep ? Back::again : Back::never);
    }
}

TEST(ReplyLedger, APointerItNeverHandedOutIsNeverAReply) {
    ReplyLedger ledger(true);
    char* reply = ledger.handOut("11", "SD 'CTA ULVO Packager'");
    char elsewhere[] = "11";
    EXPECT_EQ(ledger.handBack(elsewhere), Back::never);
    EXPECT_EQ(ledger.handBack(reply + 1), Back::never);  // inside a reply is not the reply
    EXPECT_EQ(ledger.out(), 1u);
    EXPECT_EQ(ledger.commandOf(reply), "SD 'CTA ULVO Packager'");
    EXPECT_EQ(ledger.commandOf(elsewhere), "");
}

TEST(ReplyLedger, AKeepingLedgerOverwritesAReplyOnceBack) {
    ReplyLedger ledger(true);
    char* reply = ledger.handOut("Monitor 7");
    ASSERT_EQ(ledger.handBack(reply), Back::taken);
    EXPECT_STREQ(reply, "#########");
}

TEST(ReplyLedger, AnOperationsEndTellsEachReplyStillOutAndForgivesItThen) {
    for (const bool keep : {false, true}) {
        ReplyLedger ledger(keep);
        char* back = ledger.handOut("a", "RN 1 0 1");
        char* held = ledger.handOut("b", "TG 3 Take text");
        ASSERT_EQ(ledger.handBack(back), Back::taken);
        EXPECT_THAT(settled(ledger), ElementsAre("TG 3 Take text"));
        EXPECT_TRUE(ledger.settled());
        // Told once: the next end owes nothing.
        EXPECT_THAT(settled(ledger), IsEmpty());
        // Handed back after its operation: late to a keeping ledger, and
        // then back like any other.
        EXPECT_EQ(ledger.handBack(held), keep ? Back::late : Back::never);
        if (keep) {
            EXPECT_EQ(ledger.handBack(held), Back::again);
        }
    }
}

TEST(ReplyLedger, CountsTheNullsOwedBack) {
    ReplyLedger ledger;
    ledger.oweNull();
    ledger.oweNull();
    EXPECT_EQ(ledger.nullsOwed(), 2);
    EXPECT_FALSE(ledger.settled());
    EXPECT_EQ(ledger.handBack(nullptr), Back::taken);
    EXPECT_EQ(ledger.nullsOwed(), 1);
    int nulls = 0;
    EXPECT_THAT(settled(ledger, &nulls), IsEmpty());
    EXPECT_EQ(nulls, 1);
    EXPECT_TRUE(ledger.settled());
    // A null handed back with none owed is no fault, and owes nothing later.
    EXPECT_EQ(ledger.handBack(nullptr), Back::taken);
    EXPECT_EQ(ledger.nullsOwed(), 0);
}
