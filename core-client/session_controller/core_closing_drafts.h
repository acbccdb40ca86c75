#pragma once

// Keeps the draft of a session whose controller closed while its writer still held a save. The
// registry takes the writer over, finishes its save in the background, and hands writer and
// draft back when the same session opens again first. Confined to the main executor; the
// database work runs inside the writers' save tasks.
//
//   auto closing = CoreClosingDrafts::make(main);
//   closing->detach(*controller);         // the controller stops; a save in hand is kept
//   closing->restore(*reopened);          // the same session opened again: its draft is back
//   co_await closing->flushAll();         // before the client goes away

#include "core-client/session_controller/core_draft_writer.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core/async/main_executor.h"
#include "core/async/task.h"
#include "core/base/uuid.h"

#include <map>
#include <memory>
#include <optional>

namespace pelko {

class CoreClosingDrafts : public std::enable_shared_from_this<CoreClosingDrafts> {
  public:
    struct Recovery {
        // The newest snapshot the closing writer held unsaved.
        storage::CoreDraftSnapshot draft;
        std::shared_ptr<storage::CoreConversationDatabase> database;
        std::shared_ptr<CoreDraftWriter> writer;
        // Tells a recovery from a later one of the same session.
        Uuid id;
    };

    static std::shared_ptr<CoreClosingDrafts> make(async::MainExecutor main) {
        return std::shared_ptr<CoreClosingDrafts>(new CoreClosingDrafts(std::move(main)));
    }
    CoreClosingDrafts(const CoreClosingDrafts&) = delete;
    CoreClosingDrafts& operator=(const CoreClosingDrafts&) = delete;

    const std::map<CoreSessionTarget, Recovery>& recoveries() const { return recoveries_; }

    // Stops the controller; when its writer holds a save, gives it a fresh writer, records the
    // old one and starts the task that finishes it, which is returned.
    std::optional<async::TaskHandle<void>> detach(CoreSessionController& controller);
    // Flushes the recovery's writer and forgets the recovery unless a newer one or a reopened
    // controller took its place. A failed flush is thrown and leaves the recovery recorded.
    async::Awaitable<void> finish(Recovery recovery, CoreSessionTarget target);
    // Hands the recovery of the controller's session back to it, if there is one.
    void restore(CoreSessionController& controller);
    // Finishes every recovery in turn; the first failure ends it, the rest stay recorded.
    async::Awaitable<void> flushAll();
    // Forgets every recovery without saving; running saves go on by themselves.
    void erase() { recoveries_.clear(); }

  private:
    explicit CoreClosingDrafts(async::MainExecutor main) : main_(std::move(main)) {}

    async::MainExecutor main_;
    std::map<CoreSessionTarget, Recovery> recoveries_;
};

} // namespace pelko
