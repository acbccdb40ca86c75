/*
 * Takes a session's typed draft from edit to accepted command. edit passes texts within the byte
 * limit to the draft writer; send claims one snapshot, flushes, submits it under a fresh command
 * id and, on failure, looks that id up to learn whether it was stored. If the lookup fails too,
 * unknownSend blocks canSend until checkUnknownSend gets an answer. While the link is offline,
 * hold marks the current draft, and sendHeld later sends it only if it is still the current one.
 * isSending, commandsLoaded_ and unknownSend keep a second command from starting while the first
 * is unsettled.
 */
#include "core-client/host_facade/core_error_words.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core-client/sessions/core_session_error.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/drafts/draft_operations.h"
#include "core/async/cancellation.h"
#include "core/policy/carrier_policy.h"

#include <utility>

namespace pelko {

using async::Awaitable;

namespace {

// The limit counts bytes, not characters, and a text exactly at the limit still passes.
bool overLimit(const std::optional<storage::CoreDraftSnapshot>& draft) {
    return draft && draft->text.size() > CoreClientLimits::byteLimit();
}

bool isUnconfirmedInput(const CorePendingCommand& command) {
    using S = CoreCommand::State;
    const S state = command.lifecycle.state;
    return (command.operation == "session.message" || command.operation == "session.input") &&
           (state == S::pending || state == S::partial || state == S::uncertain);
}

} // namespace

bool CoreSessionController::draftOverLimit() const {
    return overLimit(state_.draft);
}

void CoreSessionController::edit(std::string text) {
    if (state_.presentationReleased || !state_.draft)
        return;
    // Over the limit the saved draft stays as it was, so every edit continues it.
    const Snapshot base = savedBeforeOverLimit_ ? *savedBeforeOverLimit_ : *state_.draft;
    Snapshot edited = base.successor(std::move(text));
    set(&State::draft, std::optional<Snapshot>(edited));
    // Say S is the saved draft and two edits run over the limit: both are shown as successors of S
    // and neither is saved. The next edit that fits is again a successor of S, so the writer never
    // gets a text based on a revision it was not given.
    if (draftOverLimit()) {
        savedBeforeOverLimit_ = base;
        return;
    }
    savedBeforeOverLimit_.reset();
    if (state_.draftWriter)
        state_.draftWriter->save(std::move(edited), session_->target(), session_->database());
}

// A hold counts only while it equals the current draft: after an edit this returns nothing, even
// if held is still set.
std::optional<std::string> CoreSessionController::heldText() const {
    if (state_.held && state_.draft && *state_.held == *state_.draft)
        return state_.held->text;
    return std::nullopt;
}

// An empty text passes here; send refuses it later unless attachments go with it.
bool CoreSessionController::canSend() const {
    const State& s = state_;
    return !s.presentationReleased && s.canControl && s.link.isOnline() && s.inputAvailable &&
           commandsLoaded_ && !s.isSending && !s.needsDraftReview && s.draft &&
           !s.unconfirmedInput && !s.unknownSend && !draftOverLimit();
}

Awaitable<void> CoreSessionController::flush() {
    // The local pointer keeps this writer alive across the suspension, even if the state is given
    // another one meanwhile.
    if (const auto writer = state_.draftWriter)
        co_await writer->flush();
}

Awaitable<CoreSendOutcome> CoreSessionController::send(std::set<CoreIdentity> attachmentIDs) {
    if (draftOverLimit() || !canSend() || !state_.draft)
        co_return CoreSendOutcome::notSent();
    // The snapshot sent and claimed: edits made from here on go on through the writer.
    const Snapshot snapshot = *state_.draft;

    std::vector<CoreAssetRecord> kept;
    for (const CoreAssetRecord& record : state_.attachments)
        if (attachmentIDs.contains(record.assetID))
            kept.push_back(record);
    // An id without a matching record makes the sizes differ: three ids with two records found
    // send nothing, rather than a message short of an attachment.
    if (kept.size() != attachmentIDs.size())
        co_return CoreSendOutcome::notSent();
    for (const CoreAssetRecord& record : kept) {
        // Each attachment must have finished its transfer and carry no command id yet; a single
        // one that does not stops the whole send.
        const bool ready =
            record.transfer && record.transfer->phase == CoreAssetTransfer::Phase::ready;
        if (!ready || record.messageCommandID)
            co_return CoreSendOutcome::notSent();
    }
    if (kept.empty() && snapshot.text.empty())
        co_return CoreSendOutcome::notSent();

    // Checked and set without a suspension in between: the one guard against a second command.
    auto self = shared_from_this();
    set(&State::isSending, true);
    // canSend and hold both refuse while this is false, so clearing isSending alone does not
    // reopen them.
    commandsLoaded_ = false;
    setError(std::nullopt);
    set(&State::unknownCheck, std::optional<CoreSendOutcome>());
    // Chosen before anything can fail, so that sendFailed can look up this very command
    // afterwards.
    const Uuid commandID = Uuid::random();
    armResponse();

    // A catch block may not contain co_await, so the exception is carried out and handled below.
    std::exception_ptr failure;
    std::optional<CorePendingCommand> accepted;
    try {
        // If the writer cannot store the pending edits this throws, and sendDraft is not reached.
        co_await flush();
        std::vector<CoreAssetDescriptor> descriptors;
        for (const CoreAssetRecord& record : kept)
            if (record.descriptor)
                descriptors.push_back(*record.descriptor);
        accepted = co_await session_->sendDraft(snapshot, std::move(descriptors), commandID);
        // A throw from here on comes after the command was accepted. sendFailed looks the id up,
        // so a command found stored is still returned as a receipt.
        co_await settleDraft(*accepted);
        co_await refreshReceipts();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return co_await sendFailed(failure, commandID, true);
    set(&State::isSending, false);
    co_return CoreSendOutcome::receipt(std::move(*accepted));
}

// isSending stays true until the outcome is resolved. If that ends as unknown, unknownSend is
// already set when isSending clears, which leaves no gap in which canSend could turn true.
Awaitable<CoreSendOutcome> CoreSessionController::sendFailed(std::exception_ptr failure,
                                                             Uuid commandID, bool typed) {
    report(failure);
    co_await note();
    CoreSendOutcome outcome = co_await resolveSendOutcome(commandID);
    // The answer is not timed past a send that failed: it may never come.
    if (typed)
        responseTiming_.end();
    set(&State::isSending, false);
    co_return outcome;
}

// A stored command gives a receipt, none means not sent, and a failed lookup gives unknown. Only
// the last records the id in unknownSend, and not once the presentation is released.
Awaitable<CoreSendOutcome> CoreSessionController::resolveSendOutcome(Uuid commandID) {
    auto self = shared_from_this();
    std::optional<CorePendingCommand> stored;
    std::exception_ptr failure;
    try {
        stored = co_await session_->storedPendingCommand(commandID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        report(failure);
        if (!state_.presentationReleased)
            set(&State::unknownSend, std::optional<Uuid>(commandID));
        co_return CoreSendOutcome::unknown(commandID);
    }
    if (!stored)
        co_return CoreSendOutcome::notSent();
    co_return CoreSendOutcome::receipt(std::move(*stored));
}

// Without a stored command the answer is not sent, and checkReceipt is skipped; with one,
// checkReceipt decides. Either answer lifts the block on sending and is kept in unknownCheck until
// dismissed or until the next send.
Awaitable<std::optional<CoreSendOutcome>> CoreSessionController::checkUnknownSend() {
    if (!state_.unknownSend)
        co_return std::nullopt;
    auto self = shared_from_this();
    // Copied, because the state may change during the awaits below.
    const Uuid commandID = *state_.unknownSend;
    std::optional<CoreSendOutcome> outcome;
    std::exception_ptr failure;
    try {
        auto stored = co_await session_->storedPendingCommand(commandID);
        if (!stored) {
            outcome = CoreSendOutcome::notSent();
        } else {
            auto found = co_await session_->checkReceipt(std::move(*stored));
            outcome = found.found ? CoreSendOutcome::receipt(std::move(found.command))
                                  : CoreSendOutcome::notSent();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Still unknown: the send stays blocked until a check gets through.
        report(failure);
        co_return CoreSendOutcome::unknown(commandID);
    }
    set(&State::unknownSend, std::optional<Uuid>());
    set(&State::unknownCheck, outcome);
    co_await note();
    co_return outcome;
}

void CoreSessionController::dismissUnknownCheck() {
    set(&State::unknownCheck, std::optional<CoreSendOutcome>());
}

// ---- Holding a draft while the host is away ---------------------------------------------------

std::optional<CoreHeldBlock> CoreSessionController::heldBlock(bool usingLastControl) const {
    const State& s = state_;
    // With usingLastControl false, an offline link excuses missing control if lastControl is set;
    // online, missing control blocks regardless. The first reason found is returned, so viewOnly
    // hides a pending draft review, for example.
    if (usingLastControl) {
        if (!s.lastControl)
            return CoreHeldBlock::viewOnly;
    } else if (!s.canControl && (s.link.isOnline() || !s.lastControl)) {
        return CoreHeldBlock::viewOnly;
    }
    if (s.needsDraftReview)
        return CoreHeldBlock::reviewDraft;
    if (s.unconfirmedInput || s.unknownSend)
        return CoreHeldBlock::checkFirst;
    if (!s.inputAvailable)
        return CoreHeldBlock::agentBusy;
    return std::nullopt;
}

bool CoreSessionController::holdsInsteadOfSending() const {
    // Offline, the last known control decides instead of the present one.
    return !state_.link.isOnline() && state_.information.state != "ended" && !heldBlock(true);
}

bool CoreSessionController::hold() {
    const State& s = state_;
    // An existing hold is not replaced: it has to be released before another draft can be held.
    if (!holdsInsteadOfSending() || !commandsLoaded_ || !s.draft || s.draft->text.empty() ||
        s.held || s.isSending || draftOverLimit())
        return false;
    set(&State::held, s.draft);
    return true;
}

void CoreSessionController::releaseHeld() {
    set(&State::held, std::optional<Snapshot>());
}

Awaitable<CoreSendOutcome> CoreSessionController::sendHeld(std::set<CoreIdentity> attachmentIDs) {
    // A current hold that cannot be sent yet is kept for a later try; one whose draft has changed
    // is dropped. Both return notSent.
    const bool current = state_.held && state_.draft && *state_.held == *state_.draft;
    if (current && canSend()) {
        releaseHeld();
        co_return co_await send(std::move(attachmentIDs));
    }
    if (state_.held && !current)
        releaseHeld();
    co_return CoreSendOutcome::notSent();
}

void CoreSessionController::setLink(CoreHostLink link) {
    // Returning early also keeps an error on view when the same online link is reported again.
    if (state_.link == link)
        return;
    set(&State::link, link);
    if (link.isOnline())
        dismissError();
}

// ---- Dictation and unconfirmed texts ------------------------------------------------------------

Awaitable<void> CoreSessionController::applyDictation(storage::CoreDictationCandidate candidate) {
    // Awaited by the view directly: a cancellation that Asio reports at one of the awaits below
    // reaches it as pelko::Cancelled.
    try {
        auto self = shared_from_this();
        co_await checkStillPresented();
        if (candidate.target != session_->target() || !state_.draft ||
            state_.draft->revision != candidate.baseRevision)
            throw CoreSessionError(CoreSessionError::Case::wrongTarget);
        const Snapshot before = *state_.draft;
        // The candidate is applied to the stored draft, so edits still with the writer have to be
        // stored first.
        co_await flush();
        Snapshot applied = co_await session_->database()->run([&candidate](Database& d) {
            return storage::drafts::applyDictationCandidate(d, candidate);
        });
        co_await checkStillPresented();
        // An edit made while the database worked wins; the dictation stays in the stored draft.
        if (state_.draft != before)
            throw CoreSessionError(CoreSessionError::Case::wrongTarget);
        set(&State::draft, std::optional<Snapshot>(std::move(applied)));
    } catch (...) {
        async::rethrowNormalized(std::current_exception());
    }
}

Awaitable<void> CoreSessionController::refreshUnconfirmedTexts() {
    auto self = shared_from_this();
    const auto database = session_->database();
    const CoreSessionTarget target = session_->target();
    // The ids are collected before the first suspension, so they all come from one state of the
    // receipts.
    std::vector<Uuid> unconfirmed;
    for (const CorePendingCommand& command : state_.receipts)
        if (isUnconfirmedInput(command))
            unconfirmed.push_back(command.id);
    std::map<Uuid, std::string> texts;
    if (!unconfirmed.empty()) {
        // Capturing by reference works because this coroutine stays suspended, its locals intact,
        // while the database runs the lambda. An id without a submitted draft gets no entry.
        texts = co_await database->run([&](Database& d) {
            std::map<Uuid, std::string> found;
            for (const Uuid& id : unconfirmed)
                if (auto submitted = storage::drafts::submittedDraft(d, id, target))
                    found[id] = std::move(submitted->text);
            return found;
        });
    }
    co_await checkStillPresented();
    set(&State::unconfirmedTexts, std::move(texts));
    // Also ends a hold that no longer matches the current draft.
    if (state_.held && state_.draft != state_.held)
        releaseHeld();
}

} // namespace pelko
