#pragma once

// The checks of the host's replies about its sessions and a session's features: one page of the
// session list, the lookup of one session from what a person typed, and a permission challenge.
// Each takes the decoded reply and what the client knows of its host, and either gives the
// reply's value or throws LocalCoreError (`wrongResponse`, or `refused` with the code the host
// would have answered with).
//
//   CoreSessionListPage page = readSessionListPage(reply.response, client.connectedHost(), 0);

#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol/local_core_session.h"
#include "core-client/session_features/permission_records.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko {

// One page of a host's session list. `legacyLimit` is set when the host did not page (its reply
// had no "after") and listed exactly 128 sessions, so that more may exist than were listed.
struct CoreSessionListPage {
    static constexpr std::size_t kMostSessions = 128;

    std::vector<LocalCoreSession> sessions;
    // The cursor of the next page; absent on the last.
    std::optional<std::uint64_t> nextAfter;
    bool legacyLimit = false;

    friend bool operator==(const CoreSessionListPage&, const CoreSessionListPage&) = default;
};

// The "session.list" reply to a page asked from `after` (0 for the first): at most 128 sessions,
// all of `host`; the cursor echoed ("SessionPagingUpgradeRequired" when the host ignored it); a
// next cursor of at least 1, below a nonzero `after` and equal to the last session's order.
CoreSessionListPage readSessionListPage(LocalCoreResponse response,
                                        const std::optional<CoreIdentity>& host,
                                        std::uint64_t after);

// The one session of `host` whose id, in lower-case hexadecimal, begins with `text` exactly as it
// was typed. The reply's own "target" is taken when it is of `host` and begins with the text;
// otherwise the listed sessions decide: several matches are "AmbiguousSession", none
// "SessionNotFound", and a list of exactly 128 (which may have been cut) trusts only a full id
// ("SessionLookupUpgradeRequired"). A malformed identity in "target" throws the identity
// parser's error.
CoreSessionTarget lookedUpSession(const LocalCoreResponse& response, const CoreIdentity& host,
                                  std::string_view text);

// The challenge of a successful "permission.challenge" reply that names `host` exactly as its
// lower-case hexadecimal and whose whole body is a valid challenge; `wrongResponse` otherwise.
CorePermissionChallenge readPermissionChallenge(const LocalCoreResponse& response,
                                                const CoreIdentity& host);

} // namespace pelko
