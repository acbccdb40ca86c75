/*
 * Tests how projection checkpoints are saved, read and deleted for a session target. A save is
 * held against two cursors: the stored checkpoint's, behind which it is turned down quietly, and
 * the replica's, beyond which it is an error. Size limits are enforced on saving, and a read
 * checks the row again, so a bad row gives an error and not a checkpoint.
 */
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/replica/checkpoint_operations.h"

namespace pelko::storage::testing {
namespace {

class CheckpointTest : public DatabaseTest {
  protected:
    CoreSessionTarget at = target(1, 2, 3);

    void SetUp() override {
        DatabaseTest::SetUp();
        // Brings the replica cursor of `at` to 10. Checkpoints may not pass it, so the cursors
        // used in these tests stay at 10 or below unless a refusal is wanted.
        turn([&](CoreConversationDatabase& d) { commands::recordRetentionGap(d, at, 10); });
    }

    // `fill` sets the bytes of both blobs, so two checkpoints at the same cursor can be told
    // apart.
    CoreProjectionCheckpoint checkpoint(std::uint64_t cursor, std::uint8_t fill = 1) {
        return CoreProjectionCheckpoint{at, cursor, Bytes(8, fill), false, Bytes(3, fill)};
    }
    // False means that a newer checkpoint is already stored; an invalid or oversized one throws
    // instead.
    bool save(const CoreProjectionCheckpoint& c) {
        return turn([&](CoreConversationDatabase& d) {
            return checkpoints::saveProjectionCheckpoint(d, c);
        });
    }
    CoreProjectionCheckpointRead read(const CoreSessionTarget& t) {
        return turn(
            [&](CoreConversationDatabase& d) { return checkpoints::projectionCheckpoint(d, t); });
    }
};

TEST_F(CheckpointTest, OnlyMovesForward) {
    EXPECT_TRUE(save(checkpoint(7, 1)));
    EXPECT_FALSE(save(checkpoint(5, 2)));
    EXPECT_EQ(read(at).checkpoint, checkpoint(7, 1));
    EXPECT_TRUE(save(checkpoint(7, 3))) << "the same cursor replaces the bytes";
    EXPECT_EQ(read(at).checkpoint, checkpoint(7, 3));
}

TEST_F(CheckpointTest, NeverAheadOfTheReplica) {
    // The replica cursor itself is still allowed, so the bound is inclusive: 10 passes and 11 does
    // not.
    EXPECT_TRUE(save(checkpoint(10)));
    expectError<CoreDatabaseError>([&] { save(checkpoint(11)); },
                                   CoreDatabaseErrorCase::invalidValue);
    EXPECT_EQ(read(at).checkpoint->cursor, 10u);
}

TEST_F(CheckpointTest, ReadGivesTheReplicaCursorWithOrWithoutACheckpoint) {
    // A target never seen is not an error: it reads as no checkpoint and replica cursor 0.
    auto none = read(target(9, 9, 9));
    EXPECT_FALSE(none.checkpoint);
    EXPECT_EQ(none.replicaCursor, 0u);
    auto c = checkpoint(4);
    // Set to true so that the comparison below would notice the flag being lost.
    c.omittedHistory = true;
    ASSERT_TRUE(save(c));
    auto back = read(at);
    EXPECT_EQ(back.checkpoint, c);
    EXPECT_EQ(back.replicaCursor, 10u);
    turn([&](CoreConversationDatabase& d) { checkpoints::deleteProjectionCheckpoint(d, at); });
    // Deleting a checkpoint that is already gone is accepted.
    turn([&](CoreConversationDatabase& d) { checkpoints::deleteProjectionCheckpoint(d, at); });
    EXPECT_FALSE(read(at).checkpoint);
}

TEST_F(CheckpointTest, SizeLimitsAtTheirEdges) {
    auto c = checkpoint(3);
    // 262,144 bytes is 256 KiB, the largest terminal accepted; the push_back below makes it one
    // byte too long.
    c.terminal = Bytes(262'144, 7);
    EXPECT_TRUE(save(c));
    EXPECT_EQ(read(at).checkpoint->terminal.size(), 262'144u);
    c.terminal.push_back(7);
    expectError<CoreDatabaseError>([&] { save(c); }, CoreDatabaseErrorCase::storage);
    // Starts again from a small terminal, so the empty checkpoint is the one thing wrong. Its
    // cursor equals the stored one, which would otherwise let it replace the row.
    c = checkpoint(3);
    c.checkpoint.clear();
    expectError<CoreDatabaseError>([&] { save(c); }, CoreDatabaseErrorCase::storage);
    EXPECT_EQ(read(at).checkpoint->terminal.size(), 262'144u) << "the stored one survives";
}

TEST_F(CheckpointTest, CheckpointOfExactlySixtyFourMebibytesIsTheLargestAccepted) {
    auto c = checkpoint(6);
    // 64 * 1024 * 1024 = 67,108,864.
    c.checkpoint = Bytes(67'108'864, 5);
    EXPECT_TRUE(save(c));
    EXPECT_EQ(read(at).checkpoint->checkpoint.size(), 67'108'864u);
    // Cursor 8 is ahead of the stored 6 and within the replica's 10, so size is the only reason
    // left to refuse it.
    auto over = checkpoint(8);
    over.checkpoint = Bytes(67'108'865, 6);
    expectError<CoreDatabaseError>([&] { save(over); }, CoreDatabaseErrorCase::storage);
    auto back = read(at).checkpoint;
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cursor, 6u) << "the refused save changed nothing";
}

TEST_F(CheckpointTest, StoredRowsOutsideTheirBoundsOrShapeAreRefusedOnReading) {
    struct Case {
        const char* name;
        const char* values; // cursor, checkpoint, omitted, terminal
        CoreDatabaseErrorCase expected;
    };
    // Values of the right type but out of bounds give `invalidValue`; a wrong type or a negative
    // number gives `storage`.
    const Case cases[] = {
        {"cursor 0", "0,X'01',0,X''", CoreDatabaseErrorCase::invalidValue},
        {"empty checkpoint", "3,X'',0,X''", CoreDatabaseErrorCase::invalidValue},
        {"oversized terminal", "3,X'01',0,zeroblob(262145)", CoreDatabaseErrorCase::invalidValue},
        {"cursor as text", "'three',X'01',0,X''", CoreDatabaseErrorCase::storage},
        {"negative cursor", "-3,X'01',0,X''", CoreDatabaseErrorCase::storage},
        {"omitted as text", "3,X'01','no',X''", CoreDatabaseErrorCase::storage},
        {"negative omitted", "3,X'01',-1,X''", CoreDatabaseErrorCase::storage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows the table itself would refuse, as a damaged or foreign file may hold them.
        exec("PRAGMA ignore_check_constraints=ON");
        // Replaces the row of the previous case, which is why the count below stays at 1.
        exec(std::string("INSERT OR REPLACE INTO projection_checkpoints(target,cursor,checkpoint,"
                         "omitted,terminal) VALUES(?,") +
                 c.values + ")",
             {rows::blob(at.data())});
        exec("PRAGMA ignore_check_constraints=OFF");
        expectError<CoreDatabaseError>([&] { read(at); }, c.expected);
        // A refused read must not delete or repair the row.
        EXPECT_EQ(count("SELECT COUNT(*) FROM projection_checkpoints"), 1u) << "the row is kept";
    }
}

TEST_F(CheckpointTest, OmittedHistoryReadsTrueOnlyForOne) {
    for (bool omitted : {true, false}) {
        // The cursor rises from 4 to 5, so the second save moves forward and replaces the first.
        auto c = checkpoint(omitted ? 4 : 5);
        c.omittedHistory = omitted;
        ASSERT_TRUE(save(c));
        EXPECT_EQ(count("SELECT omitted FROM projection_checkpoints"), omitted ? 1u : 0u);
        EXPECT_EQ(read(at).checkpoint->omittedHistory, omitted);
    }
}

} // namespace
} // namespace pelko::storage::testing
