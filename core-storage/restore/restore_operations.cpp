// The session restore batch: everything a reopened session needs, read in one durable snapshot
// once the receipt index has caught up with the session's host.

#include "core-storage/restore/restore_operations.h"

#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/decisions/decision_operations.h"
#include "core/async/task.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <limits>

namespace pelko::storage::restore {

namespace {

constexpr std::uint64_t kMaxSigned =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// Total size of encoded records after which a list of submitted receipts is cut short.
constexpr std::size_t kRecordBytes = 1'048'576;

// Decides which receipts on the page have their submitted text looked up: the two input
// operations, while their state is one of the three listed.
bool isUnconfirmedInput(const CorePendingCommand& command) {
    auto state = command.lifecycle.state;
    return (command.operation == "session.message" || command.operation == "session.input") &&
           (state == CoreCommand::State::pending || state == CoreCommand::State::partial ||
            state == CoreCommand::State::uncertain);
}

boost::asio::awaitable<CoreSessionRestoreBatch>
restoreWhenIndexed(CoreConversationDatabase& database, CoreSessionTarget target,
                   CoreReceiptCursor receiptCursor, std::optional<std::uint64_t> decisionBound);

} // namespace

// Returns at most 128 receipts, and fewer when their records are large. A full result therefore
// doesn't mean the list has ended, nor does a short one.
std::vector<CoreReceiptEntry> readSubmittedReceipts(CoreConversationDatabase& d,
                                                    const CoreSessionTarget& target,
                                                    std::uint64_t after) {
    d.assertOnStrand();
    if (after > kMaxSigned) {
        rows::failInvalidValue();
    }
    return d.readInScope([&] {
        // Checked in the same read scope as the query, so the rows come from the index state that
        // was checked. restoreWhenIndexed brings the index up to date before it gets here.
        receipts::checkReceiptScopeReady(d, target.host);
        rows::Query query(d.database(), sql::submittedReceipts,
                          {rows::blob(keys::target(target)), rows::blob(keys::session(target)),
                           rows::integer(after)});
        std::vector<CoreReceiptEntry> entries;
        std::size_t bytes = 0;
        // The count is tested first, so no row is stepped to once 128 entries are held.
        while (entries.size() < 128 && query.next()) {
            std::size_t size = query.byteCount(1);
            // The first record is taken whatever its size, or one large record would block the
            // list for good. After that the total counts: records of 700,000 and 400,000 bytes
            // make 1,100,000, above the limit, so only the first is returned.
            if (!entries.empty() && bytes + size > kRecordBytes) {
                break;
            }
            bytes += size;
            CorePendingCommand command = keys::decode(query.bytes(1));
            // The target inside the decoded record must agree with the one the index row was found
            // by; a mismatch fails the whole read.
            if (!command.target || *command.target != target) {
                rows::failIdentityMismatch();
            }
            std::uint64_t ordinal = query.u64(0);
            entries.push_back(CoreReceiptEntry{ordinal, std::move(command)});
        }
        return entries;
    });
}

boost::asio::awaitable<std::vector<CoreReceiptEntry>>
submittedReceipts(CoreConversationDatabase& database, CoreSessionTarget target,
                  std::uint64_t after) {
    co_return co_await database.run(
        [=](CoreConversationDatabase& d) { return readSubmittedReceipts(d, target, after); });
}

boost::asio::awaitable<CoreSessionRestoreBatch>
restoreBatch(CoreConversationDatabase& database, CoreSessionTarget target,
             CoreReceiptCursor receiptCursor, std::optional<std::uint64_t> decisionBound) {
    try {
        co_return co_await restoreWhenIndexed(database, target, receiptCursor, decisionBound);
    } catch (const boost::system::system_error& error) {
        // A cancelled hop onto the actor ends the batch as a cancelled task.
        if (error.code() == boost::asio::error::operation_aborted) {
            throw Cancelled();
        }
        throw;
    }
}

namespace {

// Works in two phases: it indexes the host's receipts a batch at a time until the index is ready,
// then reads the whole restore batch in one turn.
boost::asio::awaitable<CoreSessionRestoreBatch>
restoreWhenIndexed(CoreConversationDatabase& database, CoreSessionTarget target,
                   CoreReceiptCursor receiptCursor, std::optional<std::uint64_t> decisionBound) {
    CoreIdentity host = target.host;
    for (;;) {
        // Checked on each round, so a long indexing run can be cancelled between batches.
        co_await async::throwIfCancelled();
        bool ready = co_await database.run([host](CoreConversationDatabase& d) {
            // An index that is already complete is found here without opening a write transaction.
            if (receipts::receiptIndexReady(d, host)) {
                return true;
            }
            // One batch per turn keeps each turn short; readiness is tested again at once to save
            // a round when this batch was the last.
            d.writeTransaction([&] { receipts::indexReceiptBatch(d, host); });
            return receipts::receiptIndexReady(d, host);
        });
        if (ready) {
            break;
        }
        co_await database.run([](CoreConversationDatabase&) {}); // turns queued meanwhile run first
    }
    co_await async::throwIfCancelled();

    co_return co_await database.run([=](CoreConversationDatabase& d) {
        // One read scope covers all the parts, so draft, receipts, attachments and decisions
        // describe the same moment. readSubmittedReceipts enters its own scope inside this one.
        return d.readInScope([&] {
            CoreSessionRestoreBatch batch;
            // Drafts and review holds are stored under the shorter session key, while receipts'
            // submitted texts and attachments are looked up by the full target.
            Bytes draftTarget = keys::session(target);
            batch.draft = draft_storage::draft(d.database(), draftTarget);
            batch.submittedReceipts = readSubmittedReceipts(d, target, 0);

            CoreReceiptQuery unconfirmed;
            unconfirmed.scope = CoreReceiptQuery::Scope::target(target);
            unconfirmed.states = {CoreCommand::State::pending, CoreCommand::State::uncertain};
            unconfirmed.operations = {"session.message", "session.input"};
            // Asked over the whole target, because the receipt page below starts at the given
            // cursor and may not contain the unconfirmed receipt.
            batch.hasUnconfirmedInput = receipts::containsReceipt(d, unconfirmed);

            CoreReceiptQuery all;
            all.scope = CoreReceiptQuery::Scope::target(target);
            batch.receiptPage = receipts::receiptPage(d, all, receiptCursor);

            // Texts are collected only for receipts on this page. One without a submitted draft
            // gets no map entry, so a reader must allow for a missing id.
            for (const auto& entry : batch.receiptPage.entries) {
                if (!isUnconfirmedInput(entry.command)) {
                    continue;
                }
                auto submitted = draft_storage::submittedDraft(d.database(), target,
                                                               keys::command(entry.command.id));
                if (submitted) {
                    batch.unconfirmedTexts[entry.command.id] = submitted->text;
                }
            }
            batch.requiresDraftReview = draft_storage::hasReviewHold(d.database(), draftTarget);
            batch.attachments = asset_storage::assetRecords(d.database(), target);
            batch.decisionPage =
                decisions::reviewedDecisionPage(d, target, decisionBound, std::nullopt);
            return batch;
        });
    });
}

} // namespace

} // namespace pelko::storage::restore
