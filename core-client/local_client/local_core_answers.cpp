// The person's answers, decisions and queued messages to a running agent.

#include "core-client/local_client/local_core_answers.h"

namespace pelko::local_client::answers {

using async::Awaitable;
namespace analytics = analytics_contract;

namespace {

// The part every command here shares: operation, command id and session. The callers add only the
// fields of their own operation.
LocalCoreRequest sessionRequest(std::string operation, const Uuid& id,
                                const CoreSessionTarget& target) {
    LocalCoreRequest request(std::move(operation), id);
    request.target = LocalCoreTarget(target);
    return request;
}

// For callers that are not on the client's strand yet. `decision` already runs there when it
// sends, so it uses `sendReservedOnStrand` instead.
Awaitable<CorePendingCommand> sendCommand(LocalCoreClient& client, LocalCoreRequest request,
                                          ReservedHook authorizeDispatch) {
    LocalCoreClient::Receipt receipt = co_await client.sendReservedCommand(
        std::move(request), 0, std::nullopt, std::nullopt, std::move(authorizeDispatch));
    co_return std::move(receipt.command);
}

// Queueing and steering are the same operation and differ only in the `deliver` word.
Awaitable<CorePendingCommand> message(LocalCoreClient& client, std::string text,
                                      std::string deliver, const CoreSessionTarget& target,
                                      const Uuid& commandID, ReservedHook authorizeDispatch) {
    LocalCoreRequest request = sessionRequest("session.message", commandID, target);
    request.data = std::move(text);
    request.deliver = std::move(deliver);
    co_return co_await sendCommand(client, std::move(request), std::move(authorizeDispatch));
}

} // namespace

// Shares its operation with `answer` below. The structured answers travel in `answers`, the free
// text in `data`, and neither function sets the other's field.
Awaitable<CorePendingCommand> answers(LocalCoreClient& client, std::vector<LocalCoreAnswer> answers,
                                      std::string requestID, CoreSessionTarget target,
                                      Uuid commandID, ReservedHook authorizeDispatch) {
    LocalCoreRequest request = sessionRequest("session.answer", commandID, target);
    // The provider's request id names the question being answered, while the command id names this
    // reply to it.
    request.providerRequestID = std::move(requestID);
    request.answers = std::move(answers);
    co_return co_await sendCommand(client, std::move(request), std::move(authorizeDispatch));
}

Awaitable<CorePendingCommand> answer(LocalCoreClient& client, std::string text,
                                     std::string requestID, CoreSessionTarget target,
                                     Uuid commandID, ReservedHook authorizeDispatch) {
    LocalCoreRequest request = sessionRequest("session.answer", commandID, target);
    request.providerRequestID = std::move(requestID);
    request.data = std::move(text);
    co_return co_await sendCommand(client, std::move(request), std::move(authorizeDispatch));
}

Awaitable<CorePendingCommand> decision(LocalCoreClient& client, Decision decision,
                                       std::string requestID, CoreSessionTarget target,
                                       Uuid commandID, ReservedHook authorizeDispatch) {
    // One flag picks both the operation and the fields, so a denial never carries a confirmation
    // and an approval never carries a reason. For example, `Decision::denial("no", false)` becomes
    // "session.deny" with "no" as its data and no `vetoOnly`.
    LocalCoreRequest request =
        sessionRequest(decision.allow ? "session.approve" : "session.deny", commandID, target);
    request.providerRequestID = std::move(requestID);
    // A flag is sent only when it holds: the host reads an absent one as false.
    if (decision.allow) {
        if (decision.forSession)
            request.forSession = true;
        // Copied over as it is: without a confirmation the field stays absent.
        request.confirm = std::move(decision.confirm);
    } else {
        if (decision.vetoOnly)
            request.vetoOnly = true;
        request.data = std::move(decision.reason);
    }
    // Counting and sending share one body on the strand. It moves the request and the hook out of
    // this coroutine's frame, so it can run only once.
    auto body = [&client, &request, &authorizeDispatch]() -> Awaitable<CorePendingCommand> {
        // Counted as used before the reservation, so a failed send is still counted once.
        client.emitOutcome(analytics::Event::approvalUsed, analytics::Outcome::started,
                           analytics::Provider::unknown, 0, 0);
        // The body is already on the strand, hence the variant for callers there. If it throws,
        // the count above has been made and is not taken back.
        LocalCoreClient::Receipt receipt = co_await client.sendReservedOnStrand(
            std::move(request), 0, std::nullopt, std::nullopt, std::move(authorizeDispatch));
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> queue(LocalCoreClient& client, std::string text,
                                    CoreSessionTarget target, Uuid commandID,
                                    ReservedHook authorizeDispatch) {
    // "after_turn" makes the message wait for the end of the running turn. To withdraw it later,
    // pass this call's `commandID` to `unqueue` as `queued`.
    co_return co_await message(client, std::move(text), "after_turn", target, commandID,
                               std::move(authorizeDispatch));
}

Awaitable<CorePendingCommand> steer(LocalCoreClient& client, std::string text,
                                    CoreSessionTarget target, Uuid commandID,
                                    ReservedHook authorizeDispatch) {
    // The same message as in `queue`, but meant for the turn in progress.
    co_return co_await message(client, std::move(text), "steer", target, commandID,
                               std::move(authorizeDispatch));
}

// Two ids are in play: `queued` is the command id the message was sent under, and `commandID`
// belongs to the withdrawal itself. Swapping them would name the wrong message.
Awaitable<CorePendingCommand> unqueue(LocalCoreClient& client, Uuid queued,
                                      CoreSessionTarget target, Uuid commandID,
                                      ReservedHook authorizeDispatch) {
    LocalCoreRequest request = sessionRequest("session.unqueue", commandID, target);
    request.queued = queued.string();
    co_return co_await sendCommand(client, std::move(request), std::move(authorizeDispatch));
}

} // namespace pelko::local_client::answers
