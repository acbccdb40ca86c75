/*
 * Checks host replies about sessions before their values are used, and throws LocalCoreError when
 * a check fails. Paging and lookup both rely on listedOf, which bounds the session list and ties
 * each entry to the expected host; lookup needs it only when the reply's own target does not
 * settle the matter. The permission challenge takes a separate path and is decoded from the raw
 * body.
 */
#include "core-client/protocol/session_replies.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <limits>

namespace pelko {
namespace {

// The first value a std::int64_t cannot hold, its largest being 2^63 - 1.
constexpr std::uint64_t kFirstUnsigned = std::uint64_t{1} << 63;
constexpr std::size_t kFullID = 32;

// The result refers into `response`, which must outlive it. An empty list passes, a missing one
// does not, and a single session of another host rejects the whole reply.
const std::vector<LocalCoreSession>& listedOf(const LocalCoreResponse& response,
                                              const CoreIdentity& host) {
    if (!response.sessions || response.sessions->size() > CoreSessionListPage::kMostSessions)
        throw LocalCoreError::wrongResponse();
    for (const auto& session : *response.sessions) {
        if (session.target.host != host)
            throw LocalCoreError::wrongResponse();
    }
    return *response.sessions;
}

// The next cursor must name the last session's order; one of 2^63 or more has no signed value
// and so fits only a last session without an order, or an empty page.
bool cursorFitsLastOrder(std::uint64_t next, const std::vector<LocalCoreSession>& sessions) {
    if (next >= kFirstUnsigned)
        return sessions.empty() || !sessions.back().order;
    // The cast keeps the value because `next` is below 2^63 here. A last session without an order
    // compares unequal, so a cursor of 40 needs a last order of exactly 40.
    return !sessions.empty() && sessions.back().order == static_cast<std::int64_t>(next);
}

// Case matters, and an empty text matches every session.
bool beginsWith(const CoreIdentity& session, std::string_view text) {
    return session.text().starts_with(text);
}

} // namespace

CoreSessionListPage readSessionListPage(LocalCoreResponse response,
                                        const std::optional<CoreIdentity>& host,
                                        std::uint64_t after) {
    if (!host)
        throw LocalCoreError::wrongResponse();
    // Called for its checks alone; they make the dereference of `response.sessions` below valid.
    listedOf(response, *host);
    // A reply without "after" is accepted for the first page only: asked from 0 it passes, asked
    // from 50 it is refused.
    const bool echoed = response.after ? *response.after == after : after == 0;
    if (!echoed)
        throw LocalCoreError::refused("SessionPagingUpgradeRequired");
    auto& sessions = *response.sessions;
    // With `after` 50, a cursor of 49 passes (48 < 49) and 50 fails (49 >= 49). Cursors fed back
    // in therefore fall strictly, and paging cannot loop.
    if (const auto next = response.nextAfter) {
        // Unsigned wrap-around: `after` 0 becomes the largest value and admits every cursor of 1
        // or more, while a later page needs one strictly below its own.
        if (*next == 0 || *next - 1 >= after - 1 || !cursorFitsLastOrder(*next, sessions))
            throw LocalCoreError::wrongResponse();
    }
    CoreSessionListPage page;
    // Must be worked out before the move below, which takes the sessions whose count it uses.
    page.legacyLimit = !response.after && sessions.size() == CoreSessionListPage::kMostSessions;
    page.nextAfter = response.nextAfter;
    page.sessions = std::move(sessions);
    return page;
}

CoreSessionTarget lookedUpSession(const LocalCoreResponse& response, const CoreIdentity& host,
                                  std::string_view text) {
    // A target that does not fit is no error here; the list then decides.
    if (response.target) {
        const CoreSessionTarget named = response.target->sessionTarget();
        if (named.host == host && beginsWith(named.session, text))
            return named;
    }
    const auto& sessions = listedOf(response, host);
    const LocalCoreSession* match = nullptr;
    for (const auto& session : sessions) {
        if (!beginsWith(session.target.session, text))
            continue;
        // Matches are counted by entry, so one session listed twice is ambiguous too.
        if (match)
            throw LocalCoreError::refused("AmbiguousSession");
        match = &session;
    }
    const bool mayBeCut = sessions.size() == CoreSessionListPage::kMostSessions;
    if (!match)
        throw LocalCoreError::refused(mayBeCut ? "SessionLookupUpgradeRequired"
                                               : "SessionNotFound");
    // A single match for 8 typed characters is accepted among 127 sessions but refused among 128,
    // where an unlisted session could share the prefix.
    if (mayBeCut && text.size() != kFullID)
        throw LocalCoreError::refused("SessionLookupUpgradeRequired");
    return match->target;
}

CorePermissionChallenge readPermissionChallenge(const LocalCoreResponse& response,
                                                const CoreIdentity& host) {
    if (!response.succeeded || !response.host || *response.host != host.text() || !response.rawBody)
        throw LocalCoreError::wrongResponse();
    // The reply record has no "mode" of its own: the challenge is read from the whole body.
    CorePermissionChallenge challenge;
    // Only JSON errors are translated; other exceptions pass through.
    try {
        challenge = CorePermissionChallenge::fromJSON(json::parse(*response.rawBody), "");
    } catch (const json::JsonError&) {
        throw LocalCoreError::wrongResponse();
    }
    if (!challenge.isValid())
        throw LocalCoreError::wrongResponse();
    return challenge;
}

} // namespace pelko
