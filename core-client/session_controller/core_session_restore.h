#pragma once

// Putting a session controller's saved state back on view, and the one way a conversation
// reaches its views: the saved tail at once, one database snapshot of draft, receipts,
// attachments and decisions, the catch-up from every saved event, and the view put back on the
// item it last showed. Confined to the controller's main executor, like the controller.
//
//   co_await CoreSessionRestore::restoreOnce(*controller);       // shared by every caller
//   CoreSessionRestore::applyConversation(*controller, update, true);

#include "core-client/conversation/core_conversation_feed.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core-storage/restore/restore_batch.h"
#include "core/async/task.h"

namespace pelko {

struct CoreSessionRestore {
    using Controller = CoreSessionController;
    using State = CoreSessionController::State;
    using Snapshot = CoreSessionController::Snapshot;

    // Awaits the one shared restore; a failed one is dropped, so the next call restores again.
    static async::Awaitable<void> restoreOnce(Controller& c);
    static async::TaskHandle<void> beginRestore(Controller& c);
    // The restore itself. Throws the failing read's error, or Cancelled once released.
    static async::Awaitable<void> restoreSaved(Controller& c);
    // Shows the saved tail when nothing is shown yet; never throws.
    static async::Awaitable<void> restoreSavedTail(Controller& c);
    // Shows `update`, as not exact, when nothing is shown yet and it is of this very session.
    static void showRecent(Controller& c, const CoreConversationUpdate& update);
    // The one way a conversation reaches the views. An exact update showing what is already
    // shown is not published again.
    static void applyConversation(Controller& c, const CoreConversationUpdate& update, bool exact);
    // Never throws.
    static async::Awaitable<void> checkpointForBackground(Controller& c);
    static async::Awaitable<CoreConversationStatistics> projectionStatistics(Controller& c);

    static int restoreCount(const Controller& c) { return c.restoreCount_; }
    static int conversationPublications(const Controller& c) { return c.conversationPublications_; }
    static bool conversationIsExact(const Controller& c) { return c.conversationIsExact_; }

  private:
    static void applyRestoreBatch(Controller& c, const storage::CoreSessionRestoreBatch& batch);
};

} // namespace pelko
