// The owner's decisions from a paired device: the list of requests the host holds for the
// owner's confirmation, and the confirmation or decline of one of them.

#include "core-client/local_client/local_core_owner_decisions.h"

#include "core-client/protocol_error/local_core_error.h"

namespace pelko::local_client::owner_decisions {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

// Sends the owner's list, confirm and decline requests through one client and accepts a reply only
// when it fits what was asked. Listing connects first, because the list is validated against the
// identity of the connected host. Confirming and declining build a request under a fresh id from
// the given confirmation and judge the outcome by the reply's state word. A reply that fails its
// check ends in LocalCoreError wrongResponse, and the service methods pass their calls to these
// functions on the client they hold.
Awaitable<std::vector<CoreOwnerConfirmation>> ownerConfirmations(LocalCoreClient& client) {
    const CoreIdentity host = co_await client.connect();
    Reply reply = co_await client.sendProvingOwner(
        LocalCoreRequest("owner.confirmation.list", Uuid::random()));
    auto& list = reply.response.ownerConfirmations;
    // A missing list is refused like an invalid one, so the caller never mistakes it for having
    // nothing to decide.
    if (!list || !CoreOwnerConfirmation::validList(list, host))
        throw LocalCoreError::wrongResponse();
    co_return std::move(*list);
}

Awaitable<void> confirmOwnerRequest(LocalCoreClient& client, CoreOwnerConfirmation confirmation) {
    LocalCoreRequest request("owner.confirmation.confirm", Uuid::random());
    request.confirmationID = confirmation.id;
    request.confirm = confirmation.phrase;
    Reply reply = co_await client.sendReadingOwnerProof(std::move(request));
    const auto& r = reply.response;
    // Both the id and the state must match: a "confirmed" that names another request, or none,
    // does not count.
    if (!r.confirmationID || *r.confirmationID != confirmation.id || !r.state ||
        *r.state != "confirmed")
        throw LocalCoreError::wrongResponse();
}

Awaitable<void> declineOwnerRequest(LocalCoreClient& client, CoreOwnerConfirmation confirmation) {
    LocalCoreRequest request("owner.confirmation.decline", Uuid::random());
    request.confirmationID = confirmation.id;
    Reply reply = co_await client.sendReadingOwnerProof(std::move(request));
    if (!reply.response.state || *reply.response.state != "declined")
        throw LocalCoreError::wrongResponse();
}

} // namespace pelko::local_client::owner_decisions

namespace pelko {

async::Awaitable<std::vector<CoreOwnerConfirmation>>
LocalOwnerConfirmationService::ownerConfirmations() {
    // The coroutine keeps only this, so the service and the client it holds must live until the
    // awaited call ends.
    co_return co_await local_client::owner_decisions::ownerConfirmations(*client_);
}

async::Awaitable<void>
LocalOwnerConfirmationService::confirmOwnerRequest(CoreOwnerConfirmation confirmation) {
    co_await local_client::owner_decisions::confirmOwnerRequest(*client_, std::move(confirmation));
}

async::Awaitable<void>
LocalOwnerConfirmationService::declineOwnerRequest(CoreOwnerConfirmation confirmation) {
    co_await local_client::owner_decisions::declineOwnerRequest(*client_, std::move(confirmation));
}

} // namespace pelko
