// The reviewed decision send: an answer, approval or denial is saved before anything is sent,
// checked against the host's status, and sent only while the host still shows exactly the
// request that was reviewed; the check runs once more inside the reservation, which then seals
// the decision with the command's digest.

#include "core-client/local_client/local_core_answers.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/decisions/core_decision_error.h"
#include "core-storage/decisions/decision_operations.h"
#include "core/async/cancellation.h"
#include "core/diagnostics/core_timing_call.h"
#include "core/json/json_exact_value.h"

namespace pelko {

using async::Awaitable;
using Action = storage::CoreReviewedDecision::Action;
using DecisionCase = storage::CoreDecisionErrorCase;

namespace {

LocalCoreAnswer wireAnswer(const storage::CoreDecisionAnswer& answer) {
    return {answer.question, answer.text, answer.selections};
}

} // namespace

Awaitable<void> CoreSession::checkPending(const storage::CoreReviewedDecision& decision) {
    decision.reviewRequest();
    const LocalCoreStatus current = co_await status();
    const LocalCorePendingRequest* match = nullptr;
    std::size_t matches = 0;
    for (const auto& pending : current.pendingRequests) {
        if (pending.id != decision.requestID)
            continue;
        ++matches;
        match = &pending;
    }
    if (current.provider != decision.provider || matches != 1 || match->state != "pending" ||
        match->kind != decision.requestKind)
        throw storage::CoreDecisionError(DecisionCase::changed);
    // Input that does not decode is the decoder's error, not a change.
    if (json::ExactValue::decode(ByteView(decision.input)) != match->input)
        throw storage::CoreDecisionError(DecisionCase::changed);
}

Awaitable<CorePendingCommand> CoreSession::sendDecision(storage::CoreReviewedDecision decision) {
    // Awaited directly, through no hop: a cancellation that Asio reports at one of the awaits
    // below reaches the caller as pelko::Cancelled.
    try {
        if (decision.target != target_)
            throw CoreSessionError(CoreSessionError::Case::wrongTarget);
        const auto& database = client_->database();
        co_await storage::receipts::prepareReceiptIndex(*database, target_.host);
        co_await async::throwIfCancelled();
        co_await database->run([&decision](storage::CoreConversationDatabase& d) {
            storage::decisions::recordReviewedDecision(d, decision);
        });
        co_await checkPending(decision);

        // Nothing goes out unless the request is still the reviewed one and the decision carries
        // the command's digest.
        LocalCoreClient::ReservedHook seal =
            [this, decision, database](const CorePendingCommand& command) -> Awaitable<void> {
            co_await checkPending(decision);
            co_await database->run([&](storage::CoreConversationDatabase& d) {
                storage::decisions::recordDecisionDigest(d, command, decision);
            });
        };
        if (decision.action == Action::answer) {
            std::vector<LocalCoreAnswer> answers;
            answers.reserve(decision.answers.size());
            for (const auto& answer : decision.answers)
                answers.push_back(wireAnswer(answer));
            co_return co_await local_client::answers::answers(
                *client_, std::move(answers), decision.requestID, target_, decision.id, seal);
        }
        // A denial carries no reason and no confirmation.
        using Decision = local_client::answers::Decision;
        Decision choice = decision.action == Action::approve
                              ? Decision::approval(decision.confirm, false)
                              : Decision::denial(std::nullopt, false);
        co_return co_await local_client::answers::decision(
            *client_, std::move(choice), decision.requestID, target_, decision.id, seal);
    } catch (...) {
        async::rethrowNormalized(std::current_exception());
    }
}

} // namespace pelko
