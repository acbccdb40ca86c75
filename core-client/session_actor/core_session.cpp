// The session's requests: every command and read about one session, built here and handed to
// the client of its host.

#include "core-client/session_actor/core_session.h"

#include "core-client/local_client/local_core_answers.h"
#include "core-client/local_client/local_core_cards.h"
#include "core-client/local_client/local_core_contacts.h"
#include "core-client/local_client/local_core_resume.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/drafts/draft_operations.h"
#include "core/async/cancellation.h"
#include "core/async/task.h"
#include "core/diagnostics/core_timing_call.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;
using Boundary = runtime_timing::Boundary;
using Receipt = LocalCoreClient::Receipt;
namespace analytics = analytics_contract;
namespace sessions = local_client::sessions;
namespace answers = local_client::answers;

CoreSession::~CoreSession() {
    // Without a client there is nothing to disconnect and no strand to run on.
    if (!client_)
        return;
    // Holds the client only: the session is gone by the time the task runs.
    auto disconnect = [client = client_]() -> Awaitable<void> { co_await client->disconnect(); };
    // A destructor cannot await, so the disconnect is started and left to run; destruction returns
    // without knowing when or how it ends.
    async::spawnTask(client_->taskStrand(), async::emptyContext(), disconnect);
}

// Puts this session's target on the request, so callers supply just the operation and the id.
LocalCoreRequest CoreSession::request(std::string operation, const Uuid& id) const {
    LocalCoreRequest request(std::move(operation), id);
    request.target = LocalCoreTarget(target_);
    return request;
}

// Waits for the client's reserved send and keeps only the command from its receipt. The request
// and hook are taken by value, so they live in the coroutine frame while it is suspended.
Awaitable<CorePendingCommand> CoreSession::sendCommand(LocalCoreRequest request,
                                                       std::uint64_t payload,
                                                       LocalCoreClient::ReservedHook hook) {
    Receipt receipt = co_await client_->sendReservedCommand(
        std::move(request), payload, std::nullopt, std::nullopt, std::move(hook));
    co_return std::move(receipt.command);
}

// Needs a client: the null check in the destructor is not repeated here or in the operations
// below.
Awaitable<void> CoreSession::disconnect() {
    co_await client_->disconnect();
}

Awaitable<LocalCoreStatus> CoreSession::status() {
    co_return co_await CoreTimingCall::runBoundaryAsync(Boundary::status,
                                                        sessions::sessionStatus(*client_, target_));
}

// ---- Commands -------------------------------------------------------------------------------

Awaitable<CorePendingCommand>
CoreSession::send(std::string text, std::vector<CoreAssetDescriptor> attachments, Uuid commandID) {
    // Runs under the message timing boundary, which sendDraft uses too, so both kinds of send are
    // timed alike.
    co_return co_await CoreTimingCall::runBoundaryAsync(
        Boundary::message,
        sessions::sendInput(*client_, std::move(text), target_, std::move(attachments), commandID));
}

Awaitable<CorePendingCommand> CoreSession::sendDraft(storage::CoreDraftSnapshot snapshot,
                                                     std::vector<CoreAssetDescriptor> attachments,
                                                     Uuid commandID) {
    // Copied before the snapshot is moved into the claim below; reading it afterwards would find a
    // moved-from string.
    std::string text = snapshot.text;
    // The claim is written after the reservation and before any byte goes out: a send that fails
    // before writing can release it, and a second send of the same revision is refused.
    LocalCoreClient::ReservedHook claim =
        [database = client_->database(), target = target_,
         snapshot = std::move(snapshot)](const CorePendingCommand& command) -> Awaitable<void> {
        // The hook owns the database pointer, target and snapshot, so it does not depend on this
        // session. The inner lambda may capture by reference because the run is awaited before the
        // hook returns. The claim is stored under command.id, which ties the draft to the reserved
        // command.
        co_await database->run([&](storage::CoreConversationDatabase& d) {
            storage::drafts::claimDraft(d, command.id, target, snapshot);
        });
    };
    co_return co_await CoreTimingCall::runBoundaryAsync(
        Boundary::message, sessions::sendInput(*client_, std::move(text), target_,
                                               std::move(attachments), commandID, claim));
}

Awaitable<CorePendingCommand> CoreSession::queueMessage(std::string text, Uuid commandID) {
    co_return co_await answers::queue(*client_, std::move(text), target_, commandID);
}

Awaitable<CorePendingCommand> CoreSession::steerMessage(std::string text, Uuid commandID) {
    co_return co_await answers::steer(*client_, std::move(text), target_, commandID);
}

// Takes two ids of the same type: `queued` names the message to take back, `commandID` the command
// that does it. The compiler will not notice a swap.
Awaitable<CorePendingCommand> CoreSession::unqueue(Uuid queued, Uuid commandID) {
    co_return co_await answers::unqueue(*client_, queued, target_, commandID);
}

Awaitable<CorePendingCommand>
CoreSession::input(std::string text, std::optional<std::string> confirm, Uuid commandID) {
    // Here the command id goes before the target, unlike in the queue, steer and unqueue calls
    // above.
    co_return co_await sessions::sessionInput(*client_, commandID, target_, std::move(text),
                                              std::move(confirm));
}

Awaitable<CorePendingCommand> CoreSession::answer(std::vector<LocalCoreAnswer> answers,
                                                  std::string providerRequestID, Uuid commandID) {
    // The name before `::` is looked up among namespaces and types only, so `answers::` still
    // means the namespace although a parameter has the same name; the moved `answers` is the
    // parameter.
    co_return co_await answers::answers(*client_, std::move(answers), std::move(providerRequestID),
                                        target_, commandID);
}

Awaitable<CorePendingCommand> CoreSession::approve(std::string providerRequestID, Uuid commandID,
                                                   std::optional<std::string> confirm,
                                                   bool forSession) {
    // approve and deny differ in the Decision they build; both then go through the same
    // answers::decision call, matched to the provider's request by its id.
    answers::Decision approval = answers::Decision::approval(std::move(confirm), forSession);
    co_return co_await answers::decision(*client_, std::move(approval),
                                         std::move(providerRequestID), target_, commandID);
}

Awaitable<CorePendingCommand> CoreSession::deny(std::string providerRequestID, Uuid commandID,
                                                std::optional<std::string> reason) {
    answers::Decision denial = answers::Decision::denial(std::move(reason), false);
    co_return co_await answers::decision(*client_, std::move(denial), std::move(providerRequestID),
                                         target_, commandID);
}

Awaitable<CorePendingCommand> CoreSession::control(Control control, Uuid commandID) {
    // A control has no size of its own, so a resize gets the fixed one and the other controls
    // carry 0 by 0. Callers that know the real size use resize() instead.
    const bool resizes = control == Control::resize;
    co_return co_await sessions::sendControl(*client_, commandID, target_, control,
                                             resizes ? 80 : 0, resizes ? 24 : 0);
}

Awaitable<CorePendingCommand> CoreSession::resize(std::uint16_t columns, std::uint16_t rows,
                                                  Uuid commandID) {
    // Columns go before rows, and both are forwarded as given.
    co_return co_await sessions::sendControl(*client_, commandID, target_, Control::resize, columns,
                                             rows);
}

Awaitable<CorePendingCommand> CoreSession::homeSet(CoreHomeEdit edit, Uuid commandID) {
    // Built from the session id alone rather than through request(), which would set the whole
    // target. Payload and hook keep their defaults, 0 and none.
    LocalCoreRequest request = LocalCoreRequest::homeSet(edit, target_.session, commandID);
    co_return co_await sendCommand(std::move(request));
}

// The session's target is not passed on: the change goes to the client with the command id alone,
// and only the command of the receipt is returned.
Awaitable<CorePendingCommand> CoreSession::changeContact(CoreContactChange change, Uuid commandID) {
    auto receipt = co_await local_client::contacts::changeContact(*client_, std::move(change),
                                                                  commandID, std::nullopt);
    co_return std::move(receipt.command);
}

Awaitable<CorePendingCommand> CoreSession::resume(Uuid commandID, CoreSessionResume resume) {
    // Each call draws a new incarnation, from the injected source when one is set.
    const CoreIdentity incarnation = random_ ? random_() : CoreIdentity::random();
    local_client::incarnations::Resume request;
    // Without a challenge `confirmed` keeps its default, so the resume goes out unconfirmed.
    if (resume.challenge)
        request.confirmed =
            CorePermissionChallenge{std::move(resume.challenge->challenge),
                                    std::move(resume.challenge->phrase), std::string()};
    request.provider = std::move(resume.provider);
    request.executable = std::move(resume.executable);
    request.limitAttention = resume.attentionID;
    request.carryContext = resume.carryContext;
    request.approved = resume.approved;
    // The first target is the session as it was, the second the one to start: {H, S, I1} becomes
    // {H, S, I2}. target_ is const and keeps I1, so this object goes on refusing receipts of I2;
    // work on the resumed session needs a CoreSession with the new target.
    co_return co_await local_client::incarnations::resume(
        *client_, target_, CoreSessionTarget{target_.host, target_.session, incarnation}, commandID,
        std::move(request));
}

// ---- Reads ----------------------------------------------------------------------------------

Awaitable<Bytes> CoreSession::homeShow() {
    co_return co_await local_client::contacts::showHome(*client_, target_.session);
}

Awaitable<Bytes> CoreSession::cards(bool all) {
    // An empty optional asks for cards without naming a session. The other branch is spelled out
    // as an optional because nullopt and a plain target have no common type.
    co_return co_await local_client::cards::cardList(
        *client_, all ? std::nullopt : std::optional<CoreSessionTarget>(target_));
}

Awaitable<Bytes> CoreSession::contacts() {
    co_return co_await local_client::contacts::contacts(*client_);
}

// A command with no target is refused like one of another session; that test comes first, so the
// optional is not dereferenced while empty. The incarnation counts as well: a command made under
// I1 fails here once the session is I2.
void CoreSession::requireOwnReceipt(const CorePendingCommand& command) const {
    if (!command.target || *command.target != target_)
        throw CoreSessionError(CoreSessionError::Case::wrongReceipt);
}

Awaitable<CorePendingCommand> CoreSession::requireReceipt(CorePendingCommand command) {
    // Runs before the lookup, so a foreign command throws without a request to the host.
    requireOwnReceipt(command);
    auto lookup = co_await sessions::commandReceipt(*client_, std::move(command), 0);
    // Drops the lookup's `found` flag; callers that must know whether the host had a receipt use
    // checkReceipt.
    co_return std::move(lookup.command);
}

Awaitable<CoreSession::ReceiptCheck> CoreSession::checkReceipt(CorePendingCommand command) {
    requireOwnReceipt(command);
    auto lookup = co_await sessions::commandReceipt(*client_, std::move(command), 0);
    co_return ReceiptCheck{std::move(lookup.command), lookup.found};
}

Awaitable<std::vector<CorePendingCommand>> CoreSession::pendingCommands() {
    // The query selects by host only, so it also brings back commands of that host's other
    // sessions and earlier incarnations.
    auto all = co_await client_->database()->run(
        [host = target_.host](storage::CoreConversationDatabase& d) {
            return storage::commands::pendingCommands(d, host);
        });
    // Narrows the host's commands to this exact target and drops those without one. erase_if keeps
    // the remaining ones in their order.
    std::erase_if(
        all, [this](const CorePendingCommand& c) { return !c.target || *c.target != target_; });
    co_return all;
}

Awaitable<std::shared_ptr<local_client::SessionEventStream>> CoreSession::events(bool announce) {
    co_return co_await local_client::session_events::watchSessionEvents(*client_, target_, announce,
                                                                        false);
}

Awaitable<storage::CoreDraftSnapshot> CoreSession::draft() {
    // The lambda uses `this`, and the coroutine does not hold a reference to the session, so the
    // caller must keep the session alive until the await ends.
    co_return co_await client_->database()->run([this](storage::CoreConversationDatabase& d) {
        return storage::drafts::draft(d, target_);
    });
}

Awaitable<bool> CoreSession::saveDraft(storage::CoreDraftSnapshot snapshot) {
    // `snapshot` lives in this coroutine's frame, which outlasts the awaited run, so capturing it
    // by reference is enough. The storage call's bool is returned unchanged.
    co_return co_await client_->database()->run(
        [this, &snapshot](storage::CoreConversationDatabase& d) {
            return storage::drafts::saveDraft(d, snapshot, target_);
        });
}

Awaitable<bool> CoreSession::retire(storage::CoreDraftSnapshot snapshot) {
    // Same lifetime rule as in saveDraft: both captures hold only because the run is awaited here.
    co_return co_await client_->database()->run(
        [this, &snapshot](storage::CoreConversationDatabase& d) {
            return storage::drafts::retire(d, snapshot, target_);
        });
}

// ---- Analytics ------------------------------------------------------------------------------

Awaitable<CoreAnalyticsSink> CoreSession::analyticsSink() {
    co_return co_await client_->analyticsSink();
}

analytics::Connection CoreSession::analyticsConnection() const {
    return client_->analyticsConnection();
}

// Returns at once, and the event is emitted later on the client's strand. The task shares
// ownership of the client, so it can finish after the session is gone.
void CoreSession::emitAnalyticsEvent(analytics::Event kind, analytics::Outcome outcome,
                                     std::uint32_t milliseconds,
                                     analytics::Provider provider) const {
    // The sink is the client's, read on its strand.
    auto emit = [client = client_, kind, outcome, milliseconds, provider]() -> Awaitable<void> {
        // The provider goes before the milliseconds here, the reverse of this method's own
        // parameters.
        client->emitOutcome(kind, outcome, provider, 0, milliseconds);
        // Makes the lambda a coroutine; without it the body has no coroutine keyword and would
        // return no Awaitable.
        co_return;
    };
    async::spawnTask(client_->taskStrand(), async::emptyContext(), emit);
}

// ---- Receipts in the client database --------------------------------------------------------

Awaitable<std::optional<CorePendingCommand>> CoreSession::storedPendingCommand(Uuid id) {
    // Looks up by id and host, which can match another session's command, hence the target check
    // that follows.
    auto command = co_await sessions::accountInputReceipt(*client_, id, target_.host);
    // An unknown id is no error and comes back empty; a command that exists but has another
    // target, or none, throws.
    if (command && (!command->target || *command->target != target_))
        throw CoreSessionError(CoreSessionError::Case::wrongReceipt);
    co_return command;
}

Awaitable<storage::CoreReceiptPage>
CoreSession::receiptIndexLookup(storage::CoreReceiptCursor cursor) {
    // Only the scope is set, so the page is not narrowed by state or operation; the cursor says
    // where it starts.
    storage::CoreReceiptQuery query;
    query.scope = storage::CoreReceiptQuery::Scope::target(target_);
    co_return co_await sessions::receiptPage(*client_, std::move(query), cursor);
}

Awaitable<bool> CoreSession::hasUnresolvedInput() {
    storage::CoreReceiptQuery query;
    query.scope = storage::CoreReceiptQuery::Scope::target(target_);
    // Both states leave the outcome open. An uncertain "session.message" makes the answer true,
    // while a pending "home.set" does not count because the operations below leave it out.
    query.states = {CoreCommand::State::pending, CoreCommand::State::uncertain};
    query.operations = {"session.message", "session.input"};
    co_return co_await sessions::hasUnresolvedReceipts(*client_, std::move(query));
}

} // namespace pelko
