#include "core-storage/journals/reviewed_acp_configuration.h"

#include "core-storage/sqlite/core_database_error.h"
#include "core/base/bytes.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <limits>

namespace pelko {

CoreReviewedACPConfiguration CoreReviewedACPConfiguration::fromJSON(const boost::json::value& value,
                                                                    const std::string& path) {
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

namespace storage::CoreReviewedACPStorage {

namespace {

using V = CoreSQLiteValue;

[[noreturn]] void fail(CoreACPConfigurationError::Case reason) {
    throw CoreACPConfigurationError(reason);
}
[[noreturn]] void storageFailure() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

// The command column: the id's upper-case text, the key of the command's stored row too.
Bytes commandKey(const Uuid& id) {
    return toBytes(id.string());
}

struct Finished {
    CoreSQLite& database;
    ~Finished() { database.releaseSharedLock(); }
};

void execute(CoreSQLite& database, std::string_view sql, std::initializer_list<V> values) {
    auto statement = database.prepare(sql, values);
    database.stepToDone(statement);
}

bool revisionsAgree(const CoreReviewedACPConfiguration& review) {
    return review.snapshot.revision == review.change.revision;
}

bool unsettled(const CorePendingCommand& command) {
    using State = CoreCommand::State;
    const auto state = command.lifecycle.state;
    return state == State::pending || state == State::partial || state == State::uncertain;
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
    const Bytes record = encodedReview(review);
    if (CoreReviewedACPStorage::reviewedACPConfiguration(database, review.id))
        fail(CoreACPConfigurationError::Case::attempted);
    if (auto claimed = reviewedACPClaim(database, review.target)) {
        // The earlier change's outcome must be known before another one may go out.
        if (auto command = commandOf(commandKey(*claimed))) {
            if (!command->target || *command->target != review.target ||
                command->operation != "session.configure")
                storageFailure();
            if (unsettled(*command))
                fail(CoreACPConfigurationError::Case::uncertain);
        }
    }
    const Bytes target = review.target.data();
    execute(database, "INSERT INTO reviewed_acp_configuration(command,target,record) VALUES(?,?,?)",
            {V::bytes(commandKey(review.id)), V::bytes(target), V::bytes(record)});
    execute(database,
            "INSERT INTO reviewed_acp_claims(target,command) VALUES(?,?) ON CONFLICT(target) DO "
            "UPDATE SET command=excluded.command",
            {V::bytes(target), V::bytes(commandKey(review.id))});
}

void recordACPConfigurationDigest(CoreSQLite& database, const CorePendingCommand& command,
                                  const CoreReviewedACPConfiguration& review,
                                  const CommandLookup& commandOf) {
    const bool fresh =
        command.lifecycle.state == CoreCommand::State::uncertain && command.lifecycle.written == 0;
    if (command.id != review.id || !command.target || *command.target != review.target ||
        command.operation != "session.configure" || !fresh)
        fail(CoreACPConfigurationError::Case::changed);
    // A newer review of the same session replaced this one: it may never be sent.
    if (reviewedACPClaim(database, review.target) != review.id)
        fail(CoreACPConfigurationError::Case::changed);
    if (CoreReviewedACPStorage::reviewedACPConfiguration(database, review.id) != review)
        fail(CoreACPConfigurationError::Case::changed);
    if (commandOf(commandKey(review.id)) != command)
        fail(CoreACPConfigurationError::Case::changed);
    const Bytes key = commandKey(review.id);
    {
        auto statement = database.prepare(
            "SELECT digest IS NULL FROM reviewed_acp_configuration WHERE command=?",
            {V::bytes(key)});
        if (!database.step(statement) || database.columnUInt64(statement, 0) != 1)
            fail(CoreACPConfigurationError::Case::attempted);
    }
    execute(database, "UPDATE reviewed_acp_configuration SET digest=? WHERE command=?",
            {V::bytes(command.digest), V::bytes(key)});
}

std::optional<CoreReviewedACPConfiguration> reviewedACPConfiguration(CoreSQLite& database,
                                                                     const Uuid& id) {
    Finished finished{database};
    auto statement =
        database.prepare("SELECT record,length(record) FROM reviewed_acp_configuration WHERE "
                         "command=?",
                         {V::bytes(commandKey(id))});
    if (!database.step(statement))
        return std::nullopt;
    if (database.columnUInt64(statement, 1) > kLongestReview)
        storageFailure();
    auto stored =
        CoreReviewedACPConfiguration::fromJSON(json::parse(database.columnBytes(statement, 0)));
    if (stored.id != id || !revisionsAgree(stored))
        storageFailure();
    return stored;
}

std::optional<Uuid> reviewedACPClaim(CoreSQLite& database, const CoreSessionTarget& target) {
    Finished finished{database};
    auto statement = database.prepare("SELECT command FROM reviewed_acp_claims WHERE target=?",
                                      {V::bytes(target.data())});
    if (!database.step(statement))
        return std::nullopt;
    const Bytes text = database.columnBytes(statement, 0);
    auto id =
        Uuid::parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    if (!id)
        storageFailure();
    return id;
}

std::vector<CoreACPConfigurationReviewRow>
reviewedACPConfigurationPage(CoreSQLite& database, const CoreSessionTarget& target,
                             std::optional<std::uint64_t> before) {
    constexpr auto kLargestRowID =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (before && *before > kLargestRowID)
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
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
        if (!rows.empty() && taken + length > kMostHistoryBytes)
            break;
        taken += length;
        auto stored =
            CoreReviewedACPConfiguration::fromJSON(json::parse(database.columnBytes(statement, 1)));
        if (stored.target != target || !revisionsAgree(stored))
            storageFailure();
        rows.push_back({database.columnUInt64(statement, 0), std::move(stored)});
    }
    return rows;
}

void saveACPConfiguration(CoreSQLite& database, const CoreACPConfigurationStatus& status,
                          const CoreSessionTarget& target) {
    const Bytes record = json::writeBytes(status.toJSON());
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

} // namespace storage::CoreReviewedACPStorage

} // namespace pelko
