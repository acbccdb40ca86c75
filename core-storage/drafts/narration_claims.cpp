/*
 * Stores one row for each claimed message of a target's turn and guards changes by comparing the
 * stored claim with the one the writer expects. `claim` reads the turn through `claims`, compares,
 * then inserts or updates, which holds together only inside one write transaction. `claims`
 * rebuilds each policy from its stored state bytes, and `check` does the same rebuild ahead of a
 * write to catch a policy that would not read back equal. `turns` pages through the turns by their
 * largest row id.
 */
#include "core-storage/drafts/narration_claims.h"

#include "core-storage/drafts/draft_rows.h"

#include <algorithm>
#include <string>

namespace pelko::storage::narration_claims {

namespace {

using Value = CoreSQLiteValue;

// Asks for one row more than the 64 allowed, so that an overfull turn is noticed and not silently
// cut short.
constexpr const char* kSelectClaims = "SELECT message,state,text,owner FROM narration_claims "
                                      "WHERE target=? AND turn=? ORDER BY rowid LIMIT 65";
constexpr const char* kCount = "SELECT count(*) FROM narration_claims WHERE target=? AND turn=?";
// An update on conflict keeps the row and its rowid, so a message keeps its place in the turn when
// its claim changes hands.
constexpr const char* kUpsert =
    "INSERT INTO narration_claims(target,turn,message,state,text,owner) VALUES(?,?,?,?,?,?) ON "
    "CONFLICT(target,turn,message) DO UPDATE SET "
    "state=excluded.state,text=excluded.text,owner=excluded.owner";
// Left open at the end: `turns` appends the cursor condition, the order and the limit.
constexpr const char* kTurns =
    "SELECT turn,max(rowid) FROM narration_claims WHERE target=? GROUP BY turn";

[[noreturn]] void failInvalid() {
    throw CoreNarrationError(CoreNarrationErrorCase::invalid);
}

std::string textColumn(CoreSQLite& database, CoreSQLiteStatement& statement, int column) {
    std::string text = database.columnText(statement, column);
    if (!isValidUTF8(text))
        failInvalid();
    return text;
}

Uuid uuidColumn(CoreSQLite& database, CoreSQLiteStatement& statement, int column) {
    const auto id = Uuid::parse(textColumn(database, statement, column));
    if (!id)
        failInvalid();
    return *id;
}

} // namespace

namespace {

void checkText(std::string_view text) {
    // The limit counts bytes: 2,048 pass and 2,049 do not. Empty text is allowed.
    if (text.size() > CoreNarrationRecord::kLongestText || !isValidUTF8(text))
        failInvalid();
}

} // namespace

void check(const CoreNarrationRecord& record) {
    checkText(record.text);
    const CoreNarrationPolicy& policy = record.policy;
    // Start, end and the other derived parts must be what the constructor makes of these four
    // values, since a read has just these to rebuild from.
    if (CoreNarrationPolicy(policy.target, policy.turn, policy.messageID, policy.bytes) != policy)
        failInvalid();
}

std::vector<CoreNarrationRecord> claims(CoreSQLite& database, const CoreSessionTarget& target,
                                        const Uuid& turn) {
    draft_rows::Finished finished{database};
    auto statement =
        database.prepare(kSelectClaims, {Value::bytes(target.data()), Value::text(turn.string())});
    std::vector<CoreNarrationRecord> records;
    while (database.step(statement)) {
        // Tested before a row is added, so 64 rows pass and the 65th fails the read.
        if (records.size() == kMostClaimsPerTurn)
            failInvalid();
        const std::string message = textColumn(database, statement, 0);
        CoreNarrationRecord record;
        record.text = textColumn(database, statement, 2);
        checkText(record.text);
        record.owner = uuidColumn(database, statement, 3);
        // Target and turn come from the arguments, which the query has already matched; the row
        // supplies the message and the state.
        record.policy =
            CoreNarrationPolicy(target, turn, message, database.columnBytes(statement, 1));
        records.push_back(std::move(record));
    }
    return records;
}

void claim(CoreSQLite& database, const CoreNarrationRecord& record,
           const std::optional<CoreNarrationRecord>& expected) {
    const CoreNarrationPolicy& policy = record.policy;
    // Reads the whole turn, so one damaged row blocks new claims on its other messages too.
    const auto stored = claims(database, policy.target, policy.turn);
    const auto found = std::find_if(stored.begin(), stored.end(), [&](const auto& claim) {
        return claim.policy.messageID == policy.messageID;
    });
    const std::optional<CoreNarrationRecord> current =
        found == stored.end() ? std::nullopt : std::optional(*found);
    // Covers three cases: a claim exists where none was expected, the expected one is gone, or the
    // stored one differs in policy, text or owner.
    if (current != expected)
        throw CoreNarrationError(CoreNarrationErrorCase::competing);
    const Value target = Value::bytes(policy.target.data());
    const Value turn = Value::text(policy.turn.string());
    // Changing an existing claim adds no row and is allowed on a full turn. A new one passes at 63
    // stored claims, making 64, and fails at 64.
    if (!expected) {
        auto count = database.prepare(kCount, {target, turn});
        if (!database.step(count) || database.columnUInt64(count, 0) >= kMostClaimsPerTurn)
            failInvalid();
    }
    draft_rows::write(database, kUpsert,
                      {target, turn, Value::text(policy.messageID), Value::bytes(policy.bytes),
                       Value::text(record.text), Value::text(record.owner.string())});
}

std::vector<CoreNarrationTurn> turns(CoreSQLite& database, const CoreSessionTarget& target,
                                     std::optional<std::int64_t> before) {
    // Refused before the cast below, which would turn -1 into 18,446,744,073,709,551,615 as an
    // unsigned number.
    if (before && *before < 0)
        failInvalid();
    std::string sql = kTurns;
    CoreSQLiteValues values{Value::bytes(target.data())};
    if (before) {
        // The cursor applies to the turn's largest row id, not to single rows. For a turn with
        // rows 3 and 9 and a cursor of 9, a row filter would return the turn again under 3; this
        // leaves it out.
        sql += " HAVING max(rowid)<?";
        values.push_back(Value::integer(static_cast<std::uint64_t>(*before)));
    }
    // The limit repeats `kTurnsPerPage`. Passing the last turn's `order` as `before` gives the
    // next page.
    sql += " ORDER BY max(rowid) DESC LIMIT 32";
    draft_rows::Finished finished{database};
    auto statement = database.prepare(sql, values);
    std::vector<CoreNarrationTurn> page;
    while (database.step(statement)) {
        const Uuid id = uuidColumn(database, statement, 0);
        page.push_back({id, database.columnUInt64(statement, 1)});
    }
    return page;
}

} // namespace pelko::storage::narration_claims
