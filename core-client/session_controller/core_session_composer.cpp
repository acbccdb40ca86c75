/*
 * Carries the composer's actions from the controller's state to the host and brings the results
 * back. Sending and withdrawing share one shape: check the state, raise isSending before the first
 * suspension, await the session, write the result into the state, and turn a caught exception into
 * an outcome or the error line. isSending keeps two such commands from overlapping. Approving and
 * answering only reshape their arguments and hand them to CoreSessionDecisions.
 */
#include "core-client/session_controller/core_session_composer.h"

#include "core-client/session_controller/core_session_decisions.h"
#include "core-client/session_controller/core_session_labels.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/drafts/draft_operations.h"
#include "core/async/cancellation.h"
#include "core/diagnostics/pelko_log.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pelko {

using async::Awaitable;

namespace {

constexpr std::string_view kReadCommands = "Read slash commands";

// The preview of a queued message, in characters people see, and the byte length past which
// the host marks a message as cut.
constexpr std::size_t kPreviewCharacters = 160;
constexpr std::size_t kPreviewBytes = 160;

constexpr std::array<std::string_view, 5> kQueueingProviders{"claude", "claude-native", "codex",
                                                             "acp", "opencode"};

// Cuts at a character boundary, so no character is split. A text of 160 characters has 161
// boundaries and comes back whole; one of 200 has 201, and boundaries[160], where the 161st
// character starts, is the number of bytes kept.
std::string preview(const std::string& text) {
    const std::vector<std::size_t> boundaries = text::characterBoundaries(text);
    // The boundaries hold the start of every character and the text's end.
    if (boundaries.size() <= kPreviewCharacters + 1)
        return text;
    return text.substr(0, boundaries[kPreviewCharacters]);
}

} // namespace

Awaitable<void> CoreSessionComposer::refreshSlashCommands(Controller& c) {
    if (c.state_.information.provider == "terminal" || c.state_.presentationReleased)
        co_return;
    auto self = c.shared_from_this();
    std::exception_ptr failure;
    try {
        LocalCoreStatus status = co_await c.session_->status();
        // The presentation may have been released while the status was read. This throws then, so
        // a late reply leaves both lists as they were.
        co_await c.checkStillPresented();
        c.set(&State::slashCommands, std::move(status.commands));
        c.set(&State::hostQueued, std::move(status.queued));
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing is shown: the composer goes on with what it had.
    if (failure && !async::isCancellation(failure))
        pelko_log::logFailure(pelko_log::host(), kReadCommands, failure);
}

// The key must equal a listed one or start with "acp:", so "acp" and "acp:x" queue while "acpx"
// does not.
bool CoreSessionComposer::supportsHostQueue(const Controller& c) {
    const std::string key = session_labels::providerKey(c.state_.information);
    return std::find(kQueueingProviders.begin(), kQueueingProviders.end(), key) !=
               kQueueingProviders.end() ||
           key.starts_with("acp:");
}

Awaitable<CoreSendOutcome> CoreSessionComposer::sendMessage(Controller& c, bool steer) {
    const State& s = c.state_;
    // A refused call changes no state. An earlier send whose fate is unknown blocks a new one, as
    // does a draft still waiting for review.
    if (s.presentationReleased || c.draftOverLimit() || !s.canControl || !s.link.isOnline() ||
        s.isSending || s.needsDraftReview || s.unknownSend || !s.draft || s.draft->text.empty())
        co_return CoreSendOutcome::notSent();
    // A copy, because the draft can be edited during the awaits below. This text is what is sent,
    // retired and compared against.
    const Snapshot sent = *s.draft;

    // Checked and set without a suspension in between: the one guard against a second command.
    auto self = c.shared_from_this();
    c.set(&State::isSending, true);
    c.commandsLoaded_ = false;
    c.setError(std::nullopt);
    c.set(&State::unknownCheck, std::optional<CoreSendOutcome>());
    // Made outside the try, so that sendFailed can name the very command the host may have
    // received.
    const Uuid commandID = Uuid::random();

    std::exception_ptr failure;
    // Filled by the host call and read only when nothing failed, so the dereference at the end
    // finds a value.
    std::optional<CorePendingCommand> accepted;
    try {
        // A failure here ends the attempt before the message goes out.
        co_await c.flush();
        if (steer)
            accepted = co_await c.session_->steerMessage(sent.text, commandID);
        else
            accepted = co_await c.session_->queueMessage(sent.text, commandID);
        // A presentation released while the message went out shows nothing more; the draft is
        // still cleared below, since the host has it.
        if (!steer && !c.state_.presentationReleased) {
            auto queued = c.state_.hostQueued;
            // The preview is cut by characters but the mark goes by bytes: 100 characters of three
            // bytes each are shown whole and, at 300 bytes, still marked as cut.
            queued.push_back(
                CoreSessionQueuedTask{accepted->id.string(), CoreSessionQueuedTask::State::queued,
                                      preview(sent.text), sent.text.size() > kPreviewBytes});
            c.set(&State::hostQueued, std::move(queued));
        }
        const auto database = c.session_->database();
        const CoreSessionTarget target = c.session_->target();
        const bool cleared = co_await database->run(
            [&](Database& d) { return storage::drafts::retire(d, sent, target); });
        // Only the draft that was sent is replaced; an edit made since stays on screen.
        if (cleared && c.state_.draft == sent) {
            Snapshot stored = co_await database->run(
                [&target](Database& d) { return storage::drafts::draft(d, target); });
            co_await c.checkStillPresented();
            // Compared a second time because reading the stored draft suspended: an edit made in
            // that gap would otherwise be overwritten.
            if (c.state_.draft == sent)
                c.set(&State::draft, std::optional<Snapshot>(std::move(stored)));
        }
        co_await c.refreshReceipts();
    } catch (...) {
        // A handler may not contain co_await, so the exception is kept and dealt with after the
        // block.
        failure = std::current_exception();
    }
    if (failure)
        co_return co_await c.sendFailed(failure, commandID, false);
    c.set(&State::isSending, false);
    co_return CoreSendOutcome::receipt(std::move(*accepted));
}

Awaitable<bool> CoreSessionComposer::unqueueMessage(Controller& c, Uuid queued) {
    const State& s = c.state_;
    // The draft is not looked at, so a message can be withdrawn while the draft is empty or under
    // review.
    if (s.presentationReleased || !s.canControl || !s.link.isOnline() || s.isSending)
        co_return false;
    auto self = c.shared_from_this();
    c.set(&State::isSending, true);
    c.setError(std::nullopt);
    const Uuid commandID = Uuid::random();

    std::exception_ptr failure;
    try {
        co_await c.session_->unqueue(queued, commandID);
        co_await c.checkStillPresented();
        // Both identifiers are lowercased first, so "AB12" and "ab12" count as the same command.
        const std::string withdrawn = text::asciiLowercased(queued.string());
        // Copied after the awaits, so that changes made to the queue meanwhile are kept.
        auto remaining = c.state_.hostQueued;
        std::erase_if(remaining, [&withdrawn](const CoreSessionQueuedTask& task) {
            return text::asciiLowercased(task.command) == withdrawn;
        });
        c.set(&State::hostQueued, std::move(remaining));
        co_await c.refreshReceipts();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await c.showFailure(failure);
    c.set(&State::isSending, false);
    co_return !failure;
}

Awaitable<void> CoreSessionComposer::approve(Controller& c, std::string requestID, bool allow,
                                             std::optional<std::string> confirming) {
    if (!c.state_.canControl)
        co_return;
    const auto action = allow ? storage::CoreReviewedDecision::Action::approve
                              : storage::CoreReviewedDecision::Action::deny;
    std::vector<storage::CoreDecisionAnswer> none;
    co_await CoreSessionDecisions::performDecision(c, std::move(requestID), action, std::move(none),
                                                   std::move(confirming));
}

Awaitable<void> CoreSessionComposer::answer(Controller& c, std::string requestID,
                                            std::vector<LocalCoreAnswer> answers) {
    if (!c.state_.canControl)
        co_return;
    // The answers arrived by value, so their parts can be moved out; their order is kept.
    std::vector<storage::CoreDecisionAnswer> given;
    given.reserve(answers.size());
    for (auto& a : answers)
        given.push_back({std::move(a.question), std::move(a.text), std::move(a.selections)});
    std::optional<std::string> noConfirmation;
    co_await CoreSessionDecisions::performDecision(c, std::move(requestID),
                                                   storage::CoreReviewedDecision::Action::answer,
                                                   std::move(given), std::move(noConfirmation));
}

} // namespace pelko
