/*
 * Answers a session's questions from its client's receipt lookups, each narrowed to the session's
 * own target. storedPendingCommand looks up one id under the target's host and then compares the
 * whole target itself; the other two put the target into the query as its scope.
 */
#include "core-client/local_client/core_session.h"

#include "core-client/local_client/local_core_sessions.h"

namespace pelko {

async::Awaitable<std::optional<CorePendingCommand>> CoreSession::storedPendingCommand(Uuid id) {
    auto command = co_await local_client::sessions::accountInputReceipt(*client_, id, target_.host);
    // A receipt without a target is refused as well; a receipt that was not found passes through
    // as nullopt.
    if (command && (!command->target || *command->target != target_))
        throw CoreSessionError(CoreSessionError::Case::wrongReceipt);
    co_return command;
}

async::Awaitable<storage::CoreReceiptPage>
CoreSession::receiptIndexLookup(storage::CoreReceiptCursor cursor) {
    storage::CoreReceiptQuery query;
    query.scope = storage::CoreReceiptQuery::Scope::target(target_);
    co_return co_await local_client::sessions::receiptPage(*client_, std::move(query), cursor);
}

async::Awaitable<bool> CoreSession::hasUnresolvedInput() {
    storage::CoreReceiptQuery query;
    query.scope = storage::CoreReceiptQuery::Scope::target(target_);
    query.states = {CoreCommand::State::pending, CoreCommand::State::uncertain};
    query.operations = {"session.message", "session.input"};
    co_return co_await local_client::sessions::hasUnresolvedReceipts(*client_, std::move(query));
}

} // namespace pelko
