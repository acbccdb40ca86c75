#pragma once

// A session controller's composer beyond plain sending: the session's slash commands and host
// queue, a draft sent as a message the host queues or that steers the running turn, the
// withdrawal of a queued one, and the answers to the session's pending requests. Confined to the
// controller's main executor, like the controller; none of it throws at the views.
//
//   CoreSendOutcome outcome = co_await CoreSessionComposer::queueMessage(*controller);
//   co_await CoreSessionComposer::approve(*controller, requestID, true, std::nullopt);

#include "core-client/attention/attention_records.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core/async/task.h"
#include "core/base/uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct CoreSessionComposer {
    using Controller = CoreSessionController;
    using State = CoreSessionController::State;
    using Snapshot = CoreSessionController::Snapshot;
    using Database = CoreSessionController::Database;

    // Reads the session's slash commands and host queue for the composer; never throws.
    static async::Awaitable<void> refreshSlashCommands(Controller& c);
    // Whether the session's provider lets the host queue messages behind the running turn.
    static bool supportsHostQueue(const Controller& c);
    // The draft as a message the host holds until the running turn ends, or one that steers the
    // running turn. Never throw.
    static async::Awaitable<CoreSendOutcome> queueMessage(Controller& c) {
        return sendMessage(c, false);
    }
    static async::Awaitable<CoreSendOutcome> steerMessage(Controller& c) {
        return sendMessage(c, true);
    }
    static async::Awaitable<CoreSendOutcome> sendMessage(Controller& c, bool steer);
    // Withdraws a queued message; true when the host took the withdrawal. Never throws.
    static async::Awaitable<bool> unqueueMessage(Controller& c, Uuid queued);
    // Approves (`allow`) or denies a pending request of the session, or answers a question,
    // through the action runner; nothing without control. Never throw.
    static async::Awaitable<void> approve(Controller& c, std::string requestID, bool allow,
                                          std::optional<std::string> confirming);
    static async::Awaitable<void> answer(Controller& c, std::string requestID,
                                         std::vector<LocalCoreAnswer> answers);
};

} // namespace pelko
