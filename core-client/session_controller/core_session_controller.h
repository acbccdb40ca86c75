#pragma once

// The observable controller of one open session: the views read its state and call its
// operations, and it never throws at them. A failure becomes the one sentence in `error`, a
// cancellation is never shown, and once the presentation is released nothing more is shown and
// further work ends as a silent cancellation. Confined to the main executor; the session, the
// feed and the client database are reached on their own actors, and after every such wait the
// controller checks its cancellation and the release before it writes anything.
//
//   auto controller = CoreSessionController::make(main, session, entry, "Studio", true, writer);
//   auto seen = controller->observe([](const CoreSessionController::State& s) { render(s); });
//   co_await controller->refreshReceipts();
//   bool sent = co_await controller->performControl(CoreSession::Control::interrupt);
//   co_await controller->clearRetiredPresentation();   // the final teardown
//
// Every write of an observed field compares first: an equal value tells no observer. A new
// draft writer object is always announced, and so is a new connection-failure callback, which
// cannot be compared.

#include "core-client/conversation/core_conversation_feed.h"
#include "core-client/host/host_link.h"
#include "core-client/protocol/local_core_session.h"
#include "core-client/session_actor/core_session.h"
#include "core-client/session_controller/core_draft_writer.h"
#include "core-client/session_controller/core_held_block.h"
#include "core-client/session_controller/core_response_timing.h"
#include "core-client/session_controller/core_session_controller_state.h"
#include "core-client/sessions/core_send_block.h"
#include "core-storage/database/core_receipt_values.h"
#include "core-storage/decisions/reviewed_decisions.h"
#include "core-storage/drafts/dictation_candidates.h"
#include "core/async/clock.h"
#include "core/async/main_executor.h"
#include "core/async/observable.h"
#include "core/async/task.h"
#include "core/base/uuid.h"
#include "core/conversation/core_continuation_destination.h"
#include "core/platform/signposter.h"
#include "core/platform/strings_table.h"

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko {

class CoreClosingDrafts;

namespace session_controller_texts {
inline constexpr platform::LocalizedText kNote{
    "g.b3b665dd15321b977fb7",
    "What\u2019s saved on this device for this conversation couldn\u2019t be read.",
    "CoreSessionController: note."};
} // namespace session_controller_texts

class CoreSessionController : public std::enable_shared_from_this<CoreSessionController> {
  public:
    using Database = storage::CoreConversationDatabase;
    using Snapshot = storage::CoreDraftSnapshot;
    using ConnectionFailed = std::function<void(const std::exception_ptr&)>;
    // The operation of an action: the command the host accepted.
    using Action = std::function<async::Awaitable<CorePendingCommand>()>;

    // What the views read (core_session_controller_state.h).
    using State = CoreSessionControllerState;

    // The session's feed is `savedFeed` when given (it must be of this very session), else one
    // made for it at the controller interval on `clock`. Throws CoreSessionError wrongTarget when
    // the entry or the saved feed belongs to another session, the input verdict's error, or the
    // feed's creation error.
    static std::shared_ptr<CoreSessionController>
    make(async::MainExecutor main, std::shared_ptr<CoreSession> session,
         LocalCoreSession information, std::string hostName, bool canControl,
         std::shared_ptr<CoreDraftWriter> draftWriter,
         std::shared_ptr<CoreConversationFeed> savedFeed = nullptr,
         std::shared_ptr<async::Clock> clock = nullptr);

    CoreSessionController(const CoreSessionController&) = delete;
    CoreSessionController& operator=(const CoreSessionController&) = delete;

    const State& state() const { return state_; }
    [[nodiscard]] async::Subscription observe(std::function<void(const State&)> callback) {
        return observers_.add(std::move(callback));
    }
    const std::shared_ptr<CoreSession>& session() const { return session_; }
    const std::shared_ptr<CoreConversationFeed>& feed() const { return feed_; }
    const std::shared_ptr<CoreDraftWriter>& draftWriter() const { return state_.draftWriter; }
    bool commandsLoaded() const { return commandsLoaded_; }
    bool followingAvailable() const { return followingAvailable_; }

    // Assigned by the controller's owner.
    void setResumedFrom(std::optional<CoreSessionTarget> target);
    void setConnectionFailed(ConnectionFailed callback);
    const ConnectionFailed& connectionFailed() const { return connectionFailed_; }

    // Work is in flight: a send or another exclusive action, an attachment being staged or one
    // being uploaded.
    bool hasActiveMutation() const;

    // ---- Lifecycle --------------------------------------------------------------------------
    // Stores the trimmed name when it is not empty and differs.
    void hostRenamed(std::string_view name);
    // Applies a fresh session-list entry of this session; throws CoreSessionError wrongTarget
    // for another session's entry, or the input verdict's error, and then changes nothing.
    void updateInformation(const LocalCoreSession& entry, bool canControl);
    // Released for good: no control, the restore cancelled, following switched off.
    void fencePresentation();
    // Releases the presentation and the feed's state once; later callers share the outcome,
    // a failure included, and the feed is not asked again.
    async::Awaitable<void> releasePresentation();
    // The final teardown: release, disconnect, the draft written and the writer retired, and
    // the presented state cleared. Never throws.
    async::Awaitable<void> clearRetiredPresentation();

    // ---- Actions and the error line (core_session_actions.cpp) --------------------------------
    // Runs one command with the controller's single in-flight guard; true when it went out.
    // Never throws.
    async::Awaitable<bool> performAction(Action operation);
    async::Awaitable<bool> performControl(CoreSession::Control control);
    async::Awaitable<bool> performDecision(storage::CoreReviewedDecision decision);
    // Refreshes the receipts; when that fails too, the note joins the error line.
    async::Awaitable<void> note();
    void report(const std::exception_ptr& error);
    void dismissError();

    // ---- Receipts (core_session_receipts.cpp, core_session_receipt_pages.cpp) ------------------
    // Throws the failing step's error, or Cancelled once released.
    async::Awaitable<void> refreshReceipts();
    async::Awaitable<void> settleDraft(const CorePendingCommand& command);
    // Asks the host about one unconfirmed send and records what it found; true when the check
    // went out.
    async::Awaitable<bool> check(CorePendingCommand command);
    async::Awaitable<void> reloadReceiptPage();
    // Never throws: failures become the error line.
    async::Awaitable<void> showReceiptPage(bool older);
    async::Awaitable<void> refreshSavedCommands();

    // ---- The host link and the answers ---------------------------------------------------------
    // The host link and whether the host answers, as the send path and following see them.
    void setLink(CoreHostLink link);
    void setHostResponding(bool responding) { set(&State::hostResponding, responding); }
    async::Awaitable<void> refreshUnconfirmedTexts();
    // The response analytics' look at each conversation update before it is stored.
    void reportResponse(const CoreConversationUpdate& update);

    // ---- Send block ----------------------------------------------------------------------------
    // Why Send cannot go now; none when it may, while sending, or while the link is not online
    // (both have words of their own).
    std::optional<CoreSendBlock> sendBlock() const { return sendBlockOf(state_, commandsLoaded_); }

    // ---- Typed input (core_session_sending.cpp) ------------------------------------------------
    // Whether the draft's text has more UTF-8 bytes than the client sends; no draft is within.
    bool draftOverLimit() const;
    // Shows the edited text at once. Within the limit it is saved; over it nothing is saved and
    // every further edit builds on the last snapshot that was, so the first edit back under the
    // limit continues the saved revision.
    void edit(std::string text);
    // The held draft's text while it is still the composer's draft.
    std::optional<std::string> heldText() const;
    // Whether Send may be offered for typed input.
    bool canSend() const;
    // Waits for the draft writer's pending save; its failure is thrown.
    async::Awaitable<void> flush();
    // Sends the draft with the staged attachments named, claiming its revision for the command
    // before the request leaves. Never throws: a failure shows its sentence and the outcome is
    // read from the command's local record.
    async::Awaitable<CoreSendOutcome> send(std::set<CoreIdentity> attachmentIDs = {});
    // The outcome of the send whose delivery was unknown; none when there is none.
    async::Awaitable<std::optional<CoreSendOutcome>> checkUnknownSend();
    void dismissUnknownCheck();
    // Why a held draft could not be sent now, judging control by the last right seen online
    // when `usingLastControl`.
    std::optional<CoreHeldBlock> heldBlock() const { return heldBlock(false); }
    std::optional<CoreHeldBlock> heldBlock(bool usingLastControl) const;
    // The host is away from a session that goes on: Send holds the draft instead.
    bool holdsInsteadOfSending() const;
    // Holds the draft aside; false, with nothing changed, when it cannot be held.
    bool hold();
    void releaseHeld();
    // Sends the held draft while it is still the draft and may be sent; a held draft the draft
    // has moved on from is dropped.
    async::Awaitable<CoreSendOutcome> sendHeld(std::set<CoreIdentity> attachmentIDs = {});
    // Brings a dictation result into the draft it was dictated into. Throws CoreSessionError
    // wrongTarget for another session's candidate, another base revision or a draft that changed
    // meanwhile, and Cancelled once released; the draft then stays.
    async::Awaitable<void> applyDictation(storage::CoreDictationCandidate candidate);
    // What became of a command, from its local record; an unreadable record is unknown and
    // remembered as the unknown send.
    async::Awaitable<CoreSendOutcome> resolveSendOutcome(Uuid commandID);

    // ---- Archiving a reviewed draft (core_session_archive.cpp) ---------------------------------
    // Moves the draft awaiting review into Draft History and begins an empty one, unless the
    // user typed something else meanwhile. Never throws.
    async::Awaitable<void> archiveDraftAndBeginEmpty();

    // ---- Response analytics (core_session_analytics.cpp) ---------------------------------------
    // Sends a control; a stop, interrupt or kill that went out is counted as a cancelled answer.
    // Nothing without control.
    async::Awaitable<bool> control(CoreSession::Control which);

    // The labels are session_labels (core_session_labels.h); the restore, following, composer,
    // attachments, continuation, decisions and project references are areas with headers of
    // their own (CoreSessionRestore in core_session_restore.h, and so on).

  private:
    friend class CoreClosingDrafts;
    // The controller's areas, each in a header of its own.
    friend struct CoreSessionAttachments;
    friend struct CoreSessionComposer;
    friend struct CoreSessionContinuation;
    friend struct CoreSessionDecisions;
    friend struct CoreSessionFollowing;
    friend struct CoreSessionReferences;
    friend struct CoreSessionRestore;
    // Lets the tests put the controller into the state a restore or the host would leave.
    friend struct CoreSessionControllerProbe;

    CoreSessionController(async::MainExecutor main, std::shared_ptr<CoreSession> session);

    // Writes `value` into the observed field, telling the observers only when it differs.
    template <class T> void set(T State::*field, T value) {
        if constexpr (std::equality_comparable<T>) {
            if (state_.*field == value)
                return;
        }
        state_.*field = std::move(value);
        observers_.notify(state_);
    }
    // Writes and tells the observers whatever the value.
    template <class T> void announce(T State::*field, T value) {
        state_.*field = std::move(value);
        observers_.notify(state_);
    }
    void setDraftWriter(std::shared_ptr<CoreDraftWriter> writer);
    void setError(std::optional<std::string> error) { set(&State::error, std::move(error)); }
    // Words a failure other than a cancellation and runs the note.
    async::Awaitable<void> showFailure(std::exception_ptr failure);
    // Throws Cancelled when the calling task was cancelled or the presentation released.
    async::Awaitable<void> checkStillPresented() const;
    // The steps of clearRetiredPresentation(), which runs them uncancelled.
    async::Awaitable<void> tearDownPresentation();
    void applyReceiptPage(const storage::CoreReceiptPage& page);
    // Ends the "conversation_open" interval, once.
    void endOpenInterval();

    // ---- Sending --------------------------------------------------------------------------------
    // The send's failure steps after `failure`: its sentence, the note, then the local record;
    // a typed send's answer is timed no further.
    async::Awaitable<CoreSendOutcome> sendFailed(std::exception_ptr failure, Uuid commandID,
                                                 bool typed);
    // Starts timing the answer to the send that starts now.
    void armResponse();
    const async::Clock& responseClock() const;

    async::MainExecutor main_;
    const std::shared_ptr<CoreSession> session_;
    std::shared_ptr<CoreConversationFeed> feed_;
    State state_;
    ConnectionFailed connectionFailed_;
    std::optional<async::TaskHandle<void>> restoring_;
    std::optional<async::TaskHandle<void>> releasingPresentation_;
    // Present once the release ended: no error for success.
    std::optional<std::exception_ptr> presentationReleaseResult_;
    std::optional<async::TaskHandle<void>> followTask_;
    Uuid followOwner_;
    bool followingAvailable_ = true;
    std::optional<platform::SignpostInterval> openInterval_;
    bool commandsLoaded_ = false;
    // ---- Sending --------------------------------------------------------------------------------
    std::shared_ptr<async::Clock> clock_;
    // The draft as last saved while the edited text is over the limit.
    std::optional<Snapshot> savedBeforeOverLimit_;
    // The answer being timed.
    CoreResponseTiming responseTiming_;
    int restoreCount_ = 0;
    int conversationPublications_ = 0;
    bool conversationIsExact_ = false;
    bool followedOnce_ = false;
    // Numbers the restore tasks, so a failed one is dropped only while it is still the one kept.
    std::uint64_t restoreTasks_ = 0;
    async::ObserverList<State> observers_;
};

} // namespace pelko
