#pragma once

// Overview pages of a host: its sessions and attention items under the host's revision, and
// the refresh of one session's saved record.

#include "core-client/host/core_overview_page.h"
#include "core-client/local_client/local_core_client.h"

#include <cstdint>

namespace pelko::local_client::overview_pages {

// One overview page of the host's sessions or attention items from `after` under `revision`
// (0: any), checked against the connected host; a session page is saved before it is returned.
async::Awaitable<CoreOverviewPage<LocalCoreSession>>
sessionOverviewPage(LocalCoreClient& client, std::uint64_t after, std::uint64_t revision);
async::Awaitable<CoreOverviewPage<LocalCoreAttention>>
attentionOverviewPage(LocalCoreClient& client, std::uint64_t after, std::uint64_t revision);
// One session's entry rebuilt from its status and saved in place of the listed one.
async::Awaitable<LocalCoreSession> sessionStatusSummary(LocalCoreClient& client,
                                                        CoreSessionTarget target);

} // namespace pelko::local_client::overview_pages
