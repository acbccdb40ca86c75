/*
 * Turns reviewed configuration changes and reported statuses into JSON records and keeps them in
 * three SQLite tables: one row per review, one claim per session and one saved status per session.
 * Recording a review moves the session's claim to it; the digest of its command is added later,
 * and only while the claim still names that review. Both steps ask the caller's lookup for the
 * stored command, so the command's state is not copied into these tables. Reviews are checked for
 * size and matching revisions when written and again when read, so an oversized or contradictory
 * row is reported as a storage error.
 */
#include "core-storage/journals/reviewed_acp_configuration.h"

#include "core-storage/journals/journal_rows.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/base/bytes.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace pelko {

CoreReviewedACPConfiguration CoreReviewedACPConfiguration::fromJSON(const boost::json::value& value,
                                                                    const std::string& path) {
    // Decoding does not compare the two revisions; the readers below do that with revisionsAgree
    // after each decode.
    json::ObjectReader reader(value, path);
    CoreReviewedACPConfiguration review;
    review.id = reader.uuid("id");
    review.target = CoreSessionTarget::fromJSON(reader.value("target"), reader.pathOf("target"));
    review.snapshot =
        CoreACPConfigurationSnapshot::fromJSON(reader.value("snapshot"), reader.pathOf("snapshot"));
    review.change =
        CoreACPConfigurationChange::fromJSON(reader.value("change"), reader.pathOf("change"));
    return review;
}

boost::json::object CoreReviewedACPConfiguration::toJSON() const {
    return {{"id", json::fromUuid(id)},
            {"target", target.toJSON()},
            {"snapshot", snapshot.toJSON()},
            {"change", change.toJSON()}};
}

namespace storage::reviewed_acp_storage {

namespace {

using V = CoreSQLiteValue;

[[noreturn]] void fail(CoreACPConfigurationError::Case reason) {
    throw CoreACPConfigurationError(reason);
}
[[noreturn]] void storageFailure() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

using journal::execute;
using journal::idKey;
using Finished = journal::ReadEnd;

// A change only makes sense against the snapshot it was reviewed with. A snapshot at "r1" with a
// change at "r2" is refused on writing and counts as a damaged row on reading.
bool revisionsAgree(const CoreReviewedACPConfiguration& review) {
    return review.snapshot.revision == review.change.revision;
}

} // namespace

Bytes encodedReview(const CoreReviewedACPConfiguration& review) {
    if (!revisionsAgree(review))
        fail(CoreACPConfigurationError::Case::changed);
    Bytes record = json::writeBytes(review.toJSON());
    if (record.size() > kLongestReview)
        fail(CoreACPConfigurationError::Case::changed);
    return record;
}

void recordReviewedACPConfiguration(CoreSQLite& database,
                                    const CoreReviewedACPConfiguration& review,
                                    const CommandLookup& commandOf) {
    // Encoding comes first so that a faulty review is refused before any row is read or written.
    const Bytes record = encodedReview(review);
    if (reviewed_acp_storage::reviewedACPConfiguration(database, review.id))
        fail(CoreACPConfigurationError::Case::attempted);
    if (auto claimed = reviewedACPClaim(database, review.target)) {
        // The earlier change's outcome must be known before another one may go out.
        if (auto command = commandOf(idKey(*claimed))) {
            if (!command->target || *command->target != review.target ||
                command->operation != "session.configure")
                storageFailure();
            if (journal::unsettled(*command))
                fail(CoreACPConfigurationError::Case::uncertain);
        }
    }
    const Bytes target = review.target.data();
    execute(database, "INSERT INTO reviewed_acp_configuration(command,target,record) VALUES(?,?,?)",
            {V::bytes(idKey(review.id)), V::bytes(target), V::bytes(record)});
    // The session's claim row is overwritten in place, while the older review rows stay as
    // history. After reviews A and B of one session both are kept, the claim names B, and a digest
    // for A is refused as changed.
    execute(database,
            "INSERT INTO reviewed_acp_claims(target,command) VALUES(?,?) ON CONFLICT(target) DO "
            "UPDATE SET command=excluded.command",
            {V::bytes(target), V::bytes(idKey(review.id))});
}

void recordACPConfigurationDigest(CoreSQLite& database, const CorePendingCommand& command,
                                  const CoreReviewedACPConfiguration& review,
                                  const CommandLookup& commandOf) {
    const bool fresh = journal::freshlyReserved(command);
    if (command.id != review.id || !command.target || *command.target != review.target ||
        command.operation != "session.configure" || !fresh)
        fail(CoreACPConfigurationError::Case::changed);
    // A newer review of the same session replaced this one: it may never be sent.
    if (reviewedACPClaim(database, review.target) != review.id)
        fail(CoreACPConfigurationError::Case::changed);
    // The whole review is compared, not just its id, so a caller holding an altered copy cannot
    // attach a digest to the stored one. The command is compared in full for the same reason.
    if (reviewed_acp_storage::reviewedACPConfiguration(database, review.id) != review)
        fail(CoreACPConfigurationError::Case::changed);
    if (commandOf(idKey(review.id)) != command)
        fail(CoreACPConfigurationError::Case::changed);
    const Bytes key = idKey(review.id);
    // The update below has no condition on the digest, so this check is what keeps it write-once;
    // both must stay in one transaction.
    if (!journal::digestUnset(
            database, "SELECT digest IS NULL FROM reviewed_acp_configuration WHERE command=?", key))
        fail(CoreACPConfigurationError::Case::attempted);
    execute(database, "UPDATE reviewed_acp_configuration SET digest=? WHERE command=?",
            {V::bytes(command.digest), V::bytes(key)});
}

std::optional<CoreReviewedACPConfiguration> reviewedACPConfiguration(CoreSQLite& database,
                                                                     const Uuid& id) {
    // Declared before the statement, so it is destroyed after it on each way out, thrown errors
    // included.
    Finished finished{database};
    auto statement =
        database.prepare("SELECT record,length(record) FROM reviewed_acp_configuration WHERE "
                         "command=?",
                         {V::bytes(idKey(id))});
    if (!database.step(statement))
        return std::nullopt;
    // The length is asked of SQLite first, so an oversized record is refused before its bytes are
    // copied out and parsed.
    if (database.columnUInt64(statement, 1) > kLongestReview)
        storageFailure();
    auto stored =
        CoreReviewedACPConfiguration::fromJSON(json::parse(database.columnBytes(statement, 0)));
    if (stored.id != id || !revisionsAgree(stored))
        storageFailure();
    return stored;
}

std::optional<Uuid> reviewedACPClaim(CoreSQLite& database, const CoreSessionTarget& target) {
    return journal::claimedID(database, "SELECT command FROM reviewed_acp_claims WHERE target=?",
                              {V::bytes(target.data())});
}

std::vector<CoreACPConfigurationReviewRow>
reviewedACPConfigurationPage(CoreSQLite& database, const CoreSessionTarget& target,
                             std::optional<std::uint64_t> before) {
    journal::requireCursor(before);
    Finished finished{database};
    std::string sql =
        "SELECT rowid,record,length(record) FROM reviewed_acp_configuration WHERE target=?";
    CoreSQLiteValues values{V::bytes(target.data())};
    if (before) {
        sql += " AND rowid<?";
        values.push_back(V::integer(*before));
    }
    sql += " ORDER BY rowid DESC LIMIT 16";
    std::vector<CoreACPConfigurationReviewRow> rows;
    std::uint64_t taken = 0;
    auto statement = database.prepare(sql, values);
    while (database.step(statement)) {
        const std::uint64_t length = database.columnUInt64(statement, 2);
        if (length > kLongestReview)
            storageFailure();
        // With three records of 131,072 bytes each, the second brings the total to 262,144, which
        // is not over the limit; the third would make 393,216 and ends the page. That is no error:
        // the caller can ask again with the last row's id as the cursor.
        if (!rows.empty() && taken + length > kMostHistoryBytes)
            break;
        taken += length;
        auto stored =
            CoreReviewedACPConfiguration::fromJSON(json::parse(database.columnBytes(statement, 1)));
        // The target is stored twice, in the column and inside the record, and the query matched
        // only the column.
        if (stored.target != target || !revisionsAgree(stored))
            storageFailure();
        rows.push_back({database.columnUInt64(statement, 0), std::move(stored)});
    }
    return rows;
}

void saveACPConfiguration(CoreSQLite& database, const CoreACPConfigurationStatus& status,
                          const CoreSessionTarget& target) {
    const Bytes record = json::writeBytes(status.toJSON());
    // The status is measured before the upsert, so one that is too long leaves the session's
    // earlier status in place.
    if (record.size() > kLongestStatus)
        fail(CoreACPConfigurationError::Case::changed);
    execute(database,
            "INSERT INTO saved_acp_configuration(target,record) VALUES(?,?) ON CONFLICT(target) "
            "DO UPDATE SET record=excluded.record",
            {V::bytes(target.data()), V::bytes(record)});
}

std::optional<CoreACPConfigurationStatus> savedACPConfiguration(CoreSQLite& database,
                                                                const CoreSessionTarget& target) {
    Finished finished{database};
    auto statement =
        database.prepare("SELECT record,length(record) FROM saved_acp_configuration WHERE target=?",
                         {V::bytes(target.data())});
    if (!database.step(statement))
        return std::nullopt;
    if (database.columnUInt64(statement, 1) > kLongestStatus)
        storageFailure();
    return CoreACPConfigurationStatus::fromJSON(json::parse(database.columnBytes(statement, 0)));
}

} // namespace storage::reviewed_acp_storage

} // namespace pelko
