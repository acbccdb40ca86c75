/*
 * Exercises saving and comparing batches of session records against a client database file that
 * each test opens for itself. Rows are first written with saveSessions, then changedSessions is
 * asked which batch indexes differ from what is stored. Its answer is checked against hand-written
 * indexes and, in the larger test, against a lookup of one target at a time. Row counts and
 * SQLite's own change counter show what was really written. The last test covers the limits on
 * batch size and record length, and that a refused batch stores nothing.
 */
#include "core-storage/history/overview_storage.h"
#include "core-storage/schema/testing/client_database_file.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/base/testing/error_case.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko::storage {
namespace {

using testing::ClientDatabaseFile;
using testing::targetFilled;
using namespace overview_storage;

// Varies only the session part of the target, so two calls with the same number name the same row
// and may differ in record alone.
SavedSession entry(std::uint8_t session, const std::string& record) {
    return {targetFilled(1, session, 3), Bytes(record.begin(), record.end())};
}

// Expects the query to yield a row and reads its first column. The inner block destroys the
// statement before the shared lock is released, so keep the release outside it.
std::uint64_t number(ClientDatabaseFile& file, std::string_view sql) {
    std::uint64_t value = 0;
    {
        auto statement = file.database().prepare(sql);
        EXPECT_TRUE(file.database().step(statement)) << sql;
        value = file.database().columnUInt64(statement, 0);
    }
    file.database().releaseSharedLock();
    return value;
}

std::uint64_t rowCount(ClientDatabaseFile& file) {
    return number(file, "SELECT count(*) FROM saved_sessions");
}

TEST(SavedSessions, OnlyMissingOrChangedEntriesAreWritten) {
    ClientDatabaseFile file;
    std::vector<SavedSession> first = {entry(1, "a1"), entry(2, "b1")};
    saveSessions(file.database(), first);
    EXPECT_EQ(savedSessionRecord(file.database(), first[1].target), first[1].record);

    // Against the stored a1 and b1, entry 0 is identical, entry 1 has a new record and entry 2 has
    // no row yet, hence indexes 1 and 2.
    std::vector<SavedSession> next = {entry(1, "a1"), entry(2, "b2"), entry(3, "c1")};
    EXPECT_EQ(changedSessions(file.database(), next), (std::vector<std::size_t>{1, 2}));
    // total_changes() counts rows modified over the connection's lifetime, so only the difference
    // around the save is meaningful. A difference of 2 shows that the unchanged entry 1 was not
    // rewritten.
    const auto before = number(file, "SELECT total_changes()");
    saveSessions(file.database(), next);
    EXPECT_EQ(number(file, "SELECT total_changes()") - before, 2u);
    EXPECT_TRUE(changedSessions(file.database(), next).empty());
    EXPECT_EQ(savedSessionRecord(file.database(), next[1].target), next[1].record);
    // Three rows, not four: b2 took the place of b1 under the same target.
    EXPECT_EQ(rowCount(file), 3u);
}

// The entries that differ from what is stored, found one lookup at a time.
std::vector<std::size_t> changedOneByOne(ClientDatabaseFile& file,
                                         const std::vector<SavedSession>& batch) {
    // Indexes are pushed in ascending order, which lets the result be compared directly with that
    // of changedSessions.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (savedSessionRecord(file.database(), batch[i].target) != batch[i].record)
            changed.push_back(i);
    return changed;
}

TEST(SavedSessions, ChangedEntriesAreFoundInAnyOrderAndSpread) {
    ClientDatabaseFile file;
    auto saved = [](std::uint8_t host, std::uint8_t session, const std::string& record) {
        return SavedSession{targetFilled(host, session, 3), Bytes(record.begin(), record.end())};
    };
    // Hosts 1 and 3 have every even session saved; host 2, between them, has 200.
    for (std::uint8_t host : {1, 2, 3}) {
        std::vector<SavedSession> rows;
        for (int session = 0; session < 200; ++session) {
            if (host != 2 && session % 2 == 1)
                continue;
            rows.push_back(
                saved(host, static_cast<std::uint8_t>(session), "r" + std::to_string(session)));
            // Saves whenever the batch is full, as a larger one would be refused. With the limit
            // of 128 checked in BatchLimits, host 2 is saved as 128 rows and then 72, hosts 1 and
            // 3 as 100 rows each.
            if (rows.size() == kMostSessionsPerBatch) {
                saveSessions(file.database(), rows);
                rows.clear();
            }
        }
        saveSessions(file.database(), rows);
    }
    // The expected indexes refer to positions in the batch, not to sessions. In the second case,
    // sessions 5 and 199 of host 1 are odd and so missing, session 6 holds "r6", and host 4 has no
    // rows, which gives 1, 2, 4 and 5.
    struct Case {
        const char* why;
        std::vector<SavedSession> batch;
        std::vector<std::size_t> changed;
    } cases[] = {
        {"unchanged, out of order",
         {saved(1, 40, "r40"), saved(1, 2, "r2"), saved(1, 198, "r198")},
         {}},
        {"changed and missing among unchanged",
         {saved(1, 4, "r4"), saved(1, 5, "r5"), saved(1, 6, "changed"), saved(1, 0, "r0"),
          saved(1, 199, "r199"), saved(4, 1, "r1")},
         {1, 2, 4, 5}},
        {"a target named twice meets its row each time",
         {saved(1, 8, "r8"), saved(1, 8, "other"), saved(1, 9, "r9"), saved(1, 9, "r9")},
         {1, 2, 3}},
        {"two hosts with another's rows between them",
         {saved(3, 10, "r10"), saved(1, 10, "r10"), saved(3, 12, "changed"), saved(1, 11, "r11"),
          saved(3, 198, "r198")},
         {2, 3}},
        {"one entry", {saved(2, 7, "r7")}, {}},
        {"before every row", {saved(0, 1, "r1"), saved(0, 2, "r2")}, {0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(changedSessions(file.database(), c.batch), c.changed) << c.why;
        EXPECT_EQ(changedOneByOne(file, c.batch), c.changed) << c.why;
    }
}

TEST(SavedSessions, BatchLimits) {
    struct Row {
        const char* why;
        std::size_t entries;
        std::size_t recordLength;
        bool refused;
    } rows[] = {
        {"128 entries", 128, 10, false},
        {"129 entries", 129, 10, true},
        {"a record of 65,536 bytes", 1, 65'536, false},
        {"a record of 65,537 bytes", 1, 65'537, true},
        {"an empty batch", 0, 0, false},
    };
    for (const auto& row : rows) {
        // A new file for each row keeps the final count down to what this one batch stored.
        ClientDatabaseFile file;
        std::vector<SavedSession> batch;
        // The index becomes the session byte. The largest batch uses 0 to 128, so the targets stay
        // distinct and the row count can equal the number of entries.
        for (std::size_t i = 0; i < row.entries; ++i)
            batch.push_back(
                {targetFilled(1, static_cast<std::uint8_t>(i), 3), Bytes(row.recordLength, 'x')});
        auto failure = test_support::errorCaseOf<CoreDatabaseError>(
            [&] { saveSessions(file.database(), batch); });
        EXPECT_EQ(failure.has_value(), row.refused) << row.why;
        if (failure) {
            EXPECT_EQ(*failure, CoreDatabaseErrorCase::storage) << row.why;
        }
        // A refused batch must leave no rows at all: with 129 entries, the first 128 may not be
        // kept.
        EXPECT_EQ(rowCount(file), row.refused ? 0u : row.entries) << row.why;
    }
}

} // namespace
} // namespace pelko::storage
