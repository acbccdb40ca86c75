/*
 * Sorts a subscription's frame into three results: carry on, subscribe again, or fail with an
 * exception. The checks go from the frame to the reply to its resume point, and the database is
 * written only once the last of them has passed.
 */
#include "core-client/local_client/local_core_subscription_reply.h"

#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"

#include <string>

namespace pelko {

namespace {
constexpr std::string_view kHistoryPruned = "HistoryPruned";
} // namespace

async::Awaitable<bool> checkSubscriptionReply(const LocalCoreFrame& frame, const Uuid& requestID,
                                              const CoreSessionTarget& target, std::uint64_t after,
                                              storage::CoreConversationDatabase& database,
                                              const CoreReplicaSource& replica) {
    if (!frame.correlates(requestID))
        throw LocalCoreError::wrongResponse();
    // Any other kind is left undecoded, so the caller still has to handle the frame itself.
    if (frame.kind != LocalCoreFrame::response)
        co_return false;
    const LocalCoreResponse reply = LocalCoreResponse::decode(frame.body);
    if (reply.succeeded)
        co_return false;
    const std::string text = reply.error.value_or("Unknown");
    if (text != kHistoryPruned)
        throw LocalCoreError::host(text);
    // Presence is tested first because the target comparison and the read below dereference these
    // values.
    if (!reply.resetAfter || !reply.target || reply.target->sessionTarget() != target)
        throw LocalCoreError::host(std::string(kHistoryPruned));
    const std::uint64_t resetAfter = *reply.resetAfter;
    // With `after` at 40, a resume point of 40 throws and 41 is recorded.
    if (resetAfter <= after)
        throw LocalCoreError::host(std::string(kHistoryPruned));
    co_await database.run([&target, resetAfter](storage::CoreConversationDatabase& d) {
        storage::commands::recordRetentionGap(d, target, resetAfter);
    });
    // Reached only once the gap is recorded; an exception from either step goes to the caller
    // instead of true.
    co_await replica()->recover();
    co_return true;
}

} // namespace pelko
