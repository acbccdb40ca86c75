#pragma once

// A session resumed on its host as a new incarnation, optionally continuing on another provider
// account or without the conversation's context. A reserved host command; the reply is not read.

#include "core-client/local_client/local_core_client.h"
#include "core-client/session_features/permission_records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelko::local_client::incarnations {

struct Resume {
    // The host's challenge the person confirmed; its mode is not sent.
    std::optional<CorePermissionChallenge> confirmed;
    std::optional<std::string> provider;
    std::optional<std::string> executable;
    // The account-limit attention item on whose behalf the agent moves to another account.
    std::optional<std::uint64_t> limitAttention;
    bool carryContext = true;
    bool approved = false;
};

// "session.resume" of `from` as `requestedTarget`: wrongResponse unless the two are incarnations
// of one session, and "AccountFailoverUnavailable" for another account or a fresh context on a
// host without "account_failover_v1"; in both cases nothing is reserved.
async::Awaitable<CorePendingCommand> resume(LocalCoreClient& client, CoreSessionTarget from,
                                            CoreSessionTarget requestedTarget, Uuid commandID,
                                            Resume resume = {},
                                            ReservedHook authorizeDispatch = {});

} // namespace pelko::local_client::incarnations
