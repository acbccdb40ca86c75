#pragma once

// The reviewed agent-configuration journal: each change the user reviewed is kept before it is
// sent, the newest review of a session is its claim, and the digest of the command that carries
// a review is written once, when that command is reserved. Beside it, the configuration status
// the host last reported for each session.
//
//   recordReviewedACPConfiguration(db, review, commandOf);         // in a write transaction
//   recordACPConfigurationDigest(db, command, review, commandOf);  // the same
//   auto history = reviewedACPConfigurationPage(db, target, std::nullopt);

#include "core-storage/sqlite/core_sqlite.h"
#include "core/agent_configuration/acp_configuration.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pelko {

// A change the user reviewed against one snapshot; its id is the id of the command that sends
// it.
struct CoreReviewedACPConfiguration {
    Uuid id;
    CoreSessionTarget target;
    CoreACPConfigurationSnapshot snapshot;
    CoreACPConfigurationChange change;

    const Uuid& identity() const { return id; }
    static CoreReviewedACPConfiguration fromJSON(const boost::json::value& value,
                                                 const std::string& path = {});
    boost::json::object toJSON() const;
    friend bool operator==(const CoreReviewedACPConfiguration&,
                           const CoreReviewedACPConfiguration&) = default;
};

// One review of a session's history, known by its row id.
struct CoreACPConfigurationReviewRow {
    std::uint64_t id = 0;
    CoreReviewedACPConfiguration review;

    friend bool operator==(const CoreACPConfigurationReviewRow&,
                           const CoreACPConfigurationReviewRow&) = default;
};

namespace storage::reviewed_acp_storage {

inline constexpr std::size_t kLongestReview = 131'072;
inline constexpr std::size_t kLongestStatus = 393'216;
inline constexpr std::size_t kMostHistoryRows = 16;
inline constexpr std::size_t kMostHistoryBytes = 262'144;

// Looks a stored client command up by its key.
using CommandLookup = std::function<std::optional<CorePendingCommand>(ByteView key)>;

// The review's JSON; CoreACPConfigurationError changed when its snapshot and change name other
// revisions or the JSON is over 131,072 bytes.
Bytes encodedReview(const CoreReviewedACPConfiguration& review);

// Keeps `review` and makes it its session's claim. Runs inside the caller's write transaction.
// `attempted` for a review already kept; `uncertain` while the command of the session's claimed
// review is pending, partial or uncertain; CoreDatabaseError storage when that command belongs
// to another session or method.
void recordReviewedACPConfiguration(CoreSQLite& database,
                                    const CoreReviewedACPConfiguration& review,
                                    const CommandLookup& commandOf);

// Writes the digest of the reserved `command` on `review`, once. Runs inside the caller's
// write transaction. `changed` unless the command is the review's freshly reserved
// "session.configure", the review is still its session's claim and both are stored as given;
// `attempted` when the digest is already written.
void recordACPConfigurationDigest(CoreSQLite& database, const CorePendingCommand& command,
                                  const CoreReviewedACPConfiguration& review,
                                  const CommandLookup& commandOf);

// The review kept under `id`, or none. Runs inside the caller's scope.
std::optional<CoreReviewedACPConfiguration> reviewedACPConfiguration(CoreSQLite& database,
                                                                     const Uuid& id);
// The command id the session's claim names, or none. Runs inside the caller's scope.
std::optional<Uuid> reviewedACPClaim(CoreSQLite& database, const CoreSessionTarget& target);

// The session's reviews newest first: at most 16, below the row id `before` when given, and
// no more than 262,144 record bytes once the first row is taken. Runs inside the caller's
// scope; CoreDatabaseError invalidValue for a cursor above 2^63 - 1.
std::vector<CoreACPConfigurationReviewRow>
reviewedACPConfigurationPage(CoreSQLite& database, const CoreSessionTarget& target,
                             std::optional<std::uint64_t> before);

// Replaces the session's saved configuration status. Runs inside the caller's write
// transaction; `changed` for a status whose JSON is over 393,216 bytes.
void saveACPConfiguration(CoreSQLite& database, const CoreACPConfigurationStatus& status,
                          const CoreSessionTarget& target);
// The session's saved status, or none. Runs inside the caller's scope.
std::optional<CoreACPConfigurationStatus> savedACPConfiguration(CoreSQLite& database,
                                                                const CoreSessionTarget& target);

} // namespace storage::reviewed_acp_storage

} // namespace pelko
