// A writer process killed with SIGKILL in the middle of committing: the file must open again,
// every commit the writer saw finish must be there, and the durability marker must never say
// "durable" for a commit whose publication did not happen.

#include "core-storage/schema/core_client_schema.h"
#include "core-storage/sqlite/testing/storage_test_support.h"
#include "core/base/testing/quiet_fork.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using V = CoreSQLiteValue;

std::unique_ptr<CoreSQLite> crashSafetyOpenClient(const fs::path& path) {
    return CoreSQLite::openDatabase(path, std::nullopt, checkIdentity);
}

Bytes targetOf(std::uint64_t sequence) {
    Bytes target(48, 0);
    for (int i = 0; i < 8; ++i)
        target[40 + i] = static_cast<std::uint8_t>(sequence >> (8 * (7 - i)));
    return target;
}

std::uint64_t crashSafetyScalar(CoreSQLite& db, std::string_view sql) {
    auto statement = db.prepare(sql);
    EXPECT_TRUE(db.step(statement));
    return db.columnUInt64(statement, 0);
}

// Commits rows first, first+1, ... one per transaction, reporting each after `commit` returned.
// With `stallAfterSync` the first commit stops between its file sync and its publication; a
// `pause` between commits lets some kills land outside a commit.
[[noreturn]] void runWriter(const fs::path& path, std::uint64_t first, int report,
                            bool stallAfterSync, useconds_t pause = 0) {
    auto db = crashSafetyOpenClient(path);
    for (std::uint64_t sequence = first;; ++sequence) {
        auto begin = db->prepare("BEGIN IMMEDIATE");
        db->step(begin);
        auto insert = db->prepare("INSERT INTO cursors(target,sequence) VALUES(?,?)",
                                  {V::bytes(targetOf(sequence)), V::integer(sequence)});
        db->step(insert);
        db->commit([&] {
            if (stallAfterSync) {
                const std::uint64_t stalled = ~sequence;
                (void)!::write(report, &stalled, sizeof stalled);
                ::pause();
            }
        });
        (void)!::write(report, &sequence, sizeof sequence);
        if (pause)
            ::usleep(pause);
    }
}

// Reads every report available now; returns the last committed sequence seen (or `last`).
std::uint64_t drainReports(int fd, std::uint64_t last) {
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value))
        if (static_cast<std::int64_t>(value) > 0)
            last = value;
    return last;
}

class CrashSafetyTest : public ::testing::Test {
  protected:
    fs::path database() const { return temp.path() / "client.sqlite"; }
    TempDir temp;
};

TEST_F(CrashSafetyTest, KilledWriterLeavesCommittedDataAndAnHonestMarker) {
    { auto db = crashSafetyOpenClient(database()); }
    std::mt19937 random(20261221);
    std::uint64_t reported = 0;
    int notClean = 0;
    int cleanRounds = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = test_support::forkWhenQuiet();
        if (child == 0) {
            ::close(pipeFds[0]);
            runWriter(database(), reported + 1, pipeFds[1], false, round % 2 ? 0 : 2000);
        }
        ::close(pipeFds[1]);
        // Wait for the first commit of this round, then kill at a random moment.
        pollfd ready{pipeFds[0], POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 10000), 1);
        ::usleep(std::uniform_int_distribution<int>(0, 20000)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
        reported = drainReports(pipeFds[0], reported);
        ::close(pipeFds[0]);

        // Read the marker before SQLite touches the files again (as root it re-owns the log
        // when it opens it, which changes the log's status time).
        const auto mark =
            CoreDurabilityMark::open(database().string(), CorePrivacyGate::forStore(database()));
        const bool clean = mark->isClean();
        const auto record = mark->readRecord();

        auto db = crashSafetyOpenClient(database());
        const std::uint64_t rows = crashSafetyScalar(*db, "SELECT count(*) FROM cursors");
        const std::uint64_t highest =
            crashSafetyScalar(*db, "SELECT COALESCE(max(sequence),0) FROM cursors");
        EXPECT_EQ(rows, highest); // no gaps
        EXPECT_GE(highest, reported);
        EXPECT_LE(highest, reported + 1); // at most the commit that was cut off
        if (clean) {
            // Clean means the last claim was published: that commit had fully finished.
            ASSERT_TRUE(record);
            EXPECT_EQ(record->claim, record->published);
            ++cleanRounds;
        } else {
            ++notClean;
        }
        db->certifyDurable();
        EXPECT_EQ(db->markerIsClean(), true);
        reported = highest;
    }
    RecordProperty("roundsAwaitingCertification", notClean);
    RecordProperty("roundsClean", cleanRounds);
}

TEST_F(CrashSafetyTest, WriterKilledBeforePublishingLeavesTheMarkerNotClean) {
    { auto db = crashSafetyOpenClient(database()); }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = test_support::forkWhenQuiet();
    if (child == 0) {
        ::close(pipeFds[0]);
        runWriter(database(), 1, pipeFds[1], true);
    }
    ::close(pipeFds[1]);
    std::uint64_t stalled = 0;
    ASSERT_EQ(::read(pipeFds[0], &stalled, sizeof stalled), static_cast<ssize_t>(sizeof stalled));
    EXPECT_EQ(stalled, ~std::uint64_t{1});
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipeFds[0]);

    auto db = crashSafetyOpenClient(database());
    // SQLite committed the row; its publication never happened.
    EXPECT_EQ(crashSafetyScalar(*db, "SELECT count(*) FROM cursors"), 1u);
    EXPECT_EQ(db->markerIsClean(), false);
    const auto record = *db->mark().readRecord();
    EXPECT_NE(record.claim, record.published);
    db->certifyDurable();
    EXPECT_EQ(db->markerIsClean(), true);
    EXPECT_EQ(db->mark().readRecord()->published, record.claim);
}

} // namespace
} // namespace pelko::storage
