#pragma once

// The host's contacts and a session's home. None of them reads the reply: the caller gets its
// body.

#include "core-client/local_client/core_contact_change.h"
#include "core-client/local_client/local_core_client.h"

#include <optional>
#include <string>

namespace pelko::local_client::contacts {

// The host's contacts (`contact` absent), or one contact, even by the empty name; the reply's
// body as the host sent it.
async::Awaitable<Bytes> contacts(LocalCoreClient& client,
                                 std::optional<std::string> contact = std::nullopt);
// The home of one session: its role, instructions and memory; the reply's body.
async::Awaitable<Bytes> showHome(LocalCoreClient& client, CoreIdentity session);
struct ContactChangeReceipt {
    CorePendingCommand command;
    Bytes body;
};
// Sends one change of the host's contacts at most once, under `commandID`.
async::Awaitable<ContactChangeReceipt>
changeContact(LocalCoreClient& client, CoreContactChange change, Uuid commandID,
              std::optional<std::string> name = std::nullopt);

} // namespace pelko::local_client::contacts
