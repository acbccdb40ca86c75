#include "core-client/session_controller/core_session_controller.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/drafts/draft_operations.h"

#include <utility>

namespace pelko {

using async::Awaitable;

Awaitable<void> CoreSessionController::archiveDraftAndBeginEmpty() {
    if (!state_.canControl || !state_.needsDraftReview || state_.isSending || !state_.draft)
        co_return;
    const Snapshot reviewed = *state_.draft;
    // Checked and set without a suspension in between: the one guard against a second command.
    auto self = shared_from_this();
    set(&State::isSending, true);
    commandsLoaded_ = false;
    setError(std::nullopt);

    std::exception_ptr failure;
    try {
        co_await flush();
        const CoreSessionTarget target = session_->target();
        Snapshot empty = co_await session_->database()->run(
            [&](Database& d) { return storage::drafts::archiveHeldDraft(d, reviewed, target); });
        co_await checkStillPresented();
        // Text typed while the archive ran stays; the reviewed draft is in the history anyway.
        if (state_.draft == reviewed)
            set(&State::draft, std::optional<Snapshot>(std::move(empty)));
        co_await refreshReceipts();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await showFailure(failure);
    set(&State::isSending, false);
}

} // namespace pelko
