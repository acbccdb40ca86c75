/*
 * Decides whether a database file belongs to this client, then creates its schema or moves an
 * older one up to the current version. checkIdentity is the way in: it reads the file's version
 * and application id, configures a file it accepts, and hands over to createSchema or
 * migrateSchema. Both run the statement lists inside an immediate transaction and write the new
 * version number in that same transaction, so version and tables can't disagree after a failure.
 * Because the first look happens outside any transaction, each reads the version again once it
 * holds the write lock.
 */
#include "core-storage/schema/core_client_schema.h"

#include "core-storage/sqlite/core_database_error.h"

#include <array>
#include <string>

namespace pelko::storage {

namespace {

// Version 3, in the order the statements run. The first 17 are plain CREATE TABLE; all run in one
// transaction, so a file is either empty or complete.
constexpr std::array<std::string_view, 70> kCreate{
    "CREATE TABLE cursors(target BLOB PRIMARY KEY CHECK(length(target)=48),sequence INTEGER NOT "
    "NULL CHECK(sequence>=0))",
    "CREATE TABLE events(target BLOB NOT NULL,sequence INTEGER NOT NULL,message BLOB NOT NULL "
    "CHECK(length(message)=16),kind INTEGER NOT NULL,data BLOB NOT NULL,PRIMARY "
    "KEY(target,sequence))",
    "CREATE TABLE logical_drafts(target BLOB PRIMARY KEY CHECK(length(target)=16),text BLOB NOT "
    "NULL,revision BLOB NOT NULL)",
    "CREATE TABLE draft_versions(target BLOB NOT NULL,revision BLOB NOT NULL,text BLOB NOT "
    "NULL,PRIMARY KEY(target,revision))",
    "CREATE TABLE retired_drafts(target BLOB NOT NULL,revision BLOB NOT NULL,PRIMARY "
    "KEY(target,revision))",
    "CREATE TABLE host_bindings(endpoint BLOB PRIMARY KEY,host BLOB NOT NULL "
    "CHECK(length(host)=16))",
    "CREATE TABLE client_commands(id BLOB PRIMARY KEY,host BLOB NOT NULL,record BLOB NOT NULL)",
    "CREATE TABLE saved_sessions(target BLOB PRIMARY KEY CHECK(length(target)=48),record BLOB NOT "
    "NULL)",
    "CREATE TABLE submitted_drafts(command BLOB PRIMARY KEY,target BLOB NOT NULL "
    "CHECK(length(target)=48),revision BLOB NOT NULL,text BLOB NOT NULL)",
    "CREATE TABLE draft_submission_claims(target BLOB NOT NULL CHECK(length(target)=16),revision "
    "BLOB NOT NULL,command BLOB NOT NULL UNIQUE,PRIMARY KEY(target,revision))",
    "CREATE TABLE draft_review_holds(command BLOB PRIMARY KEY,target BLOB NOT NULL "
    "CHECK(length(target)=16))",
    "CREATE TABLE client_assets(target BLOB NOT NULL CHECK(length(target)=48),id BLOB NOT NULL "
    "CHECK(length(id)=16),record BLOB NOT NULL,PRIMARY KEY(target,id))",
    "CREATE TABLE client_asset_content(target BLOB NOT NULL,id BLOB NOT NULL,descriptor BLOB NOT "
    "NULL,verified INTEGER NOT NULL CHECK(verified IN (0,1)),data BLOB NOT NULL,PRIMARY "
    "KEY(target,id))",
    "CREATE TABLE client_asset_parts(target BLOB NOT NULL,id BLOB NOT NULL,offset INTEGER NOT NULL "
    "CHECK(offset>=0),data BLOB NOT NULL,PRIMARY KEY(target,id,offset))",
    "CREATE TABLE launch_forms(host BLOB NOT NULL CHECK(length(host)=16),id BLOB NOT NULL,revision "
    "BLOB NOT NULL,record BLOB NOT NULL,attempted INTEGER NOT NULL CHECK(attempted IN "
    "(0,1)),PRIMARY KEY(host,id))",
    "CREATE TABLE active_launch_forms(host BLOB PRIMARY KEY CHECK(length(host)=16),id BLOB NOT "
    "NULL)",
    "CREATE TABLE dictation_candidates(id BLOB PRIMARY KEY,target BLOB NOT NULL "
    "CHECK(length(target)=48),base_revision BLOB NOT NULL,revision INTEGER NOT NULL,text BLOB NOT "
    "NULL,final INTEGER NOT NULL CHECK(final IN (0,1)))",
    "CREATE TABLE IF NOT EXISTS reviewed_acp_configuration(command BLOB PRIMARY KEY,target BLOB "
    "NOT NULL,record BLOB NOT NULL,digest BLOB)",
    "CREATE INDEX IF NOT EXISTS reviewed_acp_target ON reviewed_acp_configuration(target)",
    "CREATE TABLE IF NOT EXISTS reviewed_acp_claims(target BLOB PRIMARY KEY,command BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS saved_acp_configuration(target BLOB PRIMARY KEY,record BLOB NOT "
    "NULL)",
    "CREATE TABLE IF NOT EXISTS reviewed_decisions(command BLOB PRIMARY KEY,target BLOB NOT NULL "
    "CHECK(length(target)=48),request BLOB NOT NULL,record BLOB NOT NULL,digest BLOB CHECK(digest "
    "IS NULL OR length(digest)=32))",
    "CREATE TABLE IF NOT EXISTS reviewed_decision_claims(target BLOB NOT NULL "
    "CHECK(length(target)=48),request BLOB NOT NULL,command BLOB NOT NULL UNIQUE,PRIMARY "
    "KEY(target,request))",
    "CREATE INDEX IF NOT EXISTS reviewed_decisions_target ON reviewed_decisions(target)",
    "CREATE TABLE IF NOT EXISTS draft_import_candidates(namespace BLOB NOT NULL,id BLOB NOT "
    "NULL,target BLOB NOT NULL CHECK(length(target)=48),record BLOB NOT NULL,PRIMARY "
    "KEY(namespace,id))",
    "CREATE TABLE IF NOT EXISTS draft_import_files(namespace BLOB NOT NULL,id BLOB NOT NULL,asset "
    "BLOB NOT NULL,data BLOB NOT NULL,PRIMARY KEY(namespace,id,asset))",
    "CREATE TABLE IF NOT EXISTS draft_transfer_outbox(id BLOB PRIMARY KEY,target BLOB NOT "
    "NULL,record BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS enrollment_attempts(id BLOB PRIMARY KEY,host BLOB NOT "
    "NULL,credential BLOB NOT NULL UNIQUE,command BLOB NOT NULL UNIQUE,record BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS enrollment_events(attempt BLOB NOT NULL,record BLOB NOT NULL)",
    "CREATE INDEX IF NOT EXISTS enrollment_events_attempt ON enrollment_events(attempt)",
    "CREATE TABLE IF NOT EXISTS host_observations(scope BLOB PRIMARY KEY,host BLOB NOT NULL "
    "CHECK(length(host)=16),record BLOB NOT NULL CHECK(length(record)<=1024),packet BLOB NOT NULL "
    "CHECK(length(packet)<=512),received_at INTEGER NOT NULL CHECK(received_at>0),clock_offset "
    "BLOB NOT NULL CHECK(length(clock_offset) IN (0,8)))",
    "CREATE TABLE IF NOT EXISTS narration_claims(target BLOB NOT NULL "
    "CHECK(length(target)=48),turn BLOB NOT NULL,message BLOB NOT NULL,state BLOB NOT NULL "
    "CHECK(length(state)=216),text BLOB NOT NULL,owner BLOB NOT NULL,PRIMARY "
    "KEY(target,turn,message))",
    "CREATE TABLE IF NOT EXISTS overview_scans(host BLOB NOT NULL,kind INTEGER NOT NULL,record "
    "BLOB NOT NULL,PRIMARY KEY(host,kind))",
    "CREATE TABLE IF NOT EXISTS overview_rows(host BLOB NOT NULL,kind INTEGER NOT NULL,item BLOB "
    "NOT NULL,record BLOB NOT NULL,scan BLOB NOT NULL,active INTEGER NOT NULL,PRIMARY "
    "KEY(host,kind,item))",
    "CREATE TABLE IF NOT EXISTS overview_dismissals(host BLOB NOT NULL,attention INTEGER NOT "
    "NULL,record BLOB NOT NULL,PRIMARY KEY(host,attention))",
    "CREATE TABLE IF NOT EXISTS preview_reviews(id BLOB PRIMARY KEY,target BLOB NOT NULL "
    "CHECK(length(target)=48),record BLOB NOT NULL)",
    "CREATE INDEX IF NOT EXISTS preview_reviews_target ON preview_reviews(target)",
    "CREATE TABLE IF NOT EXISTS preview_mutations(id BLOB PRIMARY KEY,review BLOB NOT NULL "
    "REFERENCES preview_reviews(id),revoking INTEGER NOT NULL CHECK(revoking IN(0,1)),digest BLOB "
    "CHECK(digest IS NULL OR length(digest)=32),cancelled INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS preview_mutation_review ON preview_mutations(review)",
    "CREATE TABLE IF NOT EXISTS preview_claims(target BLOB PRIMARY KEY,id BLOB NOT NULL REFERENCES "
    "preview_mutations(id))",
    "CREATE TABLE IF NOT EXISTS relay_upgrades(id BLOB PRIMARY KEY,original BLOB NOT NULL,digest "
    "BLOB NOT NULL,record BLOB NOT NULL,authenticated INTEGER NOT NULL DEFAULT 0,saved INTEGER NOT "
    "NULL DEFAULT 0,UNIQUE(original,digest))",
    "CREATE TABLE IF NOT EXISTS projection_checkpoints(target BLOB PRIMARY KEY "
    "CHECK(length(target)=48),cursor INTEGER NOT NULL CHECK(cursor>0),checkpoint BLOB NOT NULL "
    "CHECK(length(checkpoint)>0 AND length(checkpoint)<=67108864),omitted INTEGER NOT NULL "
    "CHECK(omitted IN(0,1)),terminal BLOB NOT NULL CHECK(length(terminal)<=262144))",
    "CREATE TABLE IF NOT EXISTS terminal_screens(target BLOB PRIMARY KEY "
    "CHECK(length(target)=48),record BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS trust_adoptions(id BLOB PRIMARY KEY,original BLOB NOT NULL,digest "
    "BLOB NOT NULL,invitation BLOB NOT NULL,record BLOB NOT NULL,saved INTEGER NOT NULL DEFAULT "
    "0,denied INTEGER NOT NULL DEFAULT 0,revision INTEGER NOT NULL DEFAULT 0,observed INTEGER NOT "
    "NULL DEFAULT 0,UNIQUE(original,digest,invitation))",
    "CREATE TABLE IF NOT EXISTS history_generations(id BLOB PRIMARY KEY,target BLOB NOT "
    "NULL,checkpoint BLOB NOT NULL,cursor INTEGER NOT NULL,goal INTEGER NOT NULL,state INTEGER NOT "
    "NULL,plan BLOB NOT NULL)",
    "CREATE INDEX IF NOT EXISTS history_generation_target ON history_generations(target,state)",
    "CREATE TABLE IF NOT EXISTS history_heads(target BLOB PRIMARY KEY,generation BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS history_items(generation BLOB NOT NULL,id BLOB NOT "
    "NULL,first_sequence INTEGER NOT NULL,first_line INTEGER NOT NULL,PRIMARY KEY(generation,id))",
    "CREATE INDEX IF NOT EXISTS history_item_order ON history_items(generation,first_sequence "
    "DESC,first_line DESC)",
    "CREATE TABLE IF NOT EXISTS history_revisions(generation BLOB NOT NULL,id BLOB NOT "
    "NULL,sequence INTEGER NOT NULL,line INTEGER NOT NULL,header BLOB NOT NULL,metadata BLOB NOT "
    "NULL,pending INTEGER NOT NULL,request BLOB NOT NULL,PRIMARY KEY(generation,id,sequence,line))",
    "CREATE INDEX IF NOT EXISTS history_pending ON history_revisions(generation,request,pending)",
    "CREATE TABLE IF NOT EXISTS history_metadata(digest BLOB PRIMARY KEY,record BLOB NOT "
    "NULL,labels BLOB NOT NULL,name BLOB NOT NULL,detail BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS history_text(generation BLOB NOT NULL,id BLOB NOT "
    "NULL,epoch_sequence INTEGER NOT NULL,epoch_line INTEGER NOT NULL,offset INTEGER NOT NULL,data "
    "BLOB NOT NULL,PRIMARY KEY(generation,id,epoch_sequence,epoch_line,offset))",
    "CREATE TABLE IF NOT EXISTS history_text_gaps(generation BLOB NOT NULL,id BLOB NOT "
    "NULL,epoch_sequence INTEGER NOT NULL,epoch_line INTEGER NOT NULL,offset INTEGER NOT "
    "NULL,sequence INTEGER NOT NULL,line INTEGER NOT NULL,PRIMARY "
    "KEY(generation,id,epoch_sequence,epoch_line,offset,sequence,line))",
    "CREATE TABLE IF NOT EXISTS history_gaps(generation BLOB NOT NULL,after_cursor INTEGER NOT "
    "NULL,through_cursor INTEGER NOT NULL,reason INTEGER NOT NULL,PRIMARY "
    "KEY(generation,after_cursor))",
    "CREATE TABLE IF NOT EXISTS replica_retention_gaps(target BLOB NOT NULL,after_cursor INTEGER "
    "NOT NULL,through_cursor INTEGER NOT NULL,PRIMARY KEY(target,after_cursor,through_cursor))",
    "CREATE INDEX IF NOT EXISTS submitted_drafts_target ON submitted_drafts(target)",
    "CREATE INDEX IF NOT EXISTS draft_review_holds_target ON draft_review_holds(target)",
    "CREATE TABLE IF NOT EXISTS receipt_index(command BLOB PRIMARY KEY,ordinal INTEGER NOT NULL "
    "UNIQUE,host BLOB NOT NULL,target BLOB NOT NULL,logical_target BLOB NOT NULL,operation BLOB "
    "NOT NULL,state INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS receipt_index_host ON receipt_index(host,ordinal)",
    "CREATE INDEX IF NOT EXISTS receipt_index_target ON receipt_index(target,ordinal)",
    "CREATE INDEX IF NOT EXISTS receipt_index_host_operation ON receipt_index(host,operation)",
    "CREATE INDEX IF NOT EXISTS receipt_index_decision ON receipt_index(target,operation)",
    "CREATE INDEX IF NOT EXISTS receipt_index_logical ON receipt_index(logical_target,operation)",
    "CREATE TABLE IF NOT EXISTS receipt_index_progress(host BLOB PRIMARY KEY,through INTEGER NOT "
    "NULL,ceiling INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS receipt_index_dirty(command BLOB PRIMARY KEY,host BLOB NOT "
    "NULL,ordinal INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS receipt_index_dirty_host ON receipt_index_dirty(host,ordinal)",
    "CREATE TRIGGER IF NOT EXISTS receipt_index_insert AFTER INSERT ON client_commands BEGIN "
    "DELETE FROM receipt_index WHERE command=NEW.id; INSERT OR REPLACE INTO receipt_index_dirty "
    "VALUES(NEW.id,NEW.host,NEW.rowid); END",
    "CREATE TRIGGER IF NOT EXISTS receipt_index_update AFTER UPDATE OF record,host ON "
    "client_commands BEGIN DELETE FROM receipt_index WHERE command=NEW.id; INSERT OR REPLACE INTO "
    "receipt_index_dirty VALUES(NEW.id,NEW.host,NEW.rowid); END",
    "CREATE TRIGGER IF NOT EXISTS receipt_index_delete AFTER DELETE ON client_commands BEGIN "
    "DELETE FROM receipt_index WHERE command=OLD.id; DELETE FROM receipt_index_dirty WHERE "
    "command=OLD.id; END",
};

// Version 1 to 2: draft targets and logical receipt targets lose their first 16 bytes.
constexpr std::array<std::string_view, 22> kMigrateFrom1{
    "ALTER TABLE logical_drafts RENAME TO logical_drafts_v1",
    "CREATE TABLE logical_drafts(target BLOB PRIMARY KEY CHECK(length(target)=16),text BLOB NOT "
    "NULL,revision BLOB NOT NULL)",
    "INSERT OR IGNORE INTO logical_drafts(rowid,target,text,revision) SELECT "
    "rowid,substr(target,17,16),text,revision FROM logical_drafts_v1 ORDER BY length(text)>0 "
    "DESC,rowid DESC",
    "UPDATE OR IGNORE draft_versions SET target=substr(target,17,16) WHERE length(target)=32",
    "DELETE FROM draft_versions WHERE length(target)=32",
    "INSERT OR IGNORE INTO draft_versions(target,revision,text) SELECT "
    "substr(o.target,17,16),o.revision,o.text FROM logical_drafts_v1 o WHERE length(o.text)>0 AND "
    "NOT EXISTS(SELECT 1 FROM logical_drafts n WHERE n.rowid=o.rowid) ORDER BY o.rowid",
    "UPDATE OR IGNORE retired_drafts SET target=substr(target,17,16) WHERE length(target)=32",
    "DELETE FROM retired_drafts WHERE length(target)=32",
    "ALTER TABLE draft_submission_claims RENAME TO draft_submission_claims_v1",
    "CREATE TABLE draft_submission_claims(target BLOB NOT NULL CHECK(length(target)=16),revision "
    "BLOB NOT NULL,command BLOB NOT NULL UNIQUE,PRIMARY KEY(target,revision))",
    "INSERT OR IGNORE INTO draft_submission_claims(rowid,target,revision,command) SELECT "
    "rowid,substr(target,17,16),revision,command FROM draft_submission_claims_v1 ORDER BY rowid",
    "ALTER TABLE draft_review_holds RENAME TO draft_review_holds_v1",
    "CREATE TABLE draft_review_holds(command BLOB PRIMARY KEY,target BLOB NOT NULL "
    "CHECK(length(target)=16))",
    "INSERT INTO draft_review_holds(rowid,command,target) SELECT "
    "rowid,command,substr(target,17,16) FROM draft_review_holds_v1",
    "INSERT OR IGNORE INTO draft_review_holds(command,target) SELECT "
    "o.command,substr(o.target,17,16) FROM draft_submission_claims_v1 o WHERE NOT EXISTS(SELECT 1 "
    "FROM draft_submission_claims n WHERE n.command=o.command) ORDER BY o.rowid",
    "DROP TABLE draft_review_holds_v1",
    "DROP TABLE draft_submission_claims_v1",
    "DROP TABLE logical_drafts_v1",
    "CREATE INDEX IF NOT EXISTS draft_review_holds_target ON draft_review_holds(target)",
    "DROP INDEX receipt_index_logical",
    "UPDATE receipt_index SET logical_target=substr(logical_target,17,16) WHERE "
    "length(logical_target)=32",
    "CREATE INDEX IF NOT EXISTS receipt_index_logical ON "
    "receipt_index(logical_target,operation,state)",
};

// Version 2 to 3: no receipt index holds a command's state, so settling a command rewrites the
// index's table row alone and none of its index trees. A query by state reads the rows its
// scope and operations find; the host index on (host,state,ordinal) goes, since without the
// state it would repeat receipt_index_host.
constexpr std::array<std::string_view, 7> kMigrateFrom2{
    "DROP INDEX receipt_index_unresolved",
    "DROP INDEX receipt_index_host_operation",
    "CREATE INDEX receipt_index_host_operation ON receipt_index(host,operation)",
    "DROP INDEX receipt_index_decision",
    "CREATE INDEX receipt_index_decision ON receipt_index(target,operation)",
    "DROP INDEX receipt_index_logical",
    "CREATE INDEX receipt_index_logical ON receipt_index(logical_target,operation)",
};

// Raised when a query that must give a row gives none.
[[noreturn]] void failStorage() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}
// Raised when the file can't be used with this schema: it has foreign tables, an unexpected
// application id, a version outside the known range or no migration steps. Thrown inside a
// transaction, it also causes the rollback.
[[noreturn]] void failIncompatible() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::incompatible);
}

std::uint64_t queryCount(CoreSQLite& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    if (!connection.step(statement))
        failStorage();
    return connection.columnUInt64(statement, 0);
}

// Each statement is prepared just before it runs, not ahead of time. SQLite compiles against the
// schema as it stands, so an INSERT that names a table created or renamed by an earlier statement
// can only be compiled after that statement has finished.
void run(CoreSQLite& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    connection.stepToDone(statement);
    // Skipped if stepping throws; for a statement run inside inImmediateTransaction, the catch
    // there makes this call instead.
    connection.releaseSharedLock();
}

// Runs `body` inside "BEGIN IMMEDIATE"; on any failure after BEGIN the transaction is rolled
// back (its own failure ignored) and the first error is thrown.
template <class Body> void inImmediateTransaction(CoreSQLite& connection, Body&& body) {
    // Stands outside the try because a BEGIN that fails leaves no transaction to roll back.
    // IMMEDIATE takes the write lock now, so the version that the body reads can't be changed by
    // another connection before the body is done.
    run(connection, "BEGIN IMMEDIATE");
    try {
        // The body has to end the transaction itself on every path that returns normally, by
        // COMMIT or commit(). Nothing after this call does it, so a new early return without a
        // commit would leave the transaction open and make the next BEGIN fail.
        body();
    } catch (...) {
        try {
            // Prepared and stepped directly, so that the lock release below takes place whether or
            // not the rollback works.
            auto rollback = connection.prepare("ROLLBACK");
            connection.step(rollback);
        } catch (...) {
            // The body's error is the one thrown; a failed rollback adds nothing to it.
        }
        connection.releaseSharedLock();
        throw;
    }
}

} // namespace

// The span points at a constant array that lives as long as the program, so it may be kept. Its
// order matters: an index can be created only after its table.
std::span<const std::string_view> clientSchemaStatements() {
    return kCreate;
}

// Gives the statements that raise a file by exactly one version, without BEGIN, COMMIT or the new
// version number. A caller must add all three, as migrateSchema does, and call again for the next
// version.
std::span<const std::string_view> clientMigrationStatements(std::uint64_t fromVersion) {
    // SQLite can't alter a CHECK in place, so tables are renamed, recreated and refilled.
    // Shortened targets can collide: the draft kept is the one with text, then the highest rowid,
    // and other non-empty texts move to draft_versions. Given rowid 4 empty, 3 "hi" and 2 "yo" for
    // one target, 3 stays the draft and "yo" becomes a version. A submission claim that loses its
    // place becomes a review hold. The renamed tables are dropped only after these copies have
    // read them.
    if (fromVersion == 1)
        return kMigrateFrom1;
    // Each index is dropped before being created again under its old name with fewer columns,
    // since CREATE INDEX fails on a name in use. This also replaces the receipt_index_logical that
    // the step from version 1 has just built with the state column. The drops have no IF EXISTS,
    // so a version 2 file lacking one of these indexes fails and is rolled back whole.
    if (fromVersion == 2)
        return kMigrateFrom2;
    // An empty list means there is no step from this version, which is so for 0, for 3 and for
    // anything higher. migrateSchema treats it as an error, because it has already dealt with the
    // current version by then.
    return {};
}

// Sorts a file into one of three cases: blank, which gets the schema; this client's own at a known
// version, which is migrated if it is behind; or anything else, which is refused with its contents
// unchanged. The order of the tests matters, because a blank file would fail the second one.
void checkIdentity(CoreSQLite& connection) {
    // SQLite keeps both numbers in the file header, and both read as 0 in a database where nobody
    // has set them.
    const std::uint64_t version = queryCount(connection, "PRAGMA user_version");
    const std::uint64_t application = queryCount(connection, "PRAGMA application_id");
    if (version == 0 && application == 0) {
        // Two zeros don't prove the file is new, since another program's database may have set
        // neither number. One existing table is enough to refuse it, so the schema is not mixed
        // into someone else's data.
        if (queryCount(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'") != 0)
            failIncompatible();
        // Applied only once the file has been accepted, so a refused file is not reconfigured, and
        // before createSchema opens its transaction.
        connection.applyDurableConfiguration();
        createSchema(connection);
        return;
    }
    // Both conditions must hold. With the current version at 3, versions 1 to 3 are accepted under
    // this client's application id. Version 4 is refused, since its layout is unknown here, and so
    // is version 2 with another id, or version 0 with the right one.
    if (version >= 1 && version <= kClientSchemaVersion && application == kClientApplicationId) {
        connection.applyDurableConfiguration();
        // A file already at the current version needs no write transaction at all.
        if (version < kClientSchemaVersion)
            migrateSchema(connection);
        return;
    }
    failIncompatible();
}

// Builds the whole schema in one transaction. A statement that fails part of the way takes the
// earlier ones back with it, so the next opening finds the file blank and can start again.
void createSchema(CoreSQLite& connection) {
    inImmediateTransaction(connection, [&] {
        // Two connections can both find the file blank in checkIdentity. The second waits for the
        // write lock or fails to get it; if it gets in, it sees the version the first one wrote.
        // Without this test it would run CREATE TABLE cursors again and fail.
        if (queryCount(connection, "PRAGMA user_version") != 0) {
            // Another connection created the schema meanwhile.
            run(connection, "COMMIT");
            // Leaves the lambda after its COMMIT, as the transaction helper requires.
            return;
        }
        for (std::string_view sql : kCreate)
            run(connection, sql);
        run(connection, "PRAGMA application_id=" + std::to_string(kClientApplicationId));
        // Must stay in the same transaction as the statements above: tables committed under
        // version 0 would make checkIdentity refuse the file at the next opening.
        run(connection, "PRAGMA user_version=" + std::to_string(kClientSchemaVersion));
        // A transaction that has written ends through commit(), while the early exit above, which
        // has only read, uses a plain COMMIT.
        connection.commit();
    });
}

// Takes one version step per transaction until the current version is reached. A file at version 1
// needs three rounds: the first writes 2, the second writes 3, and the third finds 3 and stops.
void migrateSchema(CoreSQLite& connection) {
    for (;;) {
        // A return inside the lambda ends only the lambda, so this flag carries the decision to
        // the loop outside.
        bool done = false;
        inImmediateTransaction(connection, [&] {
            // Read again in each round under the write lock, not carried over from checkIdentity
            // or the last round. Another connection may have migrated the file in between, and
            // running the same step twice would fail on tables already renamed or dropped.
            const std::uint64_t version = queryCount(connection, "PRAGMA user_version");
            if (version == kClientSchemaVersion) {
                run(connection, "COMMIT");
                done = true;
                return;
            }
            const auto steps = clientMigrationStatements(version);
            // Reached when the version read under the lock has no step, for example when a newer
            // program has raised the file past the current version since it was first looked at.
            // The throw rolls back a transaction that has changed nothing.
            if (steps.empty())
                failIncompatible();
            // The steps depend on one another's results, so they run strictly in list order, and
            // an error in one undoes the whole round.
            for (std::string_view sql : steps)
                run(connection, sql);
            // Raised by one, not set to the current version, because only this step has been
            // applied. If the program stops after the round from 1 to 2, the file is a complete
            // version 2 and the next opening goes on from there.
            run(connection, "PRAGMA user_version=" + std::to_string(version + 1));
            connection.commit();
        });
        // Tested after the helper has returned, when the round's transaction is already closed.
        if (done)
            return;
    }
}

} // namespace pelko::storage
