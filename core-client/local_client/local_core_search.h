#pragma once

// The search through the conversations of the host's sessions.

#include "core-client/host/search_page.h"
#include "core-client/local_client/local_core_client.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelko::local_client::search {

// `limit` is sent within 1 to 50; every reply is counted in the send ledger. The page and every
// hit must be of the connected host.
async::Awaitable<CoreSearchPage> searchHost(LocalCoreClient& client, std::string query,
                                            std::optional<std::string> provider,
                                            std::optional<std::string> project, std::int64_t limit,
                                            std::uint64_t after);

} // namespace pelko::local_client::search
