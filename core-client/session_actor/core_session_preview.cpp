// The session's web previews: the review's target is checked here, the work runs on the client
// of the session's host.

#include "core-client/local_client/local_core_preview.h"
#include "core-client/session_actor/core_session.h"

namespace pelko {

using async::Awaitable;
namespace preview = local_client::preview;

// Throws `wrongTarget` unless the review's scope names exactly this session. Callers run it before
// they move the review into the client call.
void CoreSession::requireOwnTarget(const CorePreviewReview& review) const {
    if (review.scope.target != target_)
        throw CoreSessionError(CoreSessionError::Case::wrongTarget);
}

// Takes no review, so there is nothing to check: target_ itself is sent.
Awaitable<CorePreviewContext> CoreSession::previewContext() {
    co_return co_await preview::previewContext(*client_, target_);
}

Awaitable<CorePendingCommand> CoreSession::createPreview(CorePreviewReview review,
                                                         LocalCoreClient::ReservedHook hook) {
    requireOwnTarget(review);
    co_return co_await preview::createPreview(*client_, std::move(review), std::move(hook));
}

// The command's id comes from the caller here, whereas createPreview is given none besides the
// review.
Awaitable<CorePendingCommand> CoreSession::revokePreview(CorePreviewReview review, Uuid commandID,
                                                         LocalCoreClient::ReservedHook hook) {
    requireOwnTarget(review);
    co_return co_await preview::revokePreview(*client_, std::move(review), commandID,
                                              std::move(hook));
}

Awaitable<CorePreviewStatus> CoreSession::readPreview(CorePreviewReview review) {
    requireOwnTarget(review);
    co_return co_await preview::readPreview(*client_, std::move(review));
}

// Goes through the session's own receipt lookup and makes no target check of its own.
Awaitable<CorePendingCommand> CoreSession::previewReceipt(CorePendingCommand command) {
    co_return co_await requireReceipt(std::move(command));
}

// Disconnects the session as a whole, not just its preview work.
Awaitable<void> CoreSession::previewDisconnect() {
    co_await disconnect();
}

// Gives a second session for the same target on a sibling of this client. The sibling is awaited
// first, so if that fails no session is created. The new session takes over the pointer to its
// client, and this session keeps using its own.
Awaitable<std::shared_ptr<CoreSession>> CoreSession::withSeparateClient() const {
    std::shared_ptr<LocalCoreClient> separate = co_await client_->sibling();
    co_return std::make_shared<CoreSession>(target_, std::move(separate));
}

} // namespace pelko
