// The host's contact and home requests. None of them reads the reply: the caller gets its body.

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"

namespace pelko {

using async::Awaitable;

Awaitable<Bytes> LocalCoreClient::contacts(std::optional<std::string> contact) {
    // An empty name still asks for one contact.
    LocalCoreRequest request(contact ? "contact.show" : "contact.list", Uuid::random());
    request.contact = std::move(contact);
    Reply reply = co_await sendProvingOwner(std::move(request));
    co_return std::move(reply.body);
}

Awaitable<Bytes> LocalCoreClient::showHome(CoreIdentity session) {
    LocalCoreRequest request("home.show", Uuid::random());
    request.session = session.text();
    Reply reply = co_await sendProvingOwner(std::move(request));
    co_return std::move(reply.body);
}

Awaitable<LocalCoreClient::ContactChangeReceipt>
LocalCoreClient::changeContact(CoreContactChange change, Uuid commandID,
                               std::optional<std::string> name) {
    LocalCoreRequest request = change.request(commandID);
    request.name = std::move(name);
    Receipt receipt = co_await sendReservedCommand(std::move(request), 0);
    if (!receipt.response.rawBody)
        throw LocalCoreError::wrongResponse();
    co_return ContactChangeReceipt{std::move(receipt.command),
                                   std::move(*receipt.response.rawBody)};
}

} // namespace pelko
