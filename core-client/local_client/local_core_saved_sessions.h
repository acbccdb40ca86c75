#pragma once

// The host's session list and the client database's copy of it, and the stored commands.
//
//   std::vector<LocalCoreSession> sessions =
//       co_await local_client::saved_sessions::listSessions(*client);

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/session_replies.h"

#include <span>
#include <vector>

namespace pelko::local_client::saved_sessions {

// The capability of a host that pages its session list by a cursor.
inline constexpr std::string_view kSessionListSeek = "session_list_seek_v1";

// One page of the host's sessions from the cursor `after` (0 for the first page, sent without
// "after"); a later page needs a host offering "session_list_seek_v1"
// ("SessionPagingUpgradeRequired", nothing sent). Nothing of it is saved.
async::Awaitable<CoreSessionListPage> listSessionPage(LocalCoreClient& client, std::uint64_t after);
// The one session whose id begins with `text`, as the host finds it by "name" or as its list
// shows it. The host's "SessionNotFound" and "AmbiguousSession" become `refused` with that code.
async::Awaitable<CoreSessionTarget> lookupSession(LocalCoreClient& client, std::string text);

// Saves the entries of one listing (at most 128) by their sorted-key JSON under their targets,
// in one transaction that writes only the entries whose stored bytes changed.
async::Awaitable<void> saveListedSessions(LocalCoreClient& client,
                                          std::vector<LocalCoreSession> sessions);
// The same for a listing of any length, in one turn of the database: 128 entries per
// transaction, so a failing batch leaves the earlier ones saved.
async::Awaitable<void> saveListing(LocalCoreClient& client,
                                   std::span<const LocalCoreSession> sessions);
// The host's sessions, saved in batches of at most 128 before they are returned; a session of
// another host fails the call and saves nothing.
async::Awaitable<std::vector<LocalCoreSession>> listSessions(LocalCoreClient& client);
// Every saved session, in the order in which it was first saved.
async::Awaitable<std::vector<LocalCoreSession>> sessionRecords(LocalCoreClient& client);
// The stored commands of every host, and of the client's host (none before it is known).
async::Awaitable<std::vector<CorePendingCommand>> allPendingCommands(LocalCoreClient& client);
async::Awaitable<std::vector<CorePendingCommand>> hostPendingCommands(LocalCoreClient& client);

} // namespace pelko::local_client::saved_sessions
