/*
 * Stores decisions with plain SQL and reads them back in pages, checking their order, the bounds
 * and how each row is joined with its pending command. The fixture holds the database file and a
 * map of commands: store fills the first, sent the second, and page gives the reader a lookup into
 * the map. As the two are filled separately, a test can make a row and its command disagree.
 */
#include "core-storage/decisions/reviewed_decisions.h"
#include "core-storage/decisions/testing/decision_samples.h"
#include "core-storage/schema/testing/client_database_file.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/base/testing/error_case.h"

#include <gtest/gtest.h>
#include <map>

namespace pelko::storage {
namespace {

using test_support::errorCaseOf;
using testing::ClientDatabaseFile;
using testing::sampleApproval;
using testing::targetFilled;

class ReviewedDecisionPageTest : public ::testing::Test {
  protected:
    CoreSessionTarget at = targetFilled(1, 2, 3);

    // The digest is written by a second statement and only when given, so a row stored without one
    // keeps the column's default.
    void store(const CoreReviewedDecision& d, std::optional<Bytes> digest = std::nullopt) {
        file.execute(
            "INSERT INTO reviewed_decisions(command,target,request,record) VALUES(?,?,?,?)",
            {CoreSQLiteValue::text(d.id.string()), CoreSQLiteValue::bytes(d.target.data()),
             CoreSQLiteValue::text(d.requestID), CoreSQLiteValue::bytes(d.encode())});
        if (digest) {
            file.execute("UPDATE reviewed_decisions SET digest=? WHERE command=?",
                         {CoreSQLiteValue::bytes(*digest), CoreSQLiteValue::text(d.id.string())});
        }
    }

    // The command a decision was sent as, with the receipt the lookup hands back.
    CorePendingCommand sent(const CoreReviewedDecision& d) {
        CorePendingCommand c = testing::decisionCommand(d);
        commands[d.id.string()] = c;
        return c;
    }

    CoreDecisionPage page(std::optional<std::uint64_t> before, std::optional<std::uint64_t> after,
                          std::optional<CoreSessionTarget> of = std::nullopt) {
        return decision_storage::reviewedDecisionPage(
            file.database(), of.value_or(at), before, after, [&](ByteView key) {
                // The key holds the bytes of the decision's id as text, the same form the map
                // uses. An unknown id gives nullopt, which the page shows as a record without a
                // receipt.
                auto found = commands.find(toString(key));
                return found == commands.end() ? std::nullopt
                                               : std::optional<CorePendingCommand>(found->second);
            });
    }

    ClientDatabaseFile file;
    std::map<std::string, CorePendingCommand> commands;
};

TEST_F(ReviewedDecisionPageTest, PagesNewestFirstWithReceiptsAndTellWhatLiesBeyond) {
    std::vector<CoreReviewedDecision> stored;
    for (int i = 0; i < 3; ++i) {
        stored.push_back(sampleApproval(at));
        // Only the oldest row has a digest, and it equals the one decisionCommand sets, 32 bytes
        // of 0xAB, so row and command agree.
        store(stored.back(), i == 0 ? std::optional<Bytes>(Bytes(32, 0xAB)) : std::nullopt);
    }
    store(sampleApproval(targetFilled(1, 2, 4))); // another session's decision is never listed
    // Has to come before the first read, since a row with a digest but no command makes the page
    // fail.
    const auto receipt = sent(stored[0]);

    const auto newest = page(std::nullopt, std::nullopt);
    ASSERT_EQ(newest.records.size(), 3u);
    EXPECT_EQ(newest.records[0].review, stored[2]);
    EXPECT_EQ(newest.records[2].receipt, receipt);
    EXPECT_FALSE(newest.records[0].receipt);
    EXPECT_FALSE(newest.hasOlder);
    EXPECT_FALSE(newest.hasNewer);

    // The bound itself is left out: before the order of row 2 come rows 1 and 0, and hasNewer
    // stands for row 2.
    const auto older = page(newest.records[0].order, std::nullopt);
    ASSERT_EQ(older.records.size(), 2u);
    EXPECT_TRUE(older.hasNewer);
    EXPECT_FALSE(older.hasOlder);
    const auto newer = page(std::nullopt, newest.records[2].order);
    ASSERT_EQ(newer.records.size(), 2u);
    EXPECT_EQ(newer.records[0].review, stored[2]) << "newest first after an ascending read";
    EXPECT_TRUE(newer.hasOlder);
    EXPECT_TRUE(page(std::nullopt, newest.records[0].order).records.empty());
}

TEST_F(ReviewedDecisionPageTest, BoundsTogetherOrPastTheSignedRangeAreRefused) {
    // 2^63 is one more than the largest signed 64-bit integer, the widest that SQLite stores.
    const std::uint64_t pastSigned = std::uint64_t{1} << 63;
    const struct {
        std::optional<std::uint64_t> before;
        std::optional<std::uint64_t> after;
    } cases[] = {{1, 2}, {pastSigned, std::nullopt}, {std::nullopt, pastSigned}};
    for (const auto& c : cases) {
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { page(c.before, c.after); }),
                  CoreDatabaseErrorCase::invalidValue);
    }
    // The largest bound allowed; the page is empty because this test stores nothing.
    EXPECT_TRUE(page(pastSigned - 1, std::nullopt).records.empty());
}

TEST_F(ReviewedDecisionPageTest, RowsThatDisagreeWithTheirCommandAreStorageFailures) {
    const struct {
        const char* label;
        bool digestStored;
        bool commandKnown;
        std::string operation;
    } cases[] = {
        {"digest without a command", true, false, ""},
        {"command of another operation", false, true, "session.deny"},
        {"command with another digest", true, true, ""},
    };
    // Each case gets a session of its own, 10, 11 and 12, so that a bad row from an earlier case
    // cannot make a later page fail.
    std::uint8_t session = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto of = targetFilled(1, session++, 3);
        const auto d = sampleApproval(of);
        // 0x01 differs from the 0xAB of the command, which is the mismatch in the third case. The
        // second case stores no digest, so only its operation is wrong.
        store(d, c.digestStored ? std::optional<Bytes>(Bytes(32, 0x01)) : std::nullopt);
        if (c.commandKnown) {
            auto command = sent(d);
            if (!c.operation.empty())
                command.operation = c.operation;
            commands[d.id.string()] = command;
        }
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { page(std::nullopt, std::nullopt, of); }),
                  CoreDatabaseErrorCase::storage);
    }
}

} // namespace
} // namespace pelko::storage
