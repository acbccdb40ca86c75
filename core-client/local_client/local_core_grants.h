#pragma once

// A session's saved grants: listed or explained, created from a policy text and revoked. The
// client carries each grant as a JSON value without reading it.
//
//   Bytes all = co_await local_client::grants::grants(*client, target, false);
//   auto sent = co_await local_client::grants::createGrant(*client, target, policy, commandID);

#include "core-client/local_client/local_core_client.h"

#include <optional>
#include <string>

namespace pelko::local_client::grants {

// "grant.explain" with `explain`, else "grant.list", naming `requestID` as the provider's
// request. An explanation or a single page comes back byte for byte; pages are merged into one
// object of the first page's "id", "ok" and "default_level" and every page's grants in order.
async::Awaitable<Bytes> grants(LocalCoreClient& client, CoreSessionTarget target, bool explain,
                               std::optional<std::string> requestID = std::nullopt);
// Commands sent at most once under `commandID`; the host's reply is not read.
async::Awaitable<CorePendingCommand> createGrant(LocalCoreClient& client, CoreSessionTarget target,
                                                 std::string policy, Uuid commandID);
async::Awaitable<CorePendingCommand> revokeGrant(LocalCoreClient& client, CoreSessionTarget target,
                                                 std::string grant, Uuid commandID);

} // namespace pelko::local_client::grants
