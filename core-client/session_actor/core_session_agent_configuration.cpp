// A session's agent configuration: reviewed changes sent at most once, and what the client
// database keeps of them.

#include "core-client/local_client/local_core_agent_configuration.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/journals/acp_configuration_operations.h"

namespace pelko {

using async::Awaitable;
using ACPCase = CoreACPConfigurationError::Case;

// `expecting` names the operation the caller is waiting for. A reply that reports a different
// finished operation is refused, while one that reports none is accepted.
Awaitable<CoreACPConfigurationStatus>
CoreSession::acpConfigurationStatus(std::optional<Uuid> expecting) {
    co_return co_await local_client::agent_configuration::acpConfigurationStatus(*client_, target_,
                                                                                 expecting);
}

// Returns only if the review still fits the host's live status. Otherwise it throws `changed` for
// a moved snapshot or `uncertain` for an unsettled operation. Each apply runs it twice.
Awaitable<void> CoreSession::checkReviewedConfiguration(CoreReviewedACPConfiguration review) {
    const auto status =
        co_await local_client::agent_configuration::acpConfigurationStatus(*client_, target_);
    const auto& live = status.state.snapshot;
    // The whole snapshot is compared, not just its revision: a live "r1" whose value became "deep"
    // fails a review of "r1" with "fast". The last test catches a change built for another
    // revision than its own review.
    if (!live || *live != review.snapshot || review.change.revision != review.snapshot.revision)
        throw CoreACPConfigurationError(ACPCase::changed);
    // Without an acknowledgement, any pending operation blocks the change, whatever its phase or
    // incarnation.
    if (!review.change.acknowledge) {
        if (status.pending)
            throw CoreACPConfigurationError(ACPCase::uncertain);
        co_return;
    }
    // The acknowledgement must name the operation pending now. Acknowledging "p" fails both when
    // "q" is pending and when nothing is.
    if (!status.pending || status.pending->id != *review.change.acknowledge)
        throw CoreACPConfigurationError(ACPCase::uncertain);
    // An acknowledged operation in phase `different` passes even if it belongs to this
    // incarnation, so this test has to come before the target comparison.
    if (status.pending->phase == CoreACPConfigurationOperation::Phase::different)
        co_return;
    // An acknowledged operation still open for this very incarnation has not settled yet.
    if (status.pending->target.sessionTarget() == target_)
        throw CoreACPConfigurationError(ACPCase::uncertain);
}

Awaitable<CorePendingCommand>
CoreSession::applyReviewedConfiguration(CoreReviewedACPConfiguration review,
                                        LocalCoreClient::ReservedHook hook) {
    // Compared before the first await, so a review of another session leaves no row and causes no
    // request.
    if (review.target != target_)
        throw CoreSessionError(CoreSessionError::Case::wrongTarget);
    const auto& database = client_->database();
    // The review is stored before the host is asked, so its row exists by the time a command can
    // go out.
    co_await database->run([&](storage::CoreConversationDatabase& d) {
        storage::acp_configurations::recordReviewedACPConfiguration(d, review);
    });
    co_await checkReviewedConfiguration(review);
    // Inside the reservation: nothing is sent unless the review still fits and carries the
    // command's digest.
    auto reservation = [this, review, hook,
                        database](const CorePendingCommand& command) -> Awaitable<void> {
        // The host may have moved since the first check. A throw here ends the reservation before
        // the change is sent.
        co_await checkReviewedConfiguration(review);
        co_await database->run([&](storage::CoreConversationDatabase& d) {
            storage::acp_configurations::recordACPConfigurationDigest(d, command, review);
        });
        // The caller's hook runs last, once the digest is recorded, and may be empty.
        if (hook)
            co_await hook(command);
    };
    // The review's id doubles as the command's id, which ties the stored review to its command.
    co_return co_await local_client::agent_configuration::configureACP(
        *client_, review.change, target_, review.id, reservation);
}

// Reads the client database without asking the host; empty while no status has been saved for this
// target.
Awaitable<std::optional<CoreACPConfigurationStatus>> CoreSession::savedACPConfiguration() {
    co_return co_await client_->database()->run([this](storage::CoreConversationDatabase& d) {
        return storage::acp_configurations::savedACPConfiguration(d, target_);
    });
}

Awaitable<std::vector<CoreACPConfigurationReviewRow>>
CoreSession::acpConfigurationReviews(std::optional<std::uint64_t> before) {
    co_return co_await client_->database()->run(
        [this, before](storage::CoreConversationDatabase& d) {
            return storage::acp_configurations::reviewedACPConfigurationPage(d, target_, before);
        });
}

} // namespace pelko
