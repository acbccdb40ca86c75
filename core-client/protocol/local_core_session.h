#pragma once

#include "core-client/protocol/session_companions.h"
#include "core-client/protocol/session_status_records.h"
#include "core-client/session_features/session_permission.h"
#include "core-client/sessions/session_state_snapshot.h"
#include "core/identity/core_identity.h"
#include "core/terminal/program_status.h"

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// One entry of a host's session list. Entries are stored by their JSON with sorted keys and
// decoded again, so encoding and decoding round-trip.
struct LocalCoreSession {
    // Seconds since 1970-01-01 00:00 UTC.
    using Time = std::chrono::duration<double>;

    CoreSessionTarget target;
    std::string provider;
    std::string project;
    std::string state;
    std::uint64_t cursor = 0;
    std::optional<std::int64_t> order;
    std::optional<std::int64_t> createdAt;
    std::optional<std::int64_t> exitStatus;
    std::optional<CoreSessionEnd> end;
    std::optional<std::string> providerSessionID;
    std::optional<std::string> agentState;
    std::optional<CoreSessionStateSnapshot> canonicalState;
    std::optional<std::string> label;
    bool practice = false;
    std::optional<CoreSessionAccountState> accountState;
    std::optional<CoreSessionAccount> account;
    std::optional<std::string> projectName;
    std::optional<std::string> worktree;
    std::optional<std::string> shell;
    std::optional<Time> turnStartedAt;
    std::optional<CoreSessionStep> step;
    std::optional<CoreSessionPermission> permissionMode;
    std::vector<CoreSessionQueuedTask> queued;
    std::vector<CoreProgramStatus> programStatus;
    std::optional<CoreProgramResume> programResume;
    std::optional<std::string> outcome;
    std::optional<CoreTurnFailure> lastFailure;
    std::optional<std::string> parentSession;
    std::optional<std::string> agentName;
    bool blocked = false;
    std::optional<std::int64_t> run;
    std::optional<LocalCoreSessionPlace> place;
    std::optional<CoreSessionWake> wake;

    // Lists and views know an entry by its target alone.
    const CoreSessionTarget& identity() const { return target; }

    static LocalCoreSession fromJSON(const boost::json::value& value, const std::string& path);
    // Throws JsonError(unencodable) for a turn start that is not finite or overflows 64 bits.
    boost::json::object toJSON() const;
    // The saved-session record: compact JSON with sorted keys.
    Bytes savedRecord() const;

    friend bool operator==(const LocalCoreSession&, const LocalCoreSession&) = default;
};

// Keeps, for each session identity that has runs, only the entries of its highest run; entries
// of sessions without any run stay. A list without runs comes back unchanged.
std::vector<LocalCoreSession> latestRuns(const std::vector<LocalCoreSession>& entries);

} // namespace pelko
