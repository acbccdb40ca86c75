#pragma once

// The least form of one agent session: its target and the client of its host, with the receipt
// lookups a session's controller makes. They never talk to the host.

#include "core-client/local_client/local_core_client.h"
#include "core-client/sessions/core_session_error.h"

#include <memory>
#include <optional>

namespace pelko {

class CoreSession {
  public:
    CoreSession(CoreSessionTarget target, std::shared_ptr<LocalCoreClient> client)
        : target_(target), client_(std::move(client)) {}

    const CoreSessionTarget& target() const { return target_; }
    const std::shared_ptr<LocalCoreClient>& client() const { return client_; }

    // The stored command `id`, which must belong to this very session and incarnation
    // (`wrongReceipt` otherwise).
    async::Awaitable<std::optional<CorePendingCommand>> storedPendingCommand(Uuid id);
    async::Awaitable<storage::CoreReceiptPage>
    receiptIndexLookup(storage::CoreReceiptCursor cursor);
    // Whether a message or input to this session is still pending or uncertain.
    async::Awaitable<bool> hasUnresolvedInput();

  private:
    CoreSessionTarget target_;
    std::shared_ptr<LocalCoreClient> client_;
};

} // namespace pelko
