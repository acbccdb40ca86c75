/*
 * Pins down the transaction rules of the conversation database: writes, certified reads and
 * advisory writes, how each ends, and what state it leaves on the connection. The bodies insert a
 * row into host_bindings, or reserve a command, and the row count afterwards tells whether the
 * work was kept. Three things are checked again and again once a transaction is over: no metadata
 * scope remains, SQLite is back in autocommit, and synchronisation is full. Failures are provoked
 * by throwing bodies, raw SQL, a replaced file-identity reader or a closed connection. The last
 * test covers opening files that cannot be used.
 */
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/privacy/core_privacy_error.h"
#include "core/errors/sync_error.h"
#include "core/platform/logger.h"

#include <functional>
#include <sqlite3.h>

namespace pelko::storage::testing {
namespace {

using TransactionTest = DatabaseTest;

TEST_F(TransactionTest, WritesNeverNestAndLeaveTheOuterTransactionOpen) {
    turn([](CoreConversationDatabase& d) {
        d.writeTransaction([&] {
            rows::execute(d.database(), "INSERT INTO host_bindings(endpoint,host) VALUES(?,?)",
                          {rows::blob(std::string_view("a")), rows::blob(identity(1).data())});
            // The inner call is refused without harming the outer transaction: the scope is still
            // "writing" on the next line, and the row inserted above is committed in the end.
            expectError<CoreDatabaseError>([&] { d.writeTransaction([] {}); },
                                           CoreDatabaseErrorCase::storage);
            EXPECT_EQ(d.metadataScope(), CoreMetadataScope::writing);
            // A scoped read inside sees the uncommitted row.
            EXPECT_TRUE(commands::hostBinding(d, "a").has_value());
        });
        EXPECT_EQ(d.metadataScope(), std::nullopt);
        // A read scope refuses a write just as a write scope does, so code running inside a read
        // cannot turn it into a write.
        d.readInScope([&] {
            expectError<CoreDatabaseError>([&] { d.writeTransaction([] {}); },
                                           CoreDatabaseErrorCase::storage);
        });
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM host_bindings"), 1u);
}

TEST_F(TransactionTest, FailingBodyRollsBackAndPassesItsErrorOn) {
    // An empty local type with no base class. It can be caught by its own type alone, so the test
    // fails if the transaction wraps or replaces the body's error.
    struct BodyFailure {};
    turn([](CoreConversationDatabase& d) {
        EXPECT_THROW(d.writeTransaction([&] {
            rows::execute(d.database(), "INSERT INTO host_bindings(endpoint,host) VALUES(?,?)",
                          {rows::blob(std::string_view("a")), rows::blob(identity(1).data())});
            throw BodyFailure{};
        }),
                     BodyFailure);
        EXPECT_EQ(d.metadataScope(), std::nullopt);
        // Autocommit is off while a transaction is open, so this shows that the rollback really
        // reached SQLite.
        EXPECT_TRUE(d.database().autocommit());
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM host_bindings"), 0u);
}

// A reservation whose commit fails after SQLite committed is reported as uncertain, never as
// "Nothing was changed.": a retry finds the command stored.
TEST_F(TransactionTest, CommitFailingAfterSQLiteCommittedIsUncertain) {
    auto sink = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink scoped(sink);
    const CorePendingCommand c = command(identity(1), std::nullopt, "host.status");
    turn([&](CoreConversationDatabase& d) {
        // The reader is called more than once during a reservation. The first look gets the real
        // identity; the second, which comes after SQLite's commit, throws.
        int looks = 0;
        d.database().setLogIdentityReaderForTesting([&](const std::string& path) {
            if (++looks == 2)
                throw std::system_error(EIO, std::generic_category());
            return coreFileIdentity(path);
        });
        expectError<CoreSyncError>([&] { commands::reserveCommand(d, c); },
                                   CoreSyncErrorCase::storageUncertain);
        // Puts the normal reader back before the second reservation. The replacement also refers
        // to the local counter, so it must not outlive this turn.
        d.database().setLogIdentityReaderForTesting({});
        EXPECT_TRUE(d.database().autocommit());
        // False means the command was already there. This is how a caller resolves the uncertain
        // outcome: it reserves the same command again and sees which case it was.
        EXPECT_FALSE(commands::reserveCommand(d, c)); // already stored
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM client_commands"), 1u);
    bool logged = false;
    for (const auto& record : sink->records())
        logged =
            logged || record.message == "Finish core store commit failed: system I/O error (5)";
    EXPECT_TRUE(logged);
}

TEST_F(TransactionTest, FailedRollbackIsLoggedAndTheBodysErrorWins) {
    struct BodyFailure {};
    auto sink = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink scoped(sink);
    turn([](CoreConversationDatabase& d) {
        EXPECT_THROW(d.writeTransaction([&] {
            // The body ends the transaction itself, so the rollback after it fails.
            rows::execute(d.database(), "ROLLBACK");
            throw BodyFailure{};
        }),
                     BodyFailure);
        // The scope is cleared even though the rollback failed. If it stayed set, later
        // transactions on this connection would be refused as nested.
        EXPECT_EQ(d.metadataScope(), std::nullopt);
    });
    auto records = sink->records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().message.rfind("Roll back core metadata failed: ", 0), 0u)
        << records.back().message;
}

TEST_F(TransactionTest, CertifiedReadThatWritesIsRefusedAndRolledBack) {
    turn([](CoreConversationDatabase& d) {
        expectError<CoreDatabaseError>(
            [&] {
                // SQLite itself accepts the insert here. The refusal comes from the read scope,
                // which then undoes the row, as the count of 0 below shows.
                d.readInScope([&] {
                    rows::execute(
                        d.database(), "INSERT INTO host_bindings(endpoint,host) VALUES(?,?)",
                        {rows::blob(std::string_view("a")), rows::blob(identity(1).data())});
                });
            },
            CoreDatabaseErrorCase::storage);
        EXPECT_EQ(d.metadataScope(), std::nullopt);
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM host_bindings"), 0u);
}

TEST_F(TransactionTest, SecondCertifiedReadReusesTheCertificationAndAdvisoryCommitClearsIt) {
    turn([](CoreConversationDatabase& d) {
        d.readInScope([] {});
        ASSERT_TRUE(d.database().certifiedRevision().has_value());
        // Taken after the first read, which had to certify the revision. An equal count after the
        // second read shows that it caused no further file sync.
        std::uint64_t syncs = d.database().fileSyncCount();
        d.readInScope([] {});
        EXPECT_EQ(d.database().fileSyncCount(), syncs) << "no barrier for an unchanged revision";

        // An advisory write commits without the full guarantee of durability, so the revision
        // certified earlier no longer counts. The next read has to certify again before it can
        // rely on the data.
        d.advisoryWriteTransaction([&] {
            rows::execute(d.database(), "INSERT INTO host_bindings(endpoint,host) VALUES(?,?)",
                          {rows::blob(std::string_view("a")), rows::blob(identity(1).data())});
        });
        EXPECT_FALSE(d.database().certifiedRevision().has_value());
        EXPECT_TRUE(d.database().durableConfiguration()) << "full synchronisation restored";
        d.readInScope([] {});
        EXPECT_TRUE(d.database().certifiedRevision().has_value());
    });
}

TEST_F(TransactionTest, AdvisoryWriteRestoresFullSynchronisationHoweverItEnds) {
    struct BodyFailure {};
    struct Case {
        const char* name;
        std::function<void(CoreConversationDatabase&)> run;
        // The cases share one database, so the count carries over: the first case leaves one row,
        // and the failing body and the refused call must not add a second.
        std::uint64_t bindings; // rows of host_bindings afterwards
    };
    auto insert = [](CoreConversationDatabase& d, const char* endpoint) {
        rows::execute(d.database(), "INSERT INTO host_bindings(endpoint,host) VALUES(?,?)",
                      {rows::blob(std::string_view(endpoint)), rows::blob(identity(1).data())});
    };
    const Case cases[] = {
        {"commits", [&](auto& d) { d.advisoryWriteTransaction([&] { insert(d, "a"); }); }, 1},
        {"body fails",
         [&](auto& d) {
             EXPECT_THROW(d.advisoryWriteTransaction([&] {
                 insert(d, "b");
                 throw BodyFailure{};
             }),
                          BodyFailure);
         },
         1},
        {"inside a write",
         [&](auto& d) {
             // The outer write has no rows of its own, so the row "c" would show in the count if
             // the refused call had run its body.
             d.writeTransaction([&] {
                 expectError<CoreDatabaseError>(
                     [&] { d.advisoryWriteTransaction([&] { insert(d, "c"); }); },
                     CoreDatabaseErrorCase::storage);
                 EXPECT_FALSE(d.database().autocommit()) << "the outer transaction stays open";
             });
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        turn([&](CoreConversationDatabase& d) {
            c.run(d);
            EXPECT_TRUE(d.database().durableConfiguration());
            EXPECT_TRUE(d.database().autocommit());
            EXPECT_EQ(d.metadataScope(), std::nullopt);
        });
        // SQLite reports FULL as 2. This asks the database directly instead of relying on
        // durableConfiguration() alone.
        EXPECT_EQ(count("PRAGMA synchronous"), 2u);
        EXPECT_EQ(count("SELECT COUNT(*) FROM host_bindings"), c.bindings);
    }
}

TEST_F(TransactionTest, CertifiedReadInsideAnOpenTransactionIsRefusedAndLeavesItOpen) {
    turn([](CoreConversationDatabase& d) {
        // Opens the transaction with raw SQL rather than writeTransaction, and calls certifiedRead
        // directly below, so the refusal depends on the state of the connection itself.
        rows::execute(d.database(), "BEGIN IMMEDIATE");
        rows::execute(d.database(), "INSERT INTO host_bindings(endpoint,host) VALUES(?,?)",
                      {rows::blob(std::string_view("a")), rows::blob(identity(1).data())});
        bool ran = false;
        expectError<CoreDatabaseError>([&] { certifiedRead(d.database(), [&] { ran = true; }); },
                                       CoreDatabaseErrorCase::storage);
        // The refusal comes before the body, so nothing is read under a transaction that the
        // certified read did not start.
        EXPECT_FALSE(ran);
        EXPECT_FALSE(d.database().autocommit()) << "the open transaction is not touched";
        // The commit succeeds and the row is counted below. Had the refused read rolled back, the
        // row would be lost and COMMIT would fail.
        rows::execute(d.database(), "COMMIT");
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM host_bindings"), 1u);
}

TEST_F(TransactionTest, CertifiedReadOnAClosedConnectionReportsClosed) {
    turn([](CoreConversationDatabase& d) {
        d.database().close();
        // A closed connection has its own error type and case, so callers can tell a shut store
        // from a storage failure.
        expectError<CorePrivacyError>([&] { d.readInScope([] {}); }, CorePrivacyErrorCase::closed);
    });
}

} // namespace
} // namespace pelko::storage::testing

namespace pelko::storage::testing {
namespace {

TEST_F(TransactionTest, OpeningAFileOfAnotherApplicationFailsAndLeavesItAlone) {
    auto foreign = folder_ / "other.sqlite";
    {
        // Builds an ordinary database through SQLite alone and closes it, so that the size
        // measured next is final.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &raw), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1);", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    auto before = std::filesystem::file_size(foreign);
    expectError<CoreDatabaseError>(
        [&] { await(CoreConversationDatabase::open(pool_.get_executor(), foreign)); },
        CoreDatabaseErrorCase::incompatible);
    EXPECT_EQ(std::filesystem::file_size(foreign), before);
    // Switching the file to write-ahead logging would leave this companion file or alter the
    // database. Neither may happen before the file is recognised as the application's own.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "other.sqlite-wal"));
    // A path whose folder does not exist is reported as an invalid value, not as an incompatible
    // file.
    expectError<CoreDatabaseError>(
        [&] {
            await(CoreConversationDatabase::open(pool_.get_executor(),
                                                 folder_ / "missing" / "client.sqlite"));
        },
        CoreDatabaseErrorCase::invalidValue);
}

} // namespace
} // namespace pelko::storage::testing
