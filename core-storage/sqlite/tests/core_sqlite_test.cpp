/*
 * Exercises CoreSQLite against real files: opening and file permissions, binding and reading,
 * durable and relaxed commits, certification, closing, and locks between processes. Many tests get
 * a table from openWithTable, write through writeTransaction so that the last step is CoreSQLite's
 * own commit, and read back with scalar. What a commit did is judged from outside, by sync and
 * barrier counters, the durability marker and scripted readings of the log's identity. Two tests
 * fork a child process, which reports by exit status or through pipes because its expectations
 * would not reach the parent.
 */
#include "core-storage/sqlite/core_sqlite.h"
#include "core-storage/sqlite/testing/storage_test_support.h"
#include "core/base/testing/error_case.h"
#include "core/base/testing/quiet_fork.h"
#include "core/errors/sync_error.h"
#include "core/files/atomic_file.h"
#include "core/platform/strings_table.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::storage {

using test_support::errorCaseOf;
namespace {

namespace fs = std::filesystem;
using testing::readAll;
using testing::TempDir;
using testing::writeAll;
using V = CoreSQLiteValue;

// The callback puts the new connection into the durable configuration. Opening with a null
// callback instead gives a connection whose commit refuses to run.
std::unique_ptr<CoreSQLite> openDurable(const fs::path& path) {
    return CoreSQLite::openDatabase(path, std::nullopt,
                                    [](CoreSQLite& c) { c.applyDurableConfiguration(); });
}

// Also used for BEGIN and ROLLBACK, but a durable COMMIT has to go through CoreSQLite::commit. A
// failing step throws past releaseSharedLock.
void exec(CoreSQLite& db, std::string_view sql, const CoreSQLiteValues& values = {}) {
    auto statement = db.prepare(sql, values);
    db.stepToDone(statement);
    db.releaseSharedLock();
}

// Reads the first column of the first row. The value is copied out while the row is still current,
// because replacing the statement ends that row.
std::uint64_t scalar(CoreSQLite& db, std::string_view sql, const CoreSQLiteValues& values = {}) {
    auto statement = db.prepare(sql, values);
    EXPECT_TRUE(db.step(statement));
    const auto value = db.columnUInt64(statement, 0);
    statement = db.prepare("SELECT 1"); // finalise before releasing
    db.releaseSharedLock();
    return value;
}

// BEGIN IMMEDIATE takes SQLite's write lock at once, so a competing writer shows up here and not
// halfway through the body. A body that throws skips the commit and leaves the transaction open.
template <class Body> void writeTransaction(CoreSQLite& db, Body&& body) {
    exec(db, "BEGIN IMMEDIATE");
    body();
    db.commit();
}

// Uses lstat so that a symbolic link reports its own mode and not its target's. The mask drops the
// file type bits: 0100600 becomes 0600.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class CoreSQLiteTest : public ::testing::Test {
  protected:
    fs::path database() const { return temp.path() / "client.sqlite"; }
    fs::path gateDir() const { return temp.path() / "client.sqlite.privacy"; }
    // The table is created through a full commit, so the connection comes back with a clean marker
    // and a certified revision, which several tests rely on from their first line. The table keeps
    // its ordinary rowid beside the BLOB key, and the blob reads address rows by it.
    std::unique_ptr<CoreSQLite> openWithTable() {
        auto db = openDurable(database());
        writeTransaction(*db, [&] { exec(*db, "CREATE TABLE t(k BLOB PRIMARY KEY, v INTEGER)"); });
        return db;
    }
    TempDir temp;
};

TEST_F(CoreSQLiteTest, OpenPutsTheFileIntoTheDurableConfiguration) {
    auto db = openDurable(database());
    EXPECT_TRUE(db->durableConfiguration());
    // The temporary folder may itself be reached through a link, so the comparison uses its
    // canonical path.
    EXPECT_EQ(db->directory(), fs::canonical(temp.path()).string());
    EXPECT_EQ(toString(db->queryBytes("PRAGMA journal_mode")), "wal");
    // SQLite reports FULL as 2 and NORMAL as 1; the relaxed commit test sees both.
    EXPECT_EQ(scalar(*db, "PRAGMA synchronous"), 2u);
    EXPECT_EQ(scalar(*db, "PRAGMA fullfsync"), 1u);
    EXPECT_EQ(scalar(*db, "PRAGMA checkpoint_fullfsync"), 1u);
    EXPECT_EQ(modeOf(database()), 0600u);
    EXPECT_EQ(modeOf(gateDir()), 0700u);
    for (const char* name : {"owners", "durability", "writers", "database-open"})
        EXPECT_TRUE(fs::is_regular_file(gateDir() / name)) << name;
}

TEST_F(CoreSQLiteTest, OpenResolvesLinkedFoldersToTheirRealPath) {
    fs::create_directory(temp.path() / "real");
    fs::create_directory_symlink(temp.path() / "real", temp.path() / "link");
    // The privacy folder has to follow the real path as well. Otherwise the same database opened
    // through two names would use two separate sets of lock files.
    auto db = openDurable(temp.path() / "link" / "client.sqlite");
    EXPECT_EQ(db->path(), (fs::canonical(temp.path()) / "real" / "client.sqlite").string());
    EXPECT_TRUE(fs::exists(temp.path() / "real" / "client.sqlite.privacy"));
}

TEST_F(CoreSQLiteTest, OpenRefusesLocationsItCannotResolve) {
    // The NUL row gives the length 8 explicitly, since a string built from the plain literal would
    // end after "/cli" and name an ordinary file.
    const std::vector<std::pair<const char*, fs::path>> rows = {
        {"missing parent folder", temp.path() / "missing" / "client.sqlite"},
        {"relative path", "client.sqlite"},
        {"NUL byte", fs::path(temp.path().string() + std::string("/cli\0ent", 8))},
        {"empty", fs::path()},
    };
    for (const auto& [name, location] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { openDurable(location); }),
                  CoreDatabaseErrorCase::invalidValue);
    }
    // Holds for the missing parent too: the open does not create the folder for the caller.
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// Files the database cannot use are refused before anything is made, and nothing on disk
// changes, a file outside the folder that has a second name here included. A link, a file of
// another kind or a second name is `storage`; another user's file is the file helper's error.
TEST_F(CoreSQLiteTest, UnsafeFilesAreRefusedAndLeftAsTheyWere) {
    { auto db = openWithTable(); }
    // Compared again after the last row, because the first row's link leads to this very file.
    const std::string original = readAll(database());
    const fs::path outside = temp.path() / "outside";
    // plant runs when its row is reached, not when the table is built, so a row's files do not
    // exist while earlier rows are checked.
    struct Row {
        const char* name;
        std::function<fs::path()> plant;               // returns the location to open
        std::optional<files::FileErrorCase> fileError; // none: CoreDatabaseError `storage`
        bool needsRoot = false;
    };
    auto copy = [&](const char* name) {
        fs::copy_file(database(), temp.path() / name);
        return temp.path() / name;
    };
    // Both names lead to one inode, so a write or mode change made through the planted name would
    // show on the outside file.
    auto linkTo = [&](const fs::path& at) {
        writeAll(outside, "outside data");
        fs::create_hard_link(outside, at);
    };
    const std::vector<Row> rows = {
        {"symbolic link to a database",
         [&] {
             fs::create_symlink(database(), temp.path() / "linked.sqlite");
             return temp.path() / "linked.sqlite";
         },
         std::nullopt},
        {"log replaced by a symbolic link",
         [&] {
             // SQLite finds its log and index by adding -wal and -shm to the database path, so the
             // planted name must match the copy that is opened.
             writeAll(outside, "outside data");
             fs::create_symlink(outside, temp.path() / "logged.sqlite-wal");
             return copy("logged.sqlite");
         },
         std::nullopt},
        {"log that is a folder",
         [&] {
             fs::create_directory(temp.path() / "folder.sqlite-wal");
             return copy("folder.sqlite");
         },
         std::nullopt},
        {"database with a second name",
         [&] {
             const fs::path at = temp.path() / "twice.sqlite";
             // The outside file is a real database here, so the refusal can only come from the
             // second name and not from unusable contents.
             fs::copy_file(database(), outside);
             fs::create_hard_link(outside, at);
             return at;
         },
         std::nullopt},
        {"log with a second name",
         [&] {
             linkTo(temp.path() / "framed.sqlite-wal");
             return copy("framed.sqlite");
         },
         std::nullopt},
        {"index with a second name",
         [&] {
             linkTo(temp.path() / "mapped.sqlite-shm");
             return copy("mapped.sqlite");
         },
         std::nullopt},
        {"another user's file",
         [&] {
             const fs::path at = copy("foreign.sqlite");
             EXPECT_EQ(::chown(at.c_str(), 4242, 4242), 0);
             return at;
         },
         files::FileErrorCase::unsafeOwner, true},
        {"shared memory index owned by another user",
         [&] {
             writeAll(temp.path() / "indexed.sqlite-shm", "");
             EXPECT_EQ(::chown((temp.path() / "indexed.sqlite-shm").c_str(), 4242, 4242), 0);
             return copy("indexed.sqlite");
         },
         files::FileErrorCase::unsafeOwner, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::getuid() != 0)
            continue; // changing a file's owner needs root
        // Removes only this name; files linked in earlier rows keep their own data. It also clears
        // the way for copy_file, which fails when its target exists.
        fs::remove(outside);
        const fs::path location = row.plant();
        // Examined with lstat so that the row opening a symbolic link compares the link itself.
        struct stat before {};
        ASSERT_EQ(::lstat(location.c_str(), &before), 0);
        const std::string outsideBefore = fs::exists(outside) ? readAll(outside) : "";
        const auto outsideMode = fs::exists(outside) ? modeOf(outside) : 0;
        // The two exception types separate the wrong-owner rows from the rest. The ASSERT comes
        // first in its handler because the next line dereferences the optional.
        try {
            openDurable(location);
            ADD_FAILURE() << "opened";
        } catch (const files::FileError& error) {
            ASSERT_TRUE(row.fileError);
            EXPECT_EQ(error.errorCase(), *row.fileError);
        } catch (const CoreDatabaseError& error) {
            EXPECT_FALSE(row.fileError);
            EXPECT_EQ(error.errorCase(), CoreDatabaseErrorCase::storage);
        }
        struct stat after {};
        ASSERT_EQ(::lstat(location.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // A successful open leaves this folder beside the database, so its absence shows that the
        // refusal came before anything was created.
        EXPECT_FALSE(fs::exists(location.string() + ".privacy"));
        if (fs::exists(outside)) {
            EXPECT_TRUE(readAll(outside) == outsideBefore);
            EXPECT_EQ(modeOf(outside), outsideMode);
        }
    }
    EXPECT_EQ(readAll(database()), original);
}

// A file of this user with other permissions is made private (0600) and opened.
TEST_F(CoreSQLiteTest, FileReadableOrWritableByOthersIsMadePrivate) {
    // 0700 shuts others out already but is still brought to exactly 0600. An empty file is a valid
    // empty database to SQLite, so each round gets past the mode check to a full open.
    for (const auto mode : {0644u, 0664u, 0666u, 0640u, 0700u}) {
        SCOPED_TRACE(mode);
        fs::remove(database());
        writeAll(database(), "");
        fs::permissions(database(), static_cast<fs::perms>(mode));
        auto db = openDurable(database());
        EXPECT_EQ(modeOf(database()), 0600u);
    }
}

// Opening checks and changes the file it holds, whatever its name points to meanwhile: a file
// swapped in as a link to an outside file right after the check never has its mode changed.
TEST_F(CoreSQLiteTest, FileSwappedForALinkWhileOpeningIsNeverChanged) {
    { auto db = openWithTable(); }
    fs::permissions(database(), static_cast<fs::perms>(0644));
    const fs::path outside = temp.path() / "outside";
    writeAll(outside, "outside data");
    fs::permissions(outside, static_cast<fs::perms>(0644));
    const fs::path moved = temp.path() / "moved.sqlite";
    bool swapped = false;
    // Acts once and only for the database path. A second run would rename the planted link over
    // the moved database.
    CoreSQLite::setFileFoundHookForTesting([&](const std::string& path) {
        if (swapped || path != database().string())
            return;
        swapped = true;
        fs::rename(database(), moved);
        fs::create_symlink(outside, database());
    });
    try {
        openDurable(database());
    } catch (...) {
        // Whether the open goes on is not the point; the outside file must stay as it was.
    }
    // The hook is set on the class, not on a connection, and it captures locals of this test by
    // reference, so it must be gone before another open.
    CoreSQLite::setFileFoundHookForTesting({});
    // If the hook had not swapped the files, the two checks below would hold without proving
    // anything.
    ASSERT_TRUE(swapped);
    EXPECT_EQ(modeOf(outside), 0644u);
    EXPECT_EQ(readAll(outside), "outside data");
}

// A log and index that outlived an earlier connection with wider permissions are made private as
// well: they hold the same data as the file.
TEST_F(CoreSQLiteTest, LogAndIndexReadableByOthersAreMadePrivate) {
    {
        auto db = openWithTable();
        db->leaveOpenAtExit = true; // keeps the log and the index on disk
    }
    const fs::path log = database().string() + "-wal";
    const fs::path index = database().string() + "-shm";
    // These two checks make sure there is a log and an index to repair; otherwise the open could
    // create new ones with the right mode.
    ASSERT_TRUE(fs::exists(log));
    ASSERT_TRUE(fs::exists(index));
    for (const auto& path : {database(), log, index})
        fs::permissions(path, static_cast<fs::perms>(0644));
    auto db = openDurable(database());
    EXPECT_EQ(modeOf(database()), 0600u);
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(modeOf(index), 0600u);
}

TEST_F(CoreSQLiteTest, PreparingAWritingStatementDropsTheCertifiedRevision) {
    auto db = openWithTable();
    // Set by the commit inside openWithTable.
    ASSERT_TRUE(db->certifiedRevision());
    EXPECT_EQ(db->certifiedRevision(), db->dataVersion());
    { auto select = db->prepare("SELECT v FROM t"); }
    EXPECT_TRUE(db->certifiedRevision());
    { auto insert = db->prepare("INSERT INTO t VALUES(x'01', 1)"); } // never stepped
    EXPECT_FALSE(db->certifiedRevision());

    // The insert has already dropped the revision, so it is put back by hand. Otherwise the check
    // after the failed prepare would pass whatever prepare did. An empty text counts as a failure
    // although SQLite itself reports no error for it.
    db->setCertifiedRevision(db->dataVersion());
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { db->prepare(""); }),
              CoreDatabaseErrorCase::storage);
    EXPECT_FALSE(db->certifiedRevision());
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { db->prepare("SELEKT 1"); }),
              CoreDatabaseErrorCase::storage);
}

// A statement prepared with trigger effects left out keeps them out run after run, also once
// other statements were prepared so after it; the same text prepared in full runs them.
TEST_F(CoreSQLiteTest, LeftOutTriggerEffectsStayOutOfEveryCachedStatement) {
    auto db = openWithTable();
    writeTransaction(*db, [&] {
        exec(*db, "CREATE TABLE queue(k BLOB PRIMARY KEY)");
        exec(*db, "CREATE TRIGGER t_insert AFTER INSERT ON t BEGIN INSERT OR REPLACE INTO "
                  "queue VALUES(NEW.k); END");
        exec(*db, "CREATE TRIGGER t_update AFTER UPDATE ON t BEGIN INSERT OR REPLACE INTO "
                  "queue VALUES(NEW.k); END");
    });
    static constexpr std::array<std::string_view, 2> triggers{"t_insert", "t_update"};
    static constexpr std::array<std::string_view, 1> tables{"queue"};
    // Names the triggers together with the table they write to.
    const CoreSQLite::TriggerEffects leftOut{triggers, tables};
    auto run = [&](std::string_view sql, const CoreSQLiteValues& values) {
        auto statement = db->prepareLeavingOut(leftOut, sql, values);
        db->stepToDone(statement);
    };
    // The round number is the row's key, so the inserts do not clash. Later rounds repeat the same
    // two texts, which is where a cached statement could bring the trigger effects back.
    for (std::uint8_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(static_cast<int>(round));
        writeTransaction(*db, [&] {
            run("INSERT INTO t VALUES(?,0)", {V::bytes(Bytes{round})});
            run("UPDATE t SET v=v+1 WHERE k=?", {V::bytes(Bytes{round})});
        });
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM queue"), 0u);
    }
    // Each of the three rows is inserted with 0 and raised to 1, giving 3. This shows that the
    // statements did their own work and only the triggers stayed silent.
    EXPECT_EQ(scalar(*db, "SELECT sum(v) FROM t"), 3u);
    // The literal text is prepared in full, and its key lies outside the round keys 0 to 2, so the
    // queue entry can only come from this insert.
    exec(*db, "INSERT INTO t VALUES(x'09',0)");
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM queue WHERE k=x'09'"), 1u);
}

// A value spanning many overflow pages is read in place at any offset; a range past its end, a
// missing row or a value without bytes is `storage`, and nothing is read into the buffer then.
TEST_F(CoreSQLiteTest, ReadBlobReadsAnyRangeOfAValueInPlace) {
    auto db = openWithTable();
    Bytes value(300'000);
    // The first term alone repeats every 256 bytes, and a read that is off by whole pages would go
    // unnoticed. The second adds one per 4096 bytes: index 0 holds 0, index 4096 holds 1.
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    writeTransaction(*db, [&] {
        // The rowids are given explicitly because readBlob finds its row by rowid, not by the key.
        exec(*db, "INSERT INTO t(rowid,k,v) VALUES(1,?,0)", {V::bytes(value)});
        exec(*db, "INSERT INTO t(rowid,k,v) VALUES(2,x'01',5)");
    });
    // The last range is empty and starts exactly at the end of the value, which is still allowed.
    const struct {
        std::uint64_t offset;
        std::size_t length;
    } ranges[] = {
        {0, value.size()}, {0, 1}, {123'457, 70'000}, {value.size() - 1, 1}, {value.size(), 0}};
    for (const auto& r : ranges) {
        Bytes into(r.length, 0xEE);
        db->readBlob("t", "k", 1, r.offset, into);
        EXPECT_TRUE(std::equal(into.begin(), into.end(), value.begin() + r.offset)) << r.offset;
    }
    // The second row starts at 299,990 and asks for 11 bytes, so it ends at 300,001, one past the
    // value. The third asks for nothing but starts beyond the end and is refused all the same. Row
    // 2 stores the integer 5 in v, which has no bytes to open.
    const struct {
        std::int64_t rowid;
        const char* column;
        std::uint64_t offset;
        std::size_t length;
    } refused[] = {{1, "k", value.size(), 1},
                   {1, "k", value.size() - 10, 11},
                   {1, "k", value.size() + 1, 0},
                   {3, "k", 0, 1},
                   {2, "v", 0, 1},
                   {1, "missing", 0, 1}};
    for (const auto& r : refused) {
        // The 0xEE filling makes a partial read visible: the buffer has to come back exactly as it
        // was.
        Bytes into(r.length, 0xEE);
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>(
                      [&] { db->readBlob("t", r.column, r.rowid, r.offset, into); }),
                  CoreDatabaseErrorCase::storage)
            << r.rowid << " " << r.column << " " << r.offset;
        EXPECT_EQ(into, Bytes(r.length, 0xEE));
    }
    db->releaseSharedLock();
}

TEST_F(CoreSQLiteTest, BindingKeepsIntegersInRangeAndEmptyBytesAsBlobs) {
    auto db = openWithTable();
    // SQLite integers are signed 64-bit, so 2 to the power 63 is the first value that does not
    // fit, and binding it as it is would store a negative number. One less is the largest accepted
    // value.
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>(
                  [&] { db->prepare("SELECT ?", {V::integer(std::uint64_t{1} << 63)}); }),
              CoreDatabaseErrorCase::invalidValue);
    const std::uint64_t largest = (std::uint64_t{1} << 63) - 1;
    EXPECT_EQ(scalar(*db, "SELECT ?", {V::integer(largest)}), largest);

    // SQLite binds NULL when it is given a null blob pointer, and an empty vector may well have
    // one. The checks below therefore look at the stored type as well as the length.
    writeTransaction(*db, [&] { exec(*db, "INSERT INTO t VALUES(?, 1)", {V::bytes(Bytes{})}); });
    EXPECT_EQ(scalar(*db, "SELECT length(k) FROM t WHERE k IS NOT NULL AND typeof(k)='blob'"), 0u);
    auto statement = db->prepare("SELECT k FROM t");
    ASSERT_TRUE(db->step(statement));
    EXPECT_EQ(db->columnType(statement, 0), SQLITE_BLOB);
    EXPECT_TRUE(db->columnBytes(statement, 0).empty());
}

TEST_F(CoreSQLiteTest, BorrowedBytesAreStoredAsTheyWereAndNotReadAfterTheStatementIsGivenBack) {
    auto db = openDurable(database());
    std::string held(5000, 'x');
    // A last byte that differs from the others reveals a value cut short or shifted.
    held.back() = 'y';
    const std::string written = held;
    writeTransaction(*db, [&] {
        exec(*db, "CREATE TABLE b(n INTEGER, data BLOB)");
        // Only the first parameter gets a value here; bindBorrowed fills the second. Parameters
        // count from 1, whereas the column calls count from 0.
        auto insert = db->prepare("INSERT INTO b VALUES(?, ?)", {V::integer(1)});
        db->bindBorrowed(insert, 2, asBytes(held));
        db->stepToDone(insert);
        auto empty = db->prepare("INSERT INTO b VALUES(?, ?)", {V::integer(2)});
        db->bindBorrowed(empty, 2, {});
        db->stepToDone(empty);
    });
    // Overwrites the borrowed buffer once its statement is finished and committed. Row 1 must
    // still match the copy in written, and the reused statement must not look at the buffer again.
    held.assign(held.size(), 'z');
    // The same text again comes from the statement cache with its parameters cleared.
    writeTransaction(*db, [&] {
        auto again = db->prepare("INSERT INTO b VALUES(?, ?)", {V::integer(3)});
        db->stepToDone(again);
    });
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM b WHERE n=1 AND data=?", {V::text(written)}), 1u);
    EXPECT_EQ(scalar(*db, "SELECT length(data) FROM b WHERE n=2 AND typeof(data)='blob'"), 0u);
    // The second parameter was left unbound on purpose, so anything but NULL would be a binding
    // carried over from an earlier use of this text.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM b WHERE n=3 AND data IS NULL"), 1u);
}

// SQLite's own integer read converts silently: NULL and 'text' become 0, and 1.5 becomes 1.
// columnUInt64 has to check the type and the sign first, while a stored 0 remains a valid result.
TEST_F(CoreSQLiteTest, UnsignedColumnsRefuseOtherShapes) {
    auto db = openWithTable();
    for (const char* sql :
         {"SELECT -1", "SELECT NULL", "SELECT 'text'", "SELECT 1.5", "SELECT x'01'"}) {
        SCOPED_TRACE(sql);
        auto statement = db->prepare(sql);
        ASSERT_TRUE(db->step(statement));
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { db->columnUInt64(statement, 0); }),
                  CoreDatabaseErrorCase::storage);
    }
    EXPECT_EQ(scalar(*db, "SELECT 0"), 0u);
}

TEST_F(CoreSQLiteTest, ExecuteEachPreparesOnceAndStopsAtTheFirstFailure) {
    auto db = openWithTable();
    const std::vector<std::pair<std::string, std::uint64_t>> rows = {{"a", 1}, {"b", 2}};
    // Called by executeEach to turn a list element into the values bound for its run.
    auto valuesOf = [](const auto& row) {
        return CoreSQLiteValues{V::text(row.first), V::integer(row.second)};
    };
    writeTransaction(*db, [&] { db->executeEach("INSERT INTO t VALUES(?,?)", rows, valuesOf); });
    EXPECT_EQ(scalar(*db, "SELECT sum(v) FROM t"), 3u);

    // Nothing is prepared for an empty list, so even bad SQL does nothing.
    EXPECT_NO_THROW(
        db->executeEach("NOT SQL", std::vector<int>{}, [](int) { return CoreSQLiteValues{}; }));

    // Opened by hand because the failure is expected and the rows must be inspected before the
    // rollback.
    exec(*db, "BEGIN IMMEDIATE");
    // "a" is stored already: "c" goes in, "a" fails, and "d" is never tried.
    const std::vector<std::pair<std::string, std::uint64_t>> clash = {{"c", 3}, {"a", 4}, {"d", 5}};
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>(
                  [&] { db->executeEach("INSERT INTO t VALUES(?,?)", clash, valuesOf); }),
              CoreDatabaseErrorCase::storage);
    // x'64' is the byte of "d". The read runs inside the same transaction, which a constraint
    // failure leaves open.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t WHERE k=x'64'"), 0u);
    exec(*db, "ROLLBACK");
}

TEST_F(CoreSQLiteTest, CommitPublishesTheMarkerAfterTheBarrier) {
    auto db = openWithTable();
    EXPECT_EQ(db->markerIsClean(), true);
    EXPECT_FALSE(db->mark().heldClaim());
    // Kept so that the last checks can tell a new publication from a marker that was clean all
    // along.
    const auto before = db->mark().readRecord();
    bool afterSyncRan = false;
    exec(*db, "BEGIN IMMEDIATE");
    exec(*db, "INSERT INTO t VALUES(x'02', 2)");
    // The callback runs after SQLite's COMMIT and the sync, but before publication. A process that
    // dies in between leaves the marker unclean, which tells the next connection that durability
    // was not confirmed.
    db->commit([&] {
        afterSyncRan = true;
        // Claimed but not yet published while the commit finishes.
        EXPECT_TRUE(db->mark().heldClaim());
        EXPECT_FALSE(db->mark().isClean());
    });
    EXPECT_TRUE(afterSyncRan);
    EXPECT_EQ(db->markerIsClean(), true);
    EXPECT_GT(db->mark().readRecord()->published, before->published);
    EXPECT_EQ(db->certifiedRevision(), db->dataVersion());
}

TEST_F(CoreSQLiteTest, CommitWithoutTheDurableConfigurationCommitsNothing) {
    // The null callback leaves the durable settings out. The plain CREATE TABLE still works, as it
    // commits through SQLite alone.
    auto db = CoreSQLite::openDatabase(database(), std::nullopt, nullptr);
    exec(*db, "CREATE TABLE t(v INTEGER)");
    exec(*db, "BEGIN IMMEDIATE");
    exec(*db, "INSERT INTO t VALUES(1)");
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { db->commit(); }),
              CoreDatabaseErrorCase::storage);
    // The refusal comes before COMMIT and leaves the transaction open, so the caller has to roll
    // back. A failed claim, by contrast, rolls back by itself.
    EXPECT_FALSE(db->autocommit());
    exec(*db, "ROLLBACK");
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t"), 0u);
}

// After SQLite committed, a failing sync, barrier or after-sync step cannot claim that nothing
// changed: the row is stored. The outcome is reported as uncertain and no claim stays held.
TEST_F(CoreSQLiteTest, FailureAfterSQLiteCommittedIsUncertain) {
    auto db = openWithTable();
    struct Row {
        const char* name;
        std::function<void()> afterSync;
        bool failLaterLook;
    };
    const std::vector<Row> rows = {
        {"the step after the sync fails",
         [] { throw CoreDatabaseError(CoreDatabaseErrorCase::storage); }, false},
        {"the log cannot be examined after COMMIT", nullptr, true},
    };
    std::uint8_t key = 0x10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int looks = 0;
        // A commit looks at the log once before COMMIT and once after. Throwing on the second look
        // puts the failure after the row is stored.
        db->setLogIdentityReaderForTesting([&](const std::string& path) {
            if (++looks == 2 && row.failLaterLook)
                throw std::system_error(EIO, std::generic_category());
            return coreFileIdentity(path);
        });
        exec(*db, "BEGIN IMMEDIATE");
        // The key is raised before use, so the rows get 0x11 and 0x12, and the count at the end of
        // the round looks for the same key.
        exec(*db, "INSERT INTO t VALUES(?, 9)", {V::bytes(Bytes{++key})});
        try {
            db->commit(row.afterSync);
            ADD_FAILURE() << "commit succeeded";
        } catch (const CoreSyncError& error) {
            EXPECT_EQ(error.errorCase(), CoreSyncErrorCase::storageUncertain);
            EXPECT_EQ(error.description().find("Nothing was changed"), std::string::npos);
        }
        // Autocommit is back on because SQLite finished the transaction. The revision nevertheless
        // stays uncertified, since nothing confirmed that the data reached the disk.
        EXPECT_TRUE(db->autocommit());
        EXPECT_FALSE(db->mark().heldClaim());
        EXPECT_EQ(db->certifiedRevision(), std::nullopt);
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t WHERE k=?", {V::bytes(Bytes{key})}), 1u);
    }
    // The reader refers to variables of the finished loop, so it must not stay installed.
    db->setLogIdentityReaderForTesting({});
}

// Hands the connection these readings of its log's identity, one per look; what is left of them
// tells how many looks the commit took.
std::shared_ptr<std::deque<CoreFileIdentityResult>>
scriptLogIdentities(CoreSQLite& db, const std::vector<CoreFileIdentityResult>& script) {
    // The closure and the caller share one queue, so the caller sees what the commit consumed.
    // Readings left over mean fewer looks than scripted, and a look at an empty queue is reported
    // from within the reader.
    auto readings =
        std::make_shared<std::deque<CoreFileIdentityResult>>(script.begin(), script.end());
    db.setLogIdentityReaderForTesting([readings](const std::string&) {
        EXPECT_FALSE(readings->empty());
        auto next = readings->front();
        readings->pop_front();
        return next;
    });
    return readings;
}

// The log's identity decides whether the commit syncs the files itself. Whenever SQLite's own
// sync cannot be seen (the identity is unknown before or after COMMIT, or did not change), the
// files are synced before the marker is published.
TEST_F(CoreSQLiteTest, CommitSyncsWheneverTheLogsOwnSyncCannotBeSeen) {
    using Kind = CoreFileIdentityResult::Kind;
    // a and b agree in the first two numbers, the device and inode, and differ in the size and the
    // last field: the same log file after it was written.
    const CoreFileIdentityResult a{Kind::present, {1, 2, 4096, 3, 4, 5, 6}};
    const CoreFileIdentityResult b{Kind::present, {1, 2, 8192, 3, 4, 5, 7}};
    const CoreFileIdentityResult unusable{Kind::unusable, {}};
    const CoreFileIdentityResult absent{Kind::absent, {}};
    struct Row {
        const char* name;
        std::vector<CoreFileIdentityResult> readings;
        bool syncs;
    };
    // The "unknown before" row scripts a single reading. Once the first look fails to identify the
    // log, a sync is certain and the commit does not look again.
    const std::vector<Row> rows = {
        {"log changed: SQLite synced it", {a, b}, false},
        {"log unchanged", {a, a}, true},
        {"no log before or after", {absent, absent}, true},
        {"unknown before", {unusable}, true},
        {"unknown after", {a, unusable}, true},
    };
    auto db = openWithTable();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto readings = scriptLogIdentities(*db, row.readings);
        // The counter runs on for the life of the connection, so each row compares with its value
        // just before the commit.
        const auto syncs = db->fileSyncCount();
        // OR REPLACE lets the same key be written in each row without a clash.
        writeTransaction(*db, [&] { exec(*db, "INSERT OR REPLACE INTO t VALUES(x'03', 3)"); });
        EXPECT_TRUE(readings->empty());
        EXPECT_EQ(db->fileSyncCount() - syncs, row.syncs ? 1u : 0u);
        EXPECT_EQ(db->markerIsClean(), true);
    }
}

// The folder is synced for the first commit of a connection and again only when the log is
// another file (another device or inode) than the one the last barrier covered, or when the log
// could not be looked at after COMMIT; the file syncs alone make the other commits durable.
TEST_F(CoreSQLiteTest, CommitSyncsTheFolderOnlyForALogItHasNotCovered) {
    using Kind = CoreFileIdentityResult::Kind;
    // The size also fills the last field, so a log of another size counts as changed while its
    // inode still says whether it is the same file.
    auto log = [](std::uint64_t inode, std::uint64_t size) {
        return CoreFileIdentityResult{Kind::present, {1, inode, size, 3, 4, 5, size}};
    };
    const CoreFileIdentityResult unusable{Kind::unusable, {}};
    const CoreFileIdentityResult absent{Kind::absent, {}};
    struct Row {
        const char* name;
        std::vector<CoreFileIdentityResult> readings; // before and after COMMIT
        bool barrier;
    };
    // In order: each row's commit follows the one above it on the same connection.
    const std::vector<Row> rows = {
        {"first commit of the connection", {log(2, 4096), log(2, 8192)}, true},
        {"the same log grew", {log(2, 8192), log(2, 12288)}, false},
        {"the same log, unchanged", {log(2, 12288), log(2, 12288)}, false},
        {"another inode", {log(2, 12288), log(7, 4096)}, true},
        {"the same new log again", {log(7, 4096), log(7, 8192)}, false},
        {"another device", {log(7, 8192), {Kind::present, {9, 7, 8192, 3, 4, 5, 6}}}, true},
        {"unknown after", {log(7, 8192), unusable}, true},
        {"a known log after an unknown one", {log(7, 8192), log(7, 12288)}, true},
        {"unknown before: never looked at after", {unusable}, true},
        {"no log after", {absent, absent}, true},
        {"no log again", {absent, absent}, true},
    };
    // Does not use openWithTable, whose own commit would use up the folder sync that the first row
    // expects.
    auto db = openDurable(database());
    // The rows build on each other. Once inode 7 is covered, its growth from 4096 to 8192 bytes
    // needs no barrier, but the same inode number on device 9 does. A missing log is never
    // remembered as covered, so both rows without a log sync the folder.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto readings = scriptLogIdentities(*db, row.readings);
        const auto barriers = db->directoryBarrierCount();
        // Creates the table in the first row and changes nothing later, yet each commit still
        // takes the full path, because the scripted readings decide what it syncs.
        writeTransaction(*db, [&] { exec(*db, "CREATE TABLE IF NOT EXISTS t(v INTEGER)"); });
        EXPECT_TRUE(readings->empty());
        EXPECT_EQ(db->directoryBarrierCount() - barriers, row.barrier ? 1u : 0u);
        EXPECT_EQ(db->markerIsClean(), true);
    }
    db->setLogIdentityReaderForTesting({});

    // On the real log: the first commit of a new connection syncs the folder, later ones do not.
    db.reset();
    // A new connection starts with no covered log and a barrier count of zero, so the total after
    // three commits can be compared with 1 directly.
    db = openDurable(database());
    for (std::uint64_t i = 0; i < 3; ++i)
        writeTransaction(*db, [&] { exec(*db, "INSERT INTO t VALUES(?)", {V::integer(i)}); });
    EXPECT_EQ(db->directoryBarrierCount(), 1u);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t"), 3u);
}

TEST_F(CoreSQLiteTest, AFailedClaimTurnsTheCommitIntoARollback) {
    auto db = openWithTable();
    // A fresh record must grow the file to 160 bytes; a file-size limit below that makes the
    // claim's write short. The child runs its own connection so the limit stays there.
    ::truncate((gateDir() / "durability").c_str(), 0);
    const pid_t child = test_support::forkWhenQuiet();
    if (child == 0) {
        // Failed checks are counted and handed over as the exit status. Leaving through _exit
        // skips destructors, so the child does not close the connection it inherited from the
        // parent.
        int failures = 0;
        auto check = [&](bool ok) { failures += ok ? 0 : 1; };
        // Opened before the limit is set, since opening has to write files of its own.
        auto own = openDurable(database());
        // Going over the size limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write fails or comes up short and the claim can report that.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        exec(*own, "BEGIN IMMEDIATE");
        exec(*own, "INSERT INTO t VALUES(x'04', 4)");
        try {
            own->commit();
            check(false);
        } catch (const CoreDatabaseError& error) {
            check(error.errorCase() == CoreDatabaseErrorCase::storage);
        }
        // Autocommit being on shows that the commit ended the transaction itself; the count of
        // zero shows that it ended in a rollback.
        check(own->autocommit());
        check(!own->mark().heldClaim());
        check(scalar(*own, "SELECT count(*) FROM t") == 0);
        // The failed claim left "writers" unlocked while its connection lives on.
        const int writers = ::open((gateDir() / "writers").c_str(), O_RDWR | O_CLOEXEC);
        // A flock belongs to the open file it was taken on, so this separate descriptor would be
        // refused even within the same process if the claim still held the lock.
        check(writers >= 0 && ::flock(writers, LOCK_EX | LOCK_NB) == 0);
        ::close(writers);
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Separates a child killed by a signal from one whose checks failed.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // No claim was left behind: the writers lock is free.
    EXPECT_TRUE(db->mark().adoptIdleClaim().has_value());
}

TEST_F(CoreSQLiteTest, CertificationPublishesForAWriterThatDied) {
    auto db = openWithTable();
    // A second mark on the same store plays the other writer. Releasing its claim without
    // publishing leaves the record as a crash would, with no process needed.
    auto other = CoreDurabilityMark::open(db->path(), CorePrivacyGate::forStore(db->path()));
    other->claim();
    other->releaseClaim(); // died between claim and publication
    EXPECT_EQ(db->markerIsClean(), false);
    // Makes the files durable and publishes in the other writer's place, so the unfinished claim
    // does not keep the marker unclean.
    db->certifyDurable();
    EXPECT_EQ(db->markerIsClean(), true);
    EXPECT_EQ(db->certifiedRevision(), db->dataVersion());
}

TEST_F(CoreSQLiteTest, CertificationInsideAWriteCertifiesNothing) {
    auto db = openWithTable();
    exec(*db, "BEGIN IMMEDIATE");
    exec(*db, "INSERT INTO t VALUES(x'05', 5)");
    // The call still syncs exactly once inside the open transaction. It certifies no revision,
    // because the uncommitted row can still be rolled back.
    const auto syncs = db->fileSyncCount();
    db->certifyDurable();
    EXPECT_EQ(db->fileSyncCount(), syncs + 1);
    EXPECT_FALSE(db->certifiedRevision());
    exec(*db, "ROLLBACK");
}

TEST_F(CoreSQLiteTest, RelaxedCommitKeepsACleanMarkerClean) {
    auto db = openWithTable();
    ASSERT_EQ(db->markerIsClean(), true);
    db->enterNormalSynchronous();
    EXPECT_EQ(scalar(*db, "PRAGMA synchronous"), 1u);
    exec(*db, "BEGIN IMMEDIATE");
    // SQLite does not let the synchronous level change inside a transaction, so the switch has to
    // come before BEGIN.
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { db->enterNormalSynchronous(); }),
              CoreDatabaseErrorCase::storage);
    exec(*db, "INSERT INTO t VALUES(x'06', 6)");
    // Commits without claiming or certifying. The revision is therefore gone, while the marker
    // keeps the clean state it had before.
    db->relaxedCommit();
    EXPECT_FALSE(db->certifiedRevision());
    EXPECT_FALSE(db->mark().heldClaim());
    db->restoreFullSynchronous();
    EXPECT_TRUE(db->durableConfiguration());
    EXPECT_EQ(scalar(*db, "PRAGMA synchronous"), 2u);
    EXPECT_EQ(db->markerIsClean(), true);
    // Without NORMAL synchronisation a relaxed commit is refused.
    exec(*db, "BEGIN IMMEDIATE");
    // The refusal leaves the transaction open, and that is what restoreFullSynchronous has to end
    // before it can set the level.
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { db->relaxedCommit(); }),
              CoreDatabaseErrorCase::storage);
    db->restoreFullSynchronous(); // rolls the open transaction back
    EXPECT_TRUE(db->autocommit());
}

TEST_F(CoreSQLiteTest, FailedRestoreDisablesDurableCommitsUntilReopened) {
    auto db = openWithTable();
    db->close();
    // With the connection closed the settings cannot be restored. The call does not throw but
    // records the failure, and the commit below is refused as storage, where other calls on a
    // closed connection report closed.
    db->restoreFullSynchronous();
    EXPECT_FALSE(db->durableConfiguration());
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { db->commit(); }),
              CoreDatabaseErrorCase::storage);
}

TEST_F(CoreSQLiteTest, CloseRefusesAnOpenTransactionThenClosesCleanly) {
    auto db = openWithTable();
    exec(*db, "BEGIN IMMEDIATE");
    // Being refused as busy leaves the connection fully usable: the insert and commit that follow
    // run in the same transaction.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { db->close(); }), CorePrivacyErrorCase::busy);
    exec(*db, "INSERT INTO t VALUES(x'07', 7)");
    db->commit();
    db->close();
    EXPECT_FALSE(db->isOpen());
    // SQLite deletes the log when the last connection closes cleanly.
    EXPECT_FALSE(fs::exists(database().string() + "-wal"));
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { db->prepare("SELECT 1"); }),
              CorePrivacyErrorCase::closed);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { db->dataVersion(); }),
              CorePrivacyErrorCase::closed);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { db->certifyDurable(); }),
              CorePrivacyErrorCase::closed);
    // Closing twice is an error, not a silent repeat.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { db->close(); }), CorePrivacyErrorCase::closed);

    // Closing checkpointed the log into the file; the marker was refreshed and stays clean.
    auto again = openDurable(database());
    EXPECT_EQ(again->markerIsClean(), true);
    EXPECT_EQ(scalar(*again, "SELECT v FROM t"), 7u);
}

// The two halves of the revision split the sources of change. An insert by a moves only a's
// localChanges, by one for the one row; an insert by b moves only the dataVersion that a sees. A
// cached reading is current only while both stay the same.
TEST_F(CoreSQLiteTest, DataVersionSeparatesOtherConnectionsFromOwnChanges) {
    auto a = openWithTable();
    auto b = openDurable(database());
    const auto start = a->dataVersion();
    writeTransaction(*a, [&] { exec(*a, "INSERT INTO t VALUES(x'08', 8)"); });
    const auto own = a->dataVersion();
    EXPECT_EQ(own.dataVersion, start.dataVersion);
    EXPECT_EQ(own.localChanges, start.localChanges + 1);
    writeTransaction(*b, [&] { exec(*b, "INSERT INTO t VALUES(x'09', 9)"); });
    const auto other = a->dataVersion();
    EXPECT_NE(other.dataVersion, own.dataVersion);
    EXPECT_EQ(other.localChanges, own.localChanges);
}

TEST_F(CoreSQLiteTest, LeftOpenAtExitKeepsTheLog) {
    {
        auto db = openWithTable();
        // Without this flag the connection would be closed on destruction, and the log would be
        // removed as after an explicit close.
        db->leaveOpenAtExit = true;
    }
    EXPECT_TRUE(fs::exists(database().string() + "-wal"));
    auto again = openDurable(database()); // the file stays usable meanwhile
    EXPECT_EQ(scalar(*again, "SELECT count(*) FROM t"), 0u);
}

TEST_F(CoreSQLiteTest, SecondProcessWaitsForTheOpeningLock) {
    { auto db = openWithTable(); }
    // The first pipe tells the parent that the lock is held; the second gets its byte just before
    // the lock is released.
    int locked[2];
    int releasing[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(releasing), 0);
    const pid_t child = test_support::forkWhenQuiet();
    if (child == 0) {
        // The child takes the lock through the gate alone and never opens the database, so the
        // opening lock is the only thing the parent can be waiting for.
        const auto gate = CorePrivacyGate::forStore(database());
        auto directory = gate.openDirectory();
        auto lease = gate.takeLock(directory.get(), "database-open", true, true);
        char byte = 1;
        (void)!::write(locked[1], &byte, 1);
        ::usleep(200 * 1000);
        (void)!::write(releasing[1], &byte, 1);
        lease->release();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child holds the lock. Without this the parent could open first and the wait
    // would never be tested.
    ASSERT_EQ(::read(locked[0], &byte, 1), 1);
    auto db = openDurable(database());
    // The open could only finish after the other process let go of the lock.
    ::fcntl(releasing[0], F_SETFL, O_NONBLOCK);
    // The child writes this byte after 200 ms and only then releases, so an open that waited finds
    // it already there. Had the open not waited, the non-blocking read would return -1 at once
    // instead of hiding the mistake by waiting.
    EXPECT_EQ(::read(releasing[0], &byte, 1), 1);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t"), 0u);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (int fd : {locked[0], locked[1], releasing[0], releasing[1]})
        ::close(fd);
}

TEST_F(CoreSQLiteTest, PendingErasureRefusesTheOpen) {
    const auto gate = CorePrivacyGate::forStore(database());
    CorePrivacyGate::State state;
    state.generation = Uuid::random();
    // A deletion equal to the current generation is what the open recognises as an erasure in
    // progress.
    state.deletion = state.generation;
    gate.writeFile("state.json", CorePrivacyGate::encodeState(state));
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { openDurable(database()); }),
              CorePrivacyErrorCase::deleting);
    // The refusal comes before SQLite gets to create the file, so an erased store does not
    // reappear as an empty one.
    EXPECT_FALSE(fs::exists(database()));
}

TEST(CoreDatabaseErrorTest, DescriptionsAndKeys) {
    const CoreDatabaseError incompatible(CoreDatabaseErrorCase::incompatible);
    EXPECT_EQ(incompatible.description(),
              "Pelko’s saved data on this device is from another version. Nothing was changed.");
    EXPECT_EQ(incompatible.descriptionKey(), "g.cba3ed2782fe1f495786");
    // Each case needs its own key, or two different messages would share one translation.
    EXPECT_EQ(CoreDatabaseError(CoreDatabaseErrorCase::storage).descriptionKey(),
              "g.8d73dffdf9c6f34cbe7e");
    EXPECT_EQ(CoreDatabaseError(CoreDatabaseErrorCase::draftConflict).code(), 4);

    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.cba3ed2782fe1f495786", "translated");
    // The error object was built before this table came into force and still returns the
    // translation, so the text is looked up when description is called and not stored in the
    // error.
    platform::ScopedStringsTable scope(table);
    EXPECT_EQ(incompatible.description(), "translated");
}

} // namespace
} // namespace pelko::storage
