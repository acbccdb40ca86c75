// The host's contact and home requests. None of them reads the reply: the caller gets its body.

#include "core-client/local_client/local_core_contacts.h"

#include "core-client/protocol_error/local_core_error.h"

namespace pelko::local_client::contacts {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

Awaitable<Bytes> contacts(LocalCoreClient& client, std::optional<std::string> contact) {
    // An empty name still asks for one contact.
    LocalCoreRequest request(contact ? "contact.show" : "contact.list", Uuid::random());
    // This move must stay below the choice of operation, which still has to see whether `contact`
    // holds a value.
    request.contact = std::move(contact);
    Reply reply = co_await client.sendProvingOwner(std::move(request));
    co_return std::move(reply.body);
}

// The request gets a random id of its own, so unlike changeContact a second call is a new request
// to the host.
Awaitable<Bytes> showHome(LocalCoreClient& client, CoreIdentity session) {
    LocalCoreRequest request("home.show", Uuid::random());
    request.session = session.text();
    Reply reply = co_await client.sendProvingOwner(std::move(request));
    co_return std::move(reply.body);
}

// Builds the request from the change under the caller's id and sends it as a reserved command. The
// receipt supplies both halves of the result: the command and the host's raw body.
Awaitable<ContactChangeReceipt> changeContact(LocalCoreClient& client, CoreContactChange change,
                                              Uuid commandID, std::optional<std::string> name) {
    LocalCoreRequest request = change.request(commandID);
    request.name = std::move(name);
    LocalCoreClient::Receipt receipt = co_await client.sendReservedCommand(std::move(request), 0);
    // The command has already been sent at this point, so wrongResponse does not tell the caller
    // that the contacts are unchanged.
    if (!receipt.response.rawBody)
        throw LocalCoreError::wrongResponse();
    co_return ContactChangeReceipt{std::move(receipt.command),
                                   std::move(*receipt.response.rawBody)};
}

} // namespace pelko::local_client::contacts
