#pragma once

// How the client reaches its host now, and the notices that this changed.

#include "core-client/addressing/connection_path.h"
#include "core-client/local_client/local_core_client.h"

#include <memory>
#include <variant>

namespace pelko::local_client::path {

// Its best path's snapshot when the connector races one, otherwise what the profile says.
async::Awaitable<CoreConnectionPath> path(LocalCoreClient& client);
// Notices to read path() again; with any other connector than a best path's the stream ends at
// once. A change before the watch is registered is not announced.
std::shared_ptr<async::AsyncStream<std::monostate>> pathChanges(LocalCoreClient& client);

} // namespace pelko::local_client::path
