// The decision journal on the caller's connection. A decision reaches its host at most once
// because it is recorded once, sealed once and only while its request's claim names it, and a
// new decision for the request waits until the claimed one surely did not arrive or was
// rejected by the host.

#include "core-storage/decisions/reviewed_decisions.h"
#include "core-storage/journals/journal_rows.h"
#include "core-storage/sqlite/core_database_error.h"

#include <algorithm>
#include <utility>

namespace pelko::storage::decision_storage {

namespace {

using V = CoreSQLiteValue;
using State = CoreCommand::State;

// The page's SQL repeats this number as its LIMIT, so raising only one of the two leaves the
// smaller one in force.
constexpr std::size_t kPageRows = 128;
constexpr std::uint64_t kPageBytes = 1'048'576;

[[noreturn]] void storageFailure() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

[[noreturn]] void fail(CoreDecisionErrorCase reason) {
    throw CoreDecisionError(reason);
}

using journal::execute;
using Finished = journal::ReadEnd;
using journal::idKey;

// Decoding alone accepts a record that breaks the review rules, so both readers of stored records
// come through here. A record that fails the check throws the check's own error, not a storage
// fault.
CoreReviewedDecision checkedDecision(ByteView record) {
    CoreReviewedDecision decision = CoreReviewedDecision::decode(record);
    decision.reviewRequest();
    return decision;
}

// Whether the claimed decision's command leaves room for another decision of its request.
bool settledFor(const CorePendingCommand& command, const CoreReviewedDecision& claimed,
                const CoreReviewedDecision& next) {
    // Failure alone is not enough: once a byte was written, the host may have received the
    // decision. After a dispatch, only a review of a later rejection counts: with the claimed
    // decision at sequence 4, a next one at 5 that reviews a rejection passes, while another at 4
    // does not.
    const auto& lifecycle = command.lifecycle;
    if (lifecycle.state == State::failed && lifecycle.written == 0)
        return true;
    // The host answered the earlier decision with a rejection and asks again.
    return lifecycle.state == State::dispatched && next.reviewingRejection &&
           claimed.sequence < next.sequence;
}

// The id the request's claim names, or none; a claim that names no id is a storage fault.
std::optional<Uuid> claimedID(CoreSQLite& database, const CoreSessionTarget& target,
                              std::string_view requestID) {
    return journal::claimedID(
        database, "SELECT command FROM reviewed_decision_claims WHERE target=? AND request=?",
        {V::bytes(target.data()), V::bytes(toBytes(requestID))});
}

} // namespace

void recordReviewedDecision(CoreSQLite& database, const CoreReviewedDecision& decision,
                            const CommandLookup& commandOf, const std::function<void()>& settled) {
    // Looking the id up first makes a repeated decision fail as `attempted`, even when it is
    // identical to the stored one, before the other checks can answer `unresolved`.
    if (reviewedDecision(database, decision.id))
        fail(CoreDecisionErrorCase::attempted);
    settled();
    // A claimed decision without a stored command does not block the new one. Its row stays in the
    // journal, but it loses the claim below, and `recordDecisionDigest` then refuses to seal it.
    if (auto claimed = claimedDecision(database, decision.target, decision.requestID)) {
        if (auto command = commandOf(idKey(claimed->id));
            command && !settledFor(*command, *claimed, decision))
            fail(CoreDecisionErrorCase::unresolved);
    }
    const Bytes key = idKey(decision.id);
    const Bytes target = decision.target.data();
    const Bytes request = toBytes(decision.requestID);
    // No digest is given here; `recordDecisionDigest` fills it in later. The rowid this insert
    // assigns is the order that pages and their cursors use.
    execute(database,
            "INSERT INTO reviewed_decisions(command,target,request,record) VALUES(?,?,?,?)",
            {V::bytes(key), V::bytes(target), V::bytes(request), V::bytes(decision.encode())});
    // Target and request together identify one claim, so a later decision moves the existing claim
    // to itself instead of adding a second. SQLite accepts this conflict clause only while a
    // unique constraint covers those two columns.
    execute(database,
            "INSERT INTO reviewed_decision_claims(target,request,command) VALUES(?,?,?) ON "
            "CONFLICT(target,request) DO UPDATE SET command=excluded.command",
            {V::bytes(target), V::bytes(request), V::bytes(key)});
}

void recordDecisionDigest(CoreSQLite& database, const CorePendingCommand& command,
                          const CoreReviewedDecision& decision, const CommandLookup& commandOf) {
    const bool fresh = journal::freshlyReserved(command);
    // The command shares the decision's id, which is why one key finds both the journal row and
    // the stored command further down.
    if (command.id != decision.id || !command.target || *command.target != decision.target ||
        command.operation != CoreReviewedDecision::operation(decision.action) || !fresh)
        fail(CoreDecisionErrorCase::changed);
    // A missing decision compares unequal too, so it ends as `changed` just like one whose stored
    // fields differ.
    if (reviewedDecision(database, decision.id) != decision)
        fail(CoreDecisionErrorCase::changed);
    // A newer decision of the same request replaced this one: it may never be sent.
    if (claimedID(database, decision.target, decision.requestID) != decision.id)
        fail(CoreDecisionErrorCase::changed);
    const Bytes key = idKey(decision.id);
    // Compares the stored command with the one passed in, so a caller holding an outdated copy
    // cannot seal with it. A missing command counts as changed.
    if (commandOf(key) != command)
        fail(CoreDecisionErrorCase::changed);
    // Tested last, so `attempted` is reported only when the command, the decision and the claim
    // all still match.
    if (!journal::digestUnset(database,
                              "SELECT digest IS NULL FROM reviewed_decisions WHERE command=?", key))
        fail(CoreDecisionErrorCase::attempted);
    execute(database, "UPDATE reviewed_decisions SET digest=? WHERE command=?",
            {V::bytes(command.digest), V::bytes(key)});
}

std::optional<CoreReviewedDecision> reviewedDecision(CoreSQLite& database, const Uuid& id) {
    // Declared before the statement and therefore destroyed after it, on the early return and on a
    // throw as well.
    Finished finished{database};
    auto statement = database.prepare("SELECT record FROM reviewed_decisions WHERE command=?",
                                      {V::bytes(idKey(id))});
    if (!database.step(statement))
        return std::nullopt;
    CoreReviewedDecision stored = checkedDecision(database.columnBytes(statement, 0));
    // The id is held twice, in the `command` column and inside the record; a disagreement means
    // the row is damaged.
    if (stored.id != id)
        storageFailure();
    return stored;
}

std::optional<CoreReviewedDecision>
claimedDecision(CoreSQLite& database, const CoreSessionTarget& target, std::string_view requestID) {
    const auto id = claimedID(database, target, requestID);
    if (!id)
        return std::nullopt;
    auto claimed = reviewedDecision(database, *id);
    // A claim must lead to a stored decision of the same target and request. Anything else is a
    // storage fault and not "none", because "none" would let a new decision be recorded over it.
    if (!claimed || claimed->target != target || claimed->requestID != requestID)
        storageFailure();
    return claimed;
}

bool isDecisionClaimed(CoreSQLite& database, const CoreSessionTarget& target,
                       std::string_view requestID) {
    // Tests only that a claim row exists. Unlike `claimedDecision`, it neither loads nor checks
    // the decision the claim names.
    Finished finished{database};
    auto statement = database.prepare(
        "SELECT 1 FROM reviewed_decision_claims WHERE target=? AND request=? LIMIT 1",
        {V::bytes(target.data()), V::bytes(toBytes(requestID))});
    return database.step(statement);
}

bool hasDecisionBeyond(CoreSQLite& database, const CoreSessionTarget& target, std::uint64_t order,
                       Direction direction) {
    Finished finished{database};
    // The direction chooses between two fixed comparisons, while the values are bound. Both are
    // strict, so the row at `order` itself does not count.
    auto statement =
        database.prepare(std::string("SELECT 1 FROM reviewed_decisions WHERE target=? AND rowid") +
                             (direction == Direction::below ? "<?" : ">?") + " LIMIT 1",
                         {V::bytes(target.data()), V::integer(order)});
    return database.step(statement);
}

CoreDecisionPage reviewedDecisionPage(CoreSQLite& database, const CoreSessionTarget& target,
                                      std::optional<std::uint64_t> before,
                                      std::optional<std::uint64_t> after,
                                      const CommandLookup& commandOf) {
    if (before && after)
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
    journal::requireCursor(before);
    journal::requireCursor(after);
    Finished finished{database};
    const Bytes targetBytes = target.data();
    // The columns are read by position below: record 0, digest 1, whether the digest is null 2,
    // rowid 3, record length 4. Reordering them means changing those indexes.
    std::string text = "SELECT record,digest,digest IS NULL,rowid,length(record) FROM "
                       "reviewed_decisions WHERE target=?";
    CoreSQLiteValues values{V::bytes(targetBytes)};
    bool ascending = false;
    if (before) {
        text += " AND rowid<?";
        values.push_back(V::integer(*before));
    } else if (after) {
        text += " AND rowid>?";
        values.push_back(V::integer(*after));
        ascending = true;
    }
    // Rows after a cursor are read upward so that the limit keeps those next to it. With rowids 1
    // to 300 and `after` 100, this yields 101 to 228; reading downward would yield 300 to 173 and
    // skip 101 to 172.
    text += ascending ? " ORDER BY rowid ASC" : " ORDER BY rowid DESC";
    text += " LIMIT 128";

    CoreDecisionPage page;
    {
        // The block ends the statement's life before the two `hasDecisionBeyond` queries run.
        auto statement = database.prepare(text, values);
        std::uint64_t bytes = 0;
        while (page.records.size() < kPageRows && database.step(statement)) {
            const std::uint64_t length = database.columnUInt64(statement, 4);
            // The first record is taken whatever its size, as an oversized one would otherwise
            // stop paging for good. After it, a row that would pass the limit ends the page:
            // 700,000 bytes read and 400,000 more make 1,100,000, above 1,048,576.
            if (!page.records.empty() && bytes + length > kPageBytes)
                break;
            bytes += length;
            CoreReviewedDecision review = checkedDecision(database.columnBytes(statement, 0));
            if (review.target != target)
                storageFailure();
            const bool digestIsNull = database.columnUInt64(statement, 2) == 1;
            const Bytes digest = database.columnBytes(statement, 1);
            const std::uint64_t order = database.columnUInt64(statement, 3);
            std::optional<CorePendingCommand> receipt = commandOf(idKey(review.id));
            // A recorded decision may have no command yet, and its command may exist before the
            // digest is written. Once the digest is set, the command has to be there and carry the
            // same digest.
            if (receipt) {
                const bool consistent =
                    receipt->target && *receipt->target == target &&
                    receipt->operation == CoreReviewedDecision::operation(review.action) &&
                    (digestIsNull || digest == receipt->digest);
                if (!consistent)
                    storageFailure();
            } else if (!digestIsNull) {
                storageFailure();
            }
            page.records.push_back(
                CoreDecisionRecovery{std::move(review), std::move(receipt), order});
        }
    }
    // Rows read upward arrive oldest first, and the page promises newest first.
    if (ascending)
        std::reverse(page.records.begin(), page.records.end());
    // The checks below need a first and a last record, so an empty page keeps both flags false.
    if (page.records.empty())
        return page;
    // The last record has the lowest order and the first the highest. Asking from these ends also
    // gives the right answer when the byte limit cut the page short.
    page.hasOlder =
        hasDecisionBeyond(database, target, page.records.back().order, Direction::below);
    page.hasNewer =
        hasDecisionBeyond(database, target, page.records.front().order, Direction::above);
    return page;
}

} // namespace pelko::storage::decision_storage
