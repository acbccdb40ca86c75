/*
 * Runs the command, host binding, saved session and retention gap operations against a test
 * database. Every case works inside turn, which passes a CoreConversationDatabase to a callback,
 * and then checks the outcome by reading back through the operations or by counting rows in SQL. A
 * command is normally reserved first and then saved with a later lifecycle; an advisory save can
 * also insert one that was never reserved. Some cases damage rows with raw SQL and expect a typed
 * error when the operations meet them.
 */
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/replica/replica_operations.h"
#include "core/errors/sync_error.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"

#include <boost/json/object.hpp>

namespace pelko::storage::testing {
namespace {

class MetadataTest : public DatabaseTest {
  protected:
    CoreIdentity host = identity(1);
    // The first number picks the host, so this target belongs to identity(1), while target(9, 2,
    // 3) counts as another host's.
    CoreSessionTarget at = target(1, 2, 3);

    // Looks the command up by the bytes of its id string, inside a read scope. The result is empty
    // when no row has that id, and a damaged row throws instead.
    std::optional<CorePendingCommand> stored(const CorePendingCommand& c) {
        return turn([&](CoreConversationDatabase& d) {
            return d.readInScope(
                [&] { return commands::pendingCommand(d, asBytes(c.id.string())); });
        });
    }
    // False means the id is already reserved. A command that breaks a rule throws, so false and a
    // refusal stay distinct.
    bool reserve(const CorePendingCommand& c) {
        return turn([&](CoreConversationDatabase& d) { return commands::reserveCommand(d, c); });
    }
    void save(const CorePendingCommand& c, bool advisory) {
        turn([&](CoreConversationDatabase& d) { commands::saveCommand(d, c, advisory); });
    }
    // Reads the receipt row with plain SQL, independently of the record. A missing row comes back
    // as 99, which fails a comparison with the expected state instead of throwing on an empty
    // optional.
    std::uint64_t indexedState(const CorePendingCommand& c) {
        return turn([&](CoreConversationDatabase& d) {
            return rows::optionalU64(d.database(),
                                     "SELECT state FROM receipt_index WHERE command=?",
                                     {rows::blob(c.id.string())})
                .value_or(99);
        });
    }
};

TEST_F(MetadataTest, ReservingTwiceKeepsTheFirstRecord) {
    auto first = command(host, at, "session.message");
    EXPECT_TRUE(reserve(first));
    auto second = first;
    // The copy keeps the id of the first command, so this is the same reservation with different
    // content. It returns false rather than throwing, and both the record and the receipt state
    // stay as the first call left them.
    second.operation = "session.input";
    EXPECT_FALSE(reserve(second));
    EXPECT_EQ(stored(first), first);
    EXPECT_EQ(indexedState(first), 5u);
}

TEST_F(MetadataTest, ReservationNeedsAnUncertainUnwrittenLifecycle) {
    auto c = command(host, at, "session.message");
    // Nothing is written yet, 0 of 10, so the pending state alone causes the refusal.
    c.lifecycle = CoreCommand(CoreCommand::State::pending, 0, 10);
    expectError<CoreDatabaseError>([&] { reserve(c); }, CoreDatabaseErrorCase::incompatible);
    EXPECT_FALSE(stored(c).has_value());
}

// The host of a command must match the host inside its target. The refusal leaves neither a
// command nor a receipt row, so the two tables stay in step.
TEST_F(MetadataTest, CommandWhoseTargetBelongsToAnotherHostIsRefused) {
    auto c = command(host, target(9, 2, 3), "session.message");
    expectError<CoreDatabaseError>([&] { reserve(c); }, CoreDatabaseErrorCase::identityMismatch);
    EXPECT_EQ(count("SELECT COUNT(*) FROM client_commands"), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_index"), 0u);
}

TEST_F(MetadataTest, EveryLaterStateIsSavedWithItsReceipt) {
    auto c = command(host, at, "session.message", 10);
    ASSERT_TRUE(reserve(c));
    struct Step {
        CoreCommand::State state;
        std::uint64_t written;
        bool advisory;
    };
    // Written goes 0, 4, 10 against a total of 10. The third step repeats the lifecycle of the
    // second, which shows that saving an unchanged record is accepted, here with the advisory flag
    // switched on.
    for (auto step : {Step{CoreCommand::State::uncertain, 4, true},
                      Step{CoreCommand::State::dispatched, 10, false},
                      Step{CoreCommand::State::dispatched, 10, true}}) {
        c.lifecycle = CoreCommand(step.state, step.written, 10);
        save(c, step.advisory);
        EXPECT_EQ(stored(c), c);
        EXPECT_EQ(indexedState(c), static_cast<std::uint64_t>(step.state));
    }
}

// After reservation the digest, operation, total and an existing target are fixed. Each case
// changes one aspect of the reserved record and must fail with or without the advisory flag.
TEST_F(MetadataTest, SavesThatBreakTheRecordAreRefusedAndChangeNothing) {
    auto c = command(host, at, "session.message", 10);
    ASSERT_TRUE(reserve(c));
    struct Case {
        const char* name;
        std::function<void(CorePendingCommand&)> change;
        // Selects the expected exception: CoreSyncError for the dispatched lifecycle with only 9
        // of 10 written, CoreDatabaseError with incompatible for the others.
        bool syncError;
    };
    std::vector<Case> cases{
        {"other digest", [](auto& n) { n.digest = Bytes(32, 1); }, false},
        {"other operation", [](auto& n) { n.operation = "session.input"; }, false},
        {"other total", [](auto& n) { n.lifecycle.total = 11; }, false},
        {"target dropped", [](auto& n) { n.target.reset(); }, false},
        {"other target", [&](auto& n) { n.target = target(1, 9, 3); }, false},
        {"reported pending", [](auto& n) { n.lifecycle.state = CoreCommand::State::pending; },
         false},
        {"written backwards",
         [](auto& n) { n.lifecycle = CoreCommand(CoreCommand::State::dispatched, 9, 10); }, true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Starting from a fresh copy keeps one case's change from leaking into the next.
        auto next = c;
        item.change(next);
        for (bool advisory : {false, true}) {
            if (item.syncError) {
                EXPECT_THROW(save(next, advisory), CoreSyncError);
            } else {
                expectError<CoreDatabaseError>([&] { save(next, advisory); },
                                               CoreDatabaseErrorCase::incompatible);
            }
            // No case touches the id, so looking up c finds the same row the refused save aimed
            // at.
            EXPECT_EQ(stored(c), c);
        }
    }
}

TEST_F(MetadataTest, AdvisorySaveOfAnUnknownCommandInsertsItThroughTheFullAttempt) {
    auto c = command(host, std::nullopt, "device.approve");
    save(c, true);
    EXPECT_EQ(stored(c), c);
    // A stored command without a target may gain one.
    c.target = at;
    // The total must still be 10, as in the inserted record, because a save that changes the total
    // is refused.
    c.lifecycle = CoreCommand(CoreCommand::State::dispatched, 10, 10);
    save(c, true);
    EXPECT_EQ(stored(c), c);
}

// The host is kept both in its own column and inside the JSON record. Changing only the column
// makes the two disagree, and the read reports that instead of trusting either.
TEST_F(MetadataTest, StoredRowsThatDisagreeWithTheirRecordAreIdentityMismatches) {
    auto c = command(host, at, "session.message");
    ASSERT_TRUE(reserve(c));
    exec("UPDATE client_commands SET host=? WHERE id=?",
         {rows::blob(identity(7).data()), rows::blob(c.id.string())});
    expectError<CoreDatabaseError>([&] { stored(c); }, CoreDatabaseErrorCase::identityMismatch);
}

TEST_F(MetadataTest, StoredRecordsWithWrongLengthIdentitiesAreRefusedAndKept) {
    auto c = command(host, at, "session.message");
    // Both records are valid JSON with a single identity of the wrong size: a host of 15 bytes
    // here and a session of 17 below, on either side of the required 16.
    boost::json::object shortHost = c.toJSON().as_object();
    shortHost["host"] = json::fromBytes(Bytes(15, 1));
    boost::json::object longTarget = c.toJSON().as_object();
    longTarget["target"].as_object()["session"] = json::fromBytes(Bytes(17, 2));
    for (const auto& record : {shortHost, longTarget}) {
        // Clearing the table keeps one row per round, which the count of 1 at the end relies on.
        exec("DELETE FROM client_commands");
        exec("INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
             {rows::blob(c.id.string()), rows::blob(host.data()),
              rows::blob(json::writeBytes(record))});
        expectError<CoreSyncError>([&] { stored(c); }, CoreSyncErrorCase::invalidTarget);
        // One unreadable row fails the whole listing for its host; it is not skipped.
        expectError<CoreSyncError>(
            [&] {
                turn([&](CoreConversationDatabase& d) {
                    return commands::pendingCommands(d, host);
                });
            },
            CoreSyncErrorCase::invalidTarget);
        // A save over the unreadable row is refused the same way and leaves it as it was.
        expectError<CoreSyncError>([&] { save(c, false); }, CoreSyncErrorCase::invalidTarget);
        EXPECT_EQ(count("SELECT COUNT(*) FROM client_commands"), 1u);
    }
}

TEST_F(MetadataTest, CommandsAreListedPerHostInReservationOrder) {
    auto a = command(host, at, "session.message");
    auto b = command(identity(2), std::nullopt, "device.approve");
    auto c = command(host, std::nullopt, "host.rename");
    for (const auto& each : {a, b, c}) {
        ASSERT_TRUE(reserve(each));
    }
    // The listing leaves out b, which belongs to identity(2), and keeps a ahead of c. Passing no
    // host, as below, lists all three.
    auto mine =
        turn([&](CoreConversationDatabase& d) { return commands::pendingCommands(d, host); });
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0], a);
    EXPECT_EQ(mine[1], c);
    EXPECT_EQ(turn([](CoreConversationDatabase& d) {
                  return commands::pendingCommands(d, std::nullopt);
              }).size(),
              3u);
}

// Binding an endpoint again to the same host changes nothing. A different host is refused unless
// the last argument is true, which replaces the binding. An unknown endpoint reads as empty.
TEST_F(MetadataTest, HostBindings) {
    turn([&](CoreConversationDatabase& d) {
        commands::bindHost(d, host, "relay:a", false);
        EXPECT_EQ(commands::hostBinding(d, "relay:a"), host);
        commands::bindHost(d, host, "relay:a", false);
        expectError<CoreDatabaseError>(
            [&] { commands::bindHost(d, identity(2), "relay:a", false); },
            CoreDatabaseErrorCase::identityMismatch);
        commands::bindHost(d, identity(2), "relay:a", true);
        EXPECT_EQ(commands::hostBinding(d, "relay:a"), identity(2));
        EXPECT_EQ(commands::hostBinding(d, "relay:b"), std::nullopt);
    });
}

TEST_F(MetadataTest, StoredHostBindingOfTheWrongLengthIsTheIdentityErrorAndIsKept) {
    for (const char* stored : {"X'0102'", "zeroblob(17)"}) {
        SCOPED_TRACE(stored);
        // SQLite would otherwise reject the row through the table's CHECK constraint, so the check
        // is off just for this insert.
        exec("PRAGMA ignore_check_constraints=ON");
        exec(std::string("INSERT OR REPLACE INTO host_bindings(endpoint,host) VALUES(?,") + stored +
                 ")",
             {rows::blob(std::string_view("e"))});
        exec("PRAGMA ignore_check_constraints=OFF");
        turn([&](CoreConversationDatabase& d) {
            expectError<CoreSyncError>([&] { commands::hostBinding(d, "e"); },
                                       CoreSyncErrorCase::invalidTarget);
            // Even a replacing bind reads the old value first, so it fails on the damaged row
            // instead of overwriting it.
            expectError<CoreSyncError>([&] { commands::bindHost(d, host, "e", true); },
                                       CoreSyncErrorCase::invalidTarget);
        });
        EXPECT_EQ(count("SELECT COUNT(*) FROM host_bindings WHERE length(host)<>16"), 1u);
    }
}

TEST_F(MetadataTest, SavedSessionsAreWrittenOnlyWhenTheyChange) {
    turn([&](CoreConversationDatabase& d) {
        commands::saveSession(d, toBytes("{\"a\":1}"), at);
        commands::saveSession(d, toBytes("{\"a\":1}"), at);
        commands::saveSession(d, toBytes("{\"b\":2}"), target(1, 5, 5));
        // This replaces the record for the same target, so two remain. It stays in front of the
        // other session although it was written last.
        commands::saveSession(d, toBytes("{\"a\":3}"), at);
        auto records = commands::savedSessions(d);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(toString(records[0]), "{\"a\":3}");
        EXPECT_EQ(toString(records[1]), "{\"b\":2}");
    });
}

TEST_F(MetadataTest, RetentionGapsMoveTheCursorOnlyForward) {
    turn([&](CoreConversationDatabase& d) {
        commands::recordRetentionGap(d, at, 5);
        commands::recordRetentionGap(d, at, 5);
        commands::recordRetentionGap(d, at, 9);
        // The cursor stands at 9 by now, so a gap up to 4 would move it back. Repeating 5 earlier
        // was fine, but that added no row, which is why two gaps are counted below.
        expectError<CoreDatabaseError>([&] { commands::recordRetentionGap(d, at, 4); },
                                       CoreDatabaseErrorCase::invalidValue);
        EXPECT_EQ(replica::readCursor(d, at), std::optional<std::uint64_t>(9));
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM replica_retention_gaps"), 2u);
    EXPECT_EQ(count("SELECT MIN(after_cursor) FROM replica_retention_gaps"), 0u);
}

} // namespace
} // namespace pelko::storage::testing
