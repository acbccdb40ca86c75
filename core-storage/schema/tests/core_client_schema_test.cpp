/*
 * Opens real files in a temporary folder through `checkIdentity` and checks what becomes of them:
 * creation, reopening, refusal, and migration from versions 1 and 2. Fixtures are written with
 * plain SQLite or as raw bytes, so the engine meets them as it would a user's file, and results
 * are read back as rows, as schema text or as the file's own bytes. The older schemas are derived
 * from the current statement list: version 2 swaps three index statements, and version 1 then
 * edits version 2's text. A change to the current list therefore reaches both fixtures, and the
 * pinned fingerprints are what make it show.
 */
#include "core-storage/schema/core_client_schema.h"
#include "core-storage/schema/testing/client_database_file.h"
#include "core-storage/sqlite/core_durability_mark.h"
#include "core-storage/sqlite/testing/storage_test_support.h"
#include "core/base/testing/error_case.h"

#include <gtest/gtest.h>
#include <regex>
#include <sqlite3.h>

namespace pelko::storage {

using test_support::errorCaseOf;
namespace {

namespace fs = std::filesystem;
using testing::readAll;
using testing::TempDir;
using testing::writeAll;
using V = CoreSQLiteValue;

// The returned pointer owns the connection. Tests that look at the main file's header after
// creating a database let it go out of scope first, because in WAL mode committed pages may still
// be in the log while a connection is open. A refusal comes as an exception, which is why those
// calls sit inside `errorCaseOf`.
std::unique_ptr<CoreSQLite> openClient(const fs::path& path) {
    return CoreSQLite::openDatabase(path, std::nullopt, checkIdentity);
}

// Builds a fixture with plain SQLite, outside the engine.
void runRaw(const fs::path& path, const std::vector<std::string>& statements) {
    // The ASSERT macros return from this helper but not from the test that called it, so after a
    // failed statement the test goes on with a partly built file and its later failures follow
    // from that one.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Outside an explicit transaction each string commits by itself, so the order of the list
    // matters: tables come before their rows, and triggers created earlier fire for rows inserted
    // later.
    for (const auto& sql : statements) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << sql << ": " << (message ? message : "");
    }
    sqlite3_close(db);
}

// Reads the first column of the first row. The query must give a row, and further rows are
// ignored, so a test that cares how many there are has to ask for count(*).
std::uint64_t scalar(CoreSQLite& db, std::string_view sql, const CoreSQLiteValues& values = {}) {
    auto statement = db.prepare(sql, values);
    EXPECT_TRUE(db.step(statement));
    return db.columnUInt64(statement, 0);
}

// Also reads just the first row, so a query without ORDER BY or a narrowing WHERE proves something
// only when one row can match.
Bytes bytesOf(CoreSQLite& db, std::string_view sql, const CoreSQLiteValues& values = {}) {
    auto statement = db.prepare(sql, values);
    EXPECT_TRUE(db.step(statement)) << sql;
    return db.columnBytes(statement, 0);
}

// `count` copies of `byte`; the count comes first, as in every other test's `filled`.
Bytes filled(std::size_t count, std::uint8_t byte) {
    return Bytes(count, byte);
}
// Builds version 1's 32-byte draft targets: concat(p1, s) is 32 bytes with session s in the last
// 16, the half the migration keeps.
Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}
std::string hex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        // The high half goes first, as SQL blob literals need: 0xA1 gives "A1".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}
// Makes an SQL literal for statements that go through `runRaw`, which binds no values. Empty input
// gives x'', a blob of length zero and not NULL.
std::string blob(const Bytes& bytes) {
    return "x'" + hex(bytes) + "'";
}

// The hash covers the texts, their order and where one ends and the next begins: "a" and "b" are
// joined as "a\nb", which differs from a single "ab". It is a template because it takes both the
// span of views and the fixtures' vectors of strings.
template <class Statements> std::uint64_t fingerprint(const Statements& statements) {
    std::string joined;
    for (std::string_view sql : statements) {
        if (!joined.empty())
            joined += '\n';
        joined += sql;
    }
    return coreFnv1a64(asBytes(joined));
}

// Version 2's statements: its receipt indexes held the command's state, and one more ran over
// (host,state,ordinal). Pinned by the fingerprint version 2 had, so the fixture is that schema.
std::vector<std::string> versionTwoStatements() {
    // Maps the full text of a current index statement to what version 2 had in its place. Three
    // statements become four, so the 70 of version 3 turn into 71.
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> older = {
        {"CREATE INDEX IF NOT EXISTS receipt_index_host_operation ON receipt_index(host,operation)",
         {"CREATE INDEX IF NOT EXISTS receipt_index_host_operation ON "
          "receipt_index(host,operation,state)",
          "CREATE INDEX IF NOT EXISTS receipt_index_unresolved ON "
          "receipt_index(host,state,ordinal)"}},
        {"CREATE INDEX IF NOT EXISTS receipt_index_decision ON receipt_index(target,operation)",
         {"CREATE INDEX IF NOT EXISTS receipt_index_decision ON "
          "receipt_index(target,operation,state)"}},
        {"CREATE INDEX IF NOT EXISTS receipt_index_logical ON "
         "receipt_index(logical_target,operation)",
         {"CREATE INDEX IF NOT EXISTS receipt_index_logical ON "
          "receipt_index(logical_target,operation,state)"}},
    };
    std::vector<std::string> statements;
    for (std::string_view sql : clientSchemaStatements()) {
        // The match is on the whole text. If a current index statement is reworded without
        // changing its key here, nothing matches and the new text slips into the old schema, which
        // the version 2 fingerprint test then reports.
        const auto replaced = std::find_if(older.begin(), older.end(),
                                           [&](const auto& pair) { return pair.first == sql; });
        // Replacements go in at the position of the statement they stand for, which keeps the
        // creation order that the fingerprint depends on.
        if (replaced == older.end())
            statements.emplace_back(sql);
        else
            statements.insert(statements.end(), replaced->second.begin(), replaced->second.end());
    }
    return statements;
}

std::vector<std::string> versionTwoSchema() {
    auto statements = versionTwoStatements();
    statements.push_back("PRAGMA application_id=1347177283");
    statements.push_back("PRAGMA user_version=2");
    return statements;
}

// GoogleTest constructs a new fixture object for each test, so each starts with its own folder and
// no database in it.
class ClientSchemaTest : public ::testing::Test {
  protected:
    // Gives the path without creating anything, so a test that opens it at once exercises the
    // missing-file case.
    fs::path database() const { return temp.path() / "client.sqlite"; }
    TempDir temp;
};

TEST_F(ClientSchemaTest, NewFileGetsEveryTableIndexAndTrigger) {
    // Adding or removing a schema statement means changing this count and the fingerprint
    // together, and also deciding how existing files get the same change.
    ASSERT_EQ(clientSchemaStatements().size(), 70u);
    {
        auto db = openClient(database());
        EXPECT_TRUE(db->durableConfiguration());
        EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3u);
        EXPECT_EQ(scalar(*db, "PRAGMA application_id"), 1347177283u);
        // Group 1 is the kind of object and group 3 its name; group 2 takes the optional IF NOT
        // EXISTS so that the name stays in the same group either way.
        const std::regex created(R"(^CREATE (TABLE|INDEX|TRIGGER) (IF NOT EXISTS )?(\w+))");
        std::size_t objects = 0;
        for (std::string_view sql : clientSchemaStatements()) {
            std::cmatch match;
            ASSERT_TRUE(std::regex_search(sql.begin(), sql.end(), match, created)) << sql;
            std::string type = match[1].str();
            // sqlite_master stores the type in lower case, while the statements write it in
            // capitals.
            for (auto& c : type)
                c = static_cast<char>(std::tolower(c));
            // In SQLite a blob never equals a text, so the cast makes the comparison work
            // whichever way the engine binds the value.
            EXPECT_EQ(scalar(*db,
                             "SELECT count(*) FROM sqlite_master WHERE type=CAST(? AS TEXT) AND "
                             "name=CAST(? AS TEXT)",
                             {V::text(type), V::text(match[3].str())}),
                      1u)
                << match[3].str();
            ++objects;
        }
        EXPECT_EQ(objects, 70u);
        // The loop proves that nothing is missing; this total proves that nothing extra was made.
        // SQLite's own objects, such as automatic indexes, have names starting with sqlite_ and
        // are left out.
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"),
                  70u);
        EXPECT_EQ(db->markerIsClean(), true);
    }
    const std::string file = readAll(database());
    // An SQLite header is 100 bytes. Stopping here on a shorter file keeps the substr calls below
    // from throwing.
    ASSERT_GE(file.size(), 100u);
    EXPECT_EQ(file.substr(68, 4), "PLKC");
    // Offset 60 holds the user version as a big-endian 32-bit number, so 3 is stored as 0, 0, 0,
    // 3. The explicit length is needed because the literal begins with NUL bytes.
    EXPECT_EQ(file.substr(60, 4), std::string("\0\0\0\3", 4));
}

// The statements are the file format: their texts are pinned by a fingerprint of the list, and
// the file keeps each one as written (SQLite drops only "IF NOT EXISTS" from what it stores).
TEST_F(ClientSchemaTest, StoredSchemaIsTheStatementsAsWritten) {
    // Even a change of spacing alters these values. New files would then store a different text
    // from files already made, so a new fingerprint is right only together with a decision about
    // the file format.
    EXPECT_EQ(fingerprint(clientSchemaStatements()), 0xbc503ca28a03ab3aull);
    EXPECT_EQ(clientMigrationStatements(1).size(), 22u);
    EXPECT_EQ(fingerprint(clientMigrationStatements(1)), 0x5768e00f71c20f27ull);
    EXPECT_EQ(clientMigrationStatements(2).size(), 7u);
    EXPECT_EQ(fingerprint(clientMigrationStatements(2)), 0xb40ffe24eca89b4eull);

    auto db = openClient(database());
    // The first two groups do not capture here, so the name is group 1.
    const std::regex named(R"(^CREATE (?:TABLE|INDEX|TRIGGER) (?:IF NOT EXISTS )?(\w+))");
    for (std::string_view sql : clientSchemaStatements()) {
        std::cmatch match;
        ASSERT_TRUE(std::regex_search(sql.begin(), sql.end(), match, named)) << sql;
        std::string expected(sql);
        // 14 is the length of "IF NOT EXISTS " with its trailing space; without it the expected
        // text would hold two spaces in a row.
        if (const auto at = expected.find("IF NOT EXISTS "); at != std::string::npos)
            expected.erase(at, 14);
        EXPECT_EQ(toString(bytesOf(*db,
                                   "SELECT CAST(sql AS BLOB) FROM sqlite_master WHERE "
                                   "name=CAST(? AS TEXT)",
                                   {V::text(match[1].str())})),
                  expected);
    }
}

TEST_F(ClientSchemaTest, ZeroLengthFileIsCreatedInPlace) {
    // A file of zero bytes counts as empty and becomes a database, whereas a file of a single byte
    // is refused as not being one.
    writeAll(database(), "");
    { auto db = openClient(database()); }
    EXPECT_EQ(readAll(database()).substr(68, 4), "PLKC");
}

TEST_F(ClientSchemaTest, ReceiptTriggersTrackDirtyCommands) {
    auto db = openClient(database());
    auto run = [&](std::string_view sql, const CoreSQLiteValues& values = {}) {
        auto statement = db->prepare(sql, values);
        db->stepToDone(statement);
        db->releaseSharedLock();
    };
    // The index row goes in before the command it names. Inserting command AA must then remove
    // that row and queue the command as dirty, with the command's rowid as its ordinal.
    run("INSERT INTO receipt_index VALUES(x'AA',1,x'01',x'02',x'03',x'04',0)");
    run("INSERT INTO client_commands(id,host,record) VALUES(x'AA',x'01',x'7B7D')");
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM receipt_index"), 0u);
    EXPECT_EQ(scalar(*db, "SELECT ordinal FROM receipt_index_dirty WHERE command=x'AA'"),
              scalar(*db, "SELECT rowid FROM client_commands WHERE id=x'AA'"));
    // A change of host has to reach the queued row as well. The query needs no WHERE, since AA is
    // the sole command in the queue.
    run("UPDATE client_commands SET host=x'05' WHERE id=x'AA'");
    EXPECT_EQ(bytesOf(*db, "SELECT host FROM receipt_index_dirty"), Bytes{0x05});
    // Deleting a command takes its queue entry along, so no dirty row is left pointing at a
    // command that is gone.
    run("DELETE FROM client_commands");
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM receipt_index_dirty"), 0u);
}

TEST_F(ClientSchemaTest, ForeignOrNewerFilesAreRefusedAndLeftUntouched) {
    struct Row {
        const char* name;
        std::vector<std::string> fixture;
        CoreDatabaseErrorCase expected;
    };
    // The last three version and id cases show that neither number is enough alone: an id with
    // version 0 is not taken for an empty file, although the fixture has no tables. SQLite reads
    // the id as a signed 32-bit number, so -2 comes back negative, and that open fails with
    // `storage` instead of `incompatible`.
    const std::vector<Row> rows = {
        {"another application's tables",
         {"CREATE TABLE notes(body TEXT)"},
         CoreDatabaseErrorCase::incompatible},
        {"ours at version 4",
         {"CREATE TABLE cursors(x)", "PRAGMA application_id=1347177283", "PRAGMA user_version=4"},
         CoreDatabaseErrorCase::incompatible},
        {"another application id",
         {"PRAGMA application_id=1234", "PRAGMA user_version=2"},
         CoreDatabaseErrorCase::incompatible},
        {"version without application id",
         {"PRAGMA user_version=2"},
         CoreDatabaseErrorCase::incompatible},
        {"application id without version",
         {"PRAGMA application_id=1347177283"},
         CoreDatabaseErrorCase::incompatible},
        {"application id that reads negative",
         {"PRAGMA application_id=-2"},
         CoreDatabaseErrorCase::storage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one path, so the folder beside the database and the old file are cleared
        // to keep one row from affecting the next. Neither call minds if there is nothing to
        // remove.
        fs::remove_all(temp.path() / "client.sqlite.privacy");
        fs::remove(database());
        runRaw(database(), row.fixture);
        // Set explicitly because the mode of a newly created file depends on the process umask,
        // and the check below compares against exactly 0644.
        fs::permissions(database(), static_cast<fs::perms>(0644));
        const std::string before = readAll(database());
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { openClient(database()); }), row.expected);
        EXPECT_EQ(readAll(database()), before);
        // The refused file keeps the permissions it came with.
        EXPECT_EQ(fs::status(database()).permissions(), static_cast<fs::perms>(0644));
        EXPECT_FALSE(fs::exists(database().string() + "-wal"));
        // Still in its own journal mode: never switched to WAL.
        EXPECT_EQ(static_cast<unsigned char>(before[18]), 1u);
        // Byte 18 of the header is the write version: 1 for a rollback journal, 2 for WAL. A
        // switch to WAL would change it even if no table were touched.
        EXPECT_EQ(static_cast<unsigned char>(readAll(database())[18]), 1u);
    }
}

// A refused file in WAL mode whose log still holds commits: closing the refused connection must
// not copy the log into the file, nor remove the log and its index.
TEST_F(ClientSchemaTest, RefusedFileKeepsItsUncopiedLog) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &raw), SQLITE_OK);
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
                            "CREATE TABLE cursors(x)", "INSERT INTO cursors VALUES(1)",
                            "PRAGMA application_id=1347177283", "PRAGMA user_version=4"})
        ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    // The last connection to close normally copies the log into the file and deletes it. This
    // setting prevents that, as wal_autocheckpoint=0 does for the commits before it, so the file
    // and its log are left on disk as after a crash.
    ASSERT_EQ(sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    // sqlite3_close reports SQLITE_BUSY if a statement is still open, so OK here means the raw
    // connection is really gone before the engine opens the file.
    ASSERT_EQ(sqlite3_close(raw), SQLITE_OK);
    const std::string wal = database().string() + "-wal";
    const std::string shm = database().string() + "-shm";
    const std::string file = readAll(database());
    const std::string log = readAll(wal);
    // A log's own header takes 32 bytes, so a longer file contains at least the start of a page
    // frame.
    ASSERT_GT(log.size(), 32u); // commits are in the log only

    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { openClient(database()); }),
              CoreDatabaseErrorCase::incompatible);
    EXPECT_TRUE(readAll(database()) == file); // not compared in the message: binary pages
    ASSERT_TRUE(fs::exists(wal));
    EXPECT_TRUE(readAll(wal) == log);
    // Existence is enough for the index: its content can change when a connection merely reads,
    // unlike the log's, which must be identical.
    EXPECT_TRUE(fs::exists(shm));

    // What the log holds is still there for its owner.
    ASSERT_EQ(sqlite3_open(database().c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA user_version", -1, &query, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
    // The 4 was committed after the switch to WAL and not copied into the main file, so it can be
    // read here only if the log is intact.
    EXPECT_EQ(sqlite3_column_int(query, 0), 4);
    sqlite3_finalize(query);
    sqlite3_close(raw);
}

TEST_F(ClientSchemaTest, FileThatIsNotADatabaseIsRefusedUnchanged) {
    std::string noise(4096, '\0');
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats: 7, 138, 13
    // and so on. The first byte is not the 'S' of an SQLite header, and the result is the same on
    // every run.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    writeAll(database(), noise);
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { openClient(database()); }),
              CoreDatabaseErrorCase::storage);
    EXPECT_EQ(readAll(database()), noise);
    EXPECT_FALSE(fs::exists(database().string() + "-wal"));
}

// Nothing at all is made or changed for a file that is not a database: no gate folder, no log,
// the same bytes and the same permissions. Files shorter than a page are included: SQLite would
// take them for an empty database and write over them.
TEST_F(ClientSchemaTest, FilesThatAreNotDatabasesLeaveTheDiskAsItWas) {
    std::string page(4096, '\0');
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    // The literal has 15 characters and the length of 16 takes in its closing NUL, as in a real
    // header. With 84 more bytes the content is exactly 100, the size of a header, and differs
    // from SQLite 3's signature in one character.
    const std::string older = std::string("SQLite format 2", 16) + std::string(84, 'x');
    // The sizes cover both sides of the header: a full page, 5 bytes, 1 byte, 15 bytes that stop
    // just before the signature's NUL, and 100 bytes.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"a page of noise", page},
        {"a short text", "hello"},
        {"one byte", std::string(1, '\0')},
        {"the first bytes of a header", std::string("SQLite format 3", 15)},
        {"another file format's header", older},
    };
    for (const auto& [name, content] : rows) {
        SCOPED_TRACE(name);
        writeAll(database(), content);
        fs::permissions(database(), static_cast<fs::perms>(0644));
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { openClient(database()); }),
                  CoreDatabaseErrorCase::storage);
        EXPECT_EQ(readAll(database()), content);
        EXPECT_EQ(fs::status(database()).permissions(), static_cast<fs::perms>(0644));
        EXPECT_FALSE(fs::exists(database().string() + "-wal"));
        EXPECT_FALSE(fs::exists(database().string() + "-shm"));
        // No folder is removed between rows, so one left behind by an earlier row would fail here
        // too.
        EXPECT_FALSE(fs::exists(database().string() + ".privacy"));
    }
}

TEST_F(ClientSchemaTest, CurrentVersionFileReopensAsItIs) {
    const Bytes target = filled(48, 0x11);
    {
        auto db = openClient(database());
        // BEGIN IMMEDIATE takes the write lock at once, and the engine's own `commit` ends the
        // transaction, so the row is stored before the connection closes.
        auto begin = db->prepare("BEGIN IMMEDIATE");
        db->step(begin);
        auto insert =
            db->prepare("INSERT INTO cursors VALUES(?,?)", {V::bytes(target), V::integer(5)});
        db->step(insert);
        db->commit();
    }
    auto db = openClient(database());
    // The row's survival shows that the second open recognised the file and did not build the
    // schema anew.
    EXPECT_EQ(scalar(*db, "SELECT sequence FROM cursors WHERE target=?", {V::bytes(target)}), 5u);
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3u);
}

// Version 1 kept 32-byte draft targets whose last 16 bytes are the session.
std::vector<std::string> versionOneSchema() {
    std::vector<std::string> statements;
    for (std::string text : versionTwoStatements()) {
        // The opening parenthesis is part of the name so that a table whose name merely begins the
        // same way is not matched. `draft_versions` and `retired_drafts` are not in the list, and
        // the version 1 test puts 32-byte targets into them under the unchanged statements.
        for (const char* table :
             {"logical_drafts(", "draft_submission_claims(", "draft_review_holds("}) {
            // rfind with position 0 tests whether the text starts with the prefix, so indexes and
            // triggers that mention the table are passed over.
            if (text.rfind(std::string("CREATE TABLE ") + table, 0) == 0) {
                // 17 is the length of "length(target)=16". If the constraint is ever worded
                // differently, find gives npos and replace throws, so the fixture cannot quietly
                // keep version 2's length.
                const auto at = text.find("length(target)=16");
                text.replace(at, 17, "length(target)=32");
            }
        }
        statements.push_back(text);
    }
    statements.push_back("PRAGMA application_id=1347177283");
    statements.push_back("PRAGMA user_version=1");
    return statements;
}

TEST_F(ClientSchemaTest, VersionOneMigratesWithoutLosingTypedText) {
    // p1 and p2 are two different first halves. Once the migration drops them, concat(p1, s) and
    // concat(p2, s) both become s, which is how each collision below is set up.
    const Bytes p1 = filled(16, 0xA1), p2 = filled(16, 0xA2);
    const Bytes s = filled(16, 0x51), t = filled(16, 0x52), u = filled(16, 0x53);
    auto fixture = versionOneSchema();
    const std::vector<std::string> rows = {
        // Session s: an empty and a typed draft collide; the typed one wins.
        "INSERT INTO logical_drafts(rowid,target,text,revision) VALUES(1," + blob(concat(p1, s)) +
            ",x'',x'01')",
        "INSERT INTO logical_drafts(rowid,target,text,revision) VALUES(2," + blob(concat(p2, s)) +
            ",x'7479706564',x'02')",
        // Session t: both typed; the newer wins and the older becomes a version.
        "INSERT INTO logical_drafts(rowid,target,text,revision) VALUES(3," + blob(concat(p1, t)) +
            ",x'6F6C646572',x'03')",
        "INSERT INTO logical_drafts(rowid,target,text,revision) VALUES(4," + blob(concat(p2, t)) +
            ",x'6E65776572',x'04')",
        // Two claims on one session and revision: the first keeps it, the second is held.
        "INSERT INTO draft_submission_claims(rowid,target,revision,command) VALUES(1," +
            blob(concat(p1, s)) + ",x'09',x'C1')",
        "INSERT INTO draft_submission_claims(rowid,target,revision,command) VALUES(2," +
            blob(concat(p2, s)) + ",x'09',x'C2')",
        "INSERT INTO draft_review_holds(command,target) VALUES(x'D1'," + blob(concat(p1, t)) + ")",
        // Versions: one re-keyed, one colliding and dropped.
        "INSERT INTO draft_versions VALUES(" + blob(concat(p1, u)) + ",x'0A',x'61')",
        "INSERT INTO draft_versions VALUES(" + blob(concat(p2, u)) + ",x'0A',x'62')",
        "INSERT INTO retired_drafts VALUES(" + blob(concat(p1, u)) + ",x'0B')",
        "INSERT INTO receipt_index VALUES(x'C1',1,x'01',x'02'," + blob(concat(p1, s)) + ",x'04',0)",
        "INSERT INTO receipt_index VALUES(x'C3',2,x'01',x'02'," + blob(t) + ",x'04',0)",
    };
    // Rows come after the whole schema, so the version 1 length checks and the triggers apply to
    // them as they would have in a live file.
    fixture.insert(fixture.end(), rows.begin(), rows.end());
    runRaw(database(), fixture);

    // This single open runs both migrations, the 22 steps from version 1 and then the 7 from
    // version 2.
    auto db = openClient(database());
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3u);
    auto text = [&](const Bytes& target) {
        return toString(
            bytesOf(*db, "SELECT text FROM logical_drafts WHERE target=?", {V::bytes(target)}));
    };
    EXPECT_EQ(text(s), "typed");
    EXPECT_EQ(text(t), "newer");
    // Four drafts on two sessions become two, one for each session.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM logical_drafts"), 2u);
    // The losing draft keeps its own revision, 03, when it becomes a version, so the typed text
    // can still be found under it.
    EXPECT_EQ(
        toString(bytesOf(*db, "SELECT text FROM draft_versions WHERE target=? AND revision=x'03'",
                         {V::bytes(t)})),
        "older");
    EXPECT_EQ(
        toString(bytesOf(*db, "SELECT text FROM draft_versions WHERE target=?", {V::bytes(u)})),
        "a");
    // Both rows of session u had revision 0A. The first, "a", was kept under the 16-byte key, and
    // no row may remain under a 32-byte one.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM draft_versions WHERE length(target)=32"), 0u);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM retired_drafts WHERE target=?", {V::bytes(u)}), 1u);
    EXPECT_EQ(
        bytesOf(*db, "SELECT command FROM draft_submission_claims WHERE target=?", {V::bytes(s)}),
        Bytes{0xC1});
    // The second claim is not lost when C1 keeps session s and revision 09: its command C2 turns
    // up as a review hold on the same session.
    EXPECT_EQ(scalar(*db,
                     "SELECT count(*) FROM draft_review_holds WHERE command=x'C2' AND "
                     "target=?",
                     {V::bytes(s)}),
              1u);
    EXPECT_EQ(scalar(*db,
                     "SELECT count(*) FROM draft_review_holds WHERE command=x'D1' AND "
                     "target=?",
                     {V::bytes(t)}),
              1u);
    // C1 was stored with a 32-byte logical target and is cut to the session, while C3 already had
    // 16 bytes and must come through unchanged.
    EXPECT_EQ(bytesOf(*db, "SELECT logical_target FROM receipt_index WHERE command=x'C1'"), s);
    EXPECT_EQ(bytesOf(*db, "SELECT logical_target FROM receipt_index WHERE command=x'C3'"), t);
    for (const char* name :
         {"logical_drafts_v1", "draft_submission_claims_v1", "draft_review_holds_v1"})
        EXPECT_EQ(scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name=CAST(? AS TEXT)",
                         {V::text(name)}),
                  0u)
            << name;
    // SQLite drops a table's indexes together with the table, so replacing a table means its
    // indexes must be created again.
    for (const char* name : {"draft_review_holds_target", "receipt_index_logical"})
        EXPECT_EQ(
            scalar(*db,
                   "SELECT count(*) FROM sqlite_master WHERE type='index' AND name=CAST(? AS TEXT)",
                   {V::text(name)}),
            1u)
            << name;
    // The last pass only finds version 3 and commits nothing durable; its claim is dropped, so
    // the marker waits for the next certification.
    db->certifyDurable();
    EXPECT_EQ(db->markerIsClean(), true);
}

TEST_F(ClientSchemaTest, MigrationStepsExistOnlyForVersionsOneAndTwo) {
    EXPECT_EQ(clientMigrationStatements(1).size(), 22u);
    EXPECT_EQ(clientMigrationStatements(2).size(), 7u);
    // Version 0 has no steps because an empty file is created directly at the current version, not
    // walked through the older ones.
    EXPECT_TRUE(clientMigrationStatements(0).empty());
    EXPECT_TRUE(clientMigrationStatements(3).empty());
}

// A step that fails rolls its whole version back: the file stays at the version it had.
TEST_F(ClientSchemaTest, FailedMigrationLeavesTheFileAtItsVersion) {
    struct Row {
        const char* name;
        std::vector<std::string> fixture;
        std::string breaking; // makes one step of the migration fail
        std::uint64_t version;
        std::vector<std::pair<std::string, std::uint64_t>> counts; // what still holds after
    };
    // Dropping an index beforehand makes the migration step that needs it fail. The failures come
    // late enough to leave work to undo: 19 steps in the first row and 3 in the second, where the
    // unresolved index and the state column must both be back.
    const std::vector<Row> rows = {
        {"version 1, step 20 fails",
         versionOneSchema(),
         "DROP INDEX receipt_index_logical",
         1,
         {{"SELECT count(*) FROM sqlite_master WHERE name='logical_drafts_v1'", 0}}},
        {"version 2, step 4 fails",
         versionTwoSchema(),
         "DROP INDEX receipt_index_decision",
         2,
         {{"SELECT count(*) FROM sqlite_master WHERE name='receipt_index_unresolved'", 1},
          {"SELECT count(*) FROM pragma_index_info('receipt_index_host_operation') WHERE "
           "name='state'",
           1}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = temp.path() / ("v" + std::to_string(row.version) + ".sqlite");
        auto fixture = row.fixture;
        // The drop goes last because the index must exist before it can be removed.
        fixture.push_back(row.breaking);
        runRaw(file, fixture);
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { openClient(file); }),
                  CoreDatabaseErrorCase::storage);
        // Opened without a configure step, since `checkIdentity` would try the same migration
        // again and throw before anything could be inspected.
        auto db = CoreSQLite::openDatabase(file, std::nullopt, nullptr);
        EXPECT_EQ(scalar(*db, "PRAGMA user_version"), row.version);
        for (const auto& [sql, expected] : row.counts)
            EXPECT_EQ(scalar(*db, sql), expected) << sql;
    }
}

TEST_F(ClientSchemaTest, VersionTwoFixtureIsWhatVersionTwoCreated) {
    EXPECT_EQ(fingerprint(versionTwoStatements()), 0x2e99da996b9c22c9ull);
}

// Every row stays as it was, and the file ends with exactly the schema a new file gets.
TEST_F(ClientSchemaTest, VersionTwoMigratesKeepingEveryRowWithNoIndexOverTheState) {
    auto fixture = versionTwoSchema();
    const std::string s1 = blob(filled(48, 0x31)), s2 = blob(filled(48, 0x32));
    const std::string l1 = blob(filled(16, 0x41));
    // The commands must be inserted before the index rows: the triggers delete a command's index
    // row when the command is inserted. The delete from the queue comes after both and leaves C5
    // as the one command still waiting.
    const std::vector<std::string> rows = {
        "INSERT INTO client_commands(id,host,record) VALUES(x'C1',x'01',x'7B317D')",
        "INSERT INTO client_commands(id,host,record) VALUES(x'C2',x'01',x'7B327D')",
        "INSERT INTO client_commands(id,host,record) VALUES(x'C3',x'01',x'7B337D')",
        "INSERT INTO client_commands(id,host,record) VALUES(x'C4',x'02',x'7B347D')",
        "INSERT INTO client_commands(id,host,record) VALUES(x'C5',x'01',x'7B357D')",
        // The triggers queued all five; four are indexed, the last still waits.
        "INSERT INTO receipt_index VALUES(x'C1',1,x'01'," + s1 + "," + l1 + ",x'6D',5)",
        "INSERT INTO receipt_index VALUES(x'C2',2,x'01'," + s1 + "," + l1 + ",x'6D',2)",
        "INSERT INTO receipt_index VALUES(x'C3',3,x'01'," + s2 + ",x'',x'61',1)",
        "INSERT INTO receipt_index VALUES(x'C4',4,x'02',x'',x'',x'64',4)",
        "DELETE FROM receipt_index_dirty WHERE command<>x'C5'",
        "INSERT INTO receipt_index_progress VALUES(x'01',5,5)",
        "INSERT INTO cursors VALUES(" + s1 + ",7)",
        "INSERT INTO logical_drafts VALUES(" + l1 + ",x'7479706564',x'01')",
    };
    fixture.insert(fixture.end(), rows.begin(), rows.end());
    runRaw(database(), fixture);
    // The dump is taken without `checkIdentity`, so the file is still at version 2, and this
    // connection closes before the migrating one opens.
    const std::string before = [&] {
        auto raw = CoreSQLite::openDatabase(database(), std::nullopt, nullptr);
        return testing::dumpTables(*raw);
    }();
    // Proves that the dump really holds rows, so that the later comparison cannot pass on two
    // empty texts. SQLite's quote() writes blobs as X'..' in capitals.
    ASSERT_NE(before.find("X'C5'"), std::string::npos);

    auto schemaOf = [](CoreSQLite& db) {
        std::string text;
        // Automatic indexes have a NULL sql, and joining NULL with || makes the whole line NULL;
        // ifnull keeps them in the comparison.
        auto statement = db.prepare("SELECT type||' '||name||' '||tbl_name||' '||ifnull(sql,'') "
                                    "FROM sqlite_master ORDER BY type,name");
        while (db.step(statement))
            text += db.columnText(statement, 0) + "\n";
        return text;
    };
    auto db = openClient(database());
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 3u);
    EXPECT_EQ(testing::dumpTables(*db), before);
    {
        auto fresh = openClient(temp.path() / "fresh.sqlite");
        EXPECT_EQ(schemaOf(*db), schemaOf(*fresh));
    }
    {
        // integrity_check gives the single row "ok" when it finds no trouble. It also compares
        // index entries with table rows, which matters after indexes have been rebuilt.
        auto check = db->prepare("PRAGMA integrity_check");
        ASSERT_TRUE(db->step(check));
        EXPECT_EQ(db->columnText(check, 0), "ok");
    }
    // Goes through every index on the table, automatic ones included, so the state column cannot
    // come back under another index name.
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM pragma_index_list('receipt_index') l JOIN "
                          "pragma_index_info(l.name) c WHERE c.name='state'"),
              0u);
    EXPECT_EQ(
        scalar(*db, "SELECT count(*) FROM sqlite_master WHERE name='receipt_index_unresolved'"),
        0u);
    // The rebuilt indexes hold the old rows: a search through each finds them.
    EXPECT_EQ(toString(bytesOf(*db, "SELECT CAST(group_concat(hex(command)) AS BLOB) FROM "
                                    "(SELECT command FROM receipt_index INDEXED BY "
                                    "receipt_index_decision WHERE target=" +
                                        s1 +
                                        " AND operation=x'6D' AND state IN (2,5) ORDER BY "
                                        "ordinal)")),
              "C1,C2");
    // INDEXED BY makes the statement fail if the named index cannot be used, so the answer cannot
    // come from a plain table scan. C4 alone has host 02 and operation 64, and its ordinal is 4.
    EXPECT_EQ(scalar(*db, "SELECT ordinal FROM receipt_index INDEXED BY "
                          "receipt_index_host_operation WHERE host=x'02' AND operation=x'64'"),
              4u);
    // C1 and C2 carry l1 with operation 6D. C3 and C4 have an empty logical target, so they must
    // not appear.
    EXPECT_EQ(toString(bytesOf(*db, "SELECT CAST(group_concat(hex(command)) AS BLOB) FROM "
                                    "(SELECT command FROM receipt_index INDEXED BY "
                                    "receipt_index_logical WHERE logical_target=" +
                                        l1 + " AND operation=x'6D' ORDER BY ordinal)")),
              "C1,C2");
}

} // namespace
} // namespace pelko::storage
