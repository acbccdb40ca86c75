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

    // ---- Agent configuration ------------------------------------------------------------
    // The session's agent configuration status, as the host reports it now (and saved).
    async::Awaitable<CoreACPConfigurationStatus>
    acpConfigurationStatus(std::optional<Uuid> expecting = std::nullopt);
    // Sends a reviewed change at most once: the review is kept first, checked against the live
    // status before its command is reserved and again inside the reservation, where the
    // command's digest is written on it. A review of another session is `wrongTarget`.
    async::Awaitable<CorePendingCommand>
    applyReviewedConfiguration(CoreReviewedACPConfiguration review,
                               LocalCoreClient::ReservedHook hook = {});
    // Throws CoreACPConfigurationError changed or uncertain when the live status no longer
    // fits the review.
    async::Awaitable<void> checkReviewedConfiguration(CoreReviewedACPConfiguration review);
    async::Awaitable<std::optional<CoreACPConfigurationStatus>> savedACPConfiguration();
    // Newest first, at most 16, below the row id `before` when given.
    async::Awaitable<std::vector<CoreACPConfigurationReviewRow>>
    acpConfigurationReviews(std::optional<std::uint64_t> before = std::nullopt);

  private:
    CoreSessionTarget target_;
    std::shared_ptr<LocalCoreClient> client_;
};

} // namespace pelko
