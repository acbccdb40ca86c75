/*
 * Converts one entry of a host's session list between JSON and LocalCoreSession, and thins a
 * decoded list to the latest run of each session. fromJSON and toJSON use the same keys, so a key
 * added to one must be added to the other or it is lost when an entry is saved and read again.
 * savedRecord serializes what toJSON builds. latestRuns works on decoded entries alone and keeps
 * nothing between calls.
 */
#include "core-client/protocol/local_core_session.h"

#include "core-client/protocol/local_core_target.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"

#include <cmath>
#include <map>

namespace pelko {
namespace {

// Reverses the division by 1000 in fromJSON: 1500 ms is held as 1.5 s and comes back as 1500.
// Rounding absorbs the small error of the floating-point seconds, and 0.0625 s, which is 62.5 ms,
// becomes 63.
std::int64_t millisecondsOf(LocalCoreSession::Time time) {
    double ms = std::round(time.count() * 1000.0); // halves away from zero
    // Must come before the cast, since converting a double outside the 64-bit range is undefined
    // behaviour. The upper bound is 2^63, refused with >= because the largest int64 has no exact
    // double; -2^63 is itself a valid int64 and passes.
    if (!std::isfinite(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0) {
        throw json::JsonError(json::JsonErrorCase::unencodable, "turn_started_at",
                              "time outside the 64-bit millisecond range");
    }
    return static_cast<std::int64_t>(ms);
}

} // namespace

// The result has to depend on the JSON alone: LocalCoreSessionMemo hands out a kept entry instead
// of calling this again when the JSON is identical, so anything else read here would go stale.
LocalCoreSession LocalCoreSession::fromJSON(const boost::json::value& value,
                                            const std::string& path) {
    json::ObjectReader r(value, path);
    LocalCoreSession out;
    out.target = decodeSessionTarget(r.value("target"), r.pathOf("target"));
    out.provider = r.string("provider");
    out.project = r.string("project");
    out.state = r.string("state");
    out.cursor = r.integer<std::uint64_t>("cursor");
    out.createdAt = r.optionalInteger<std::int64_t>("created_at");
    out.order = r.optionalInteger<std::int64_t>("order");
    out.exitStatus = r.optionalInteger<std::int64_t>("exit_status");
    out.end = optionalRecord<CoreSessionEnd>(r, "end");
    out.providerSessionID = r.optionalString("provider_session_id");
    // Read from the entry's own object rather than from a nested key; toJSON mirrors this with
    // encodeInto.
    out.canonicalState = CoreSessionStateSnapshot::fromEnclosing(r);
    out.agentState = r.optionalString("agent_state");
    out.label = r.optionalString("label");
    out.practice = r.optionalBoolean("practice").value_or(false);
    out.accountState = optionalRecord<CoreSessionAccountState>(r, "account_state");
    out.account = optionalRecord<CoreSessionAccount>(r, "account");
    out.projectName = r.optionalString("project_name");
    out.worktree = r.optionalString("worktree");
    out.shell = r.optionalString("shell");
    if (auto ms = r.optionalInteger<std::int64_t>("turn_started_at")) {
        out.turnStartedAt = Time(static_cast<double>(*ms) / 1000.0);
    }
    out.step = optionalRecord<CoreSessionStep>(r, "step");
    out.permissionMode = optionalRecord<CoreSessionPermission>(r, "permission_mode");
    // A missing list and an empty one both become an empty vector, so toJSON can leave the key out
    // and the entry still compares equal after a round trip.
    out.queued = optionalList<CoreSessionQueuedTask>(r, "queued")
                     .value_or(std::vector<CoreSessionQueuedTask>{});
    out.programStatus = optionalList<CoreProgramStatus>(r, "program_status")
                            .value_or(std::vector<CoreProgramStatus>{});
    out.programResume = optionalRecord<CoreProgramResume>(r, "program_resume");
    out.lastFailure = optionalRecord<CoreTurnFailure>(r, "last_failure");
    out.outcome = r.optionalString("outcome");
    out.parentSession = r.optionalString("parent");
    out.agentName = r.optionalString("name");
    out.blocked = r.optionalBoolean("blocked").value_or(false);
    out.run = r.optionalInteger<std::int64_t>("run");
    out.place = optionalRecord<LocalCoreSessionPlace>(r, "place");
    out.wake = optionalRecord<CoreSessionWake>(r, "wake");
    return out;
}

boost::json::object LocalCoreSession::toJSON() const {
    boost::json::object o;
    // Merged in first, so that the unconditional assignments below win if the snapshot writes one
    // of the same keys.
    if (canonicalState)
        canonicalState->encodeInto(o);
    o["target"] = encodeSessionTarget(target);
    o["provider"] = provider;
    o["project"] = project;
    o["state"] = state;
    o["cursor"] = cursor;
    json::setIfPresent(o, "created_at", createdAt);
    json::setIfPresent(o, "order", order);
    json::setIfPresent(o, "exit_status", exitStatus);
    json::setIfPresent(o, "end", end);
    json::setIfPresent(o, "provider_session_id", providerSessionID);
    json::setIfPresent(o, "agent_state", agentState);
    json::setIfPresent(o, "label", label);
    // False is left out because fromJSON reads a missing key as false; the same holds for
    // `blocked`.
    if (practice)
        o["practice"] = true;
    json::setIfPresent(o, "account_state", accountState);
    json::setIfPresent(o, "account", account);
    json::setIfPresent(o, "project_name", projectName);
    json::setIfPresent(o, "worktree", worktree);
    json::setIfPresent(o, "shell", shell);
    json::setIfPresent(o, "turn_started_at", turnStartedAt,
                       [](const auto& v) { return millisecondsOf(v); });
    json::setIfPresent(o, "step", step);
    json::setIfPresent(o, "permission_mode", permissionMode);
    json::setIfPresent(o, "last_failure", lastFailure);
    json::setIfPresent(o, "outcome", outcome);
    json::setIfPresent(o, "parent", parentSession);
    json::setIfPresent(o, "name", agentName);
    if (blocked)
        o["blocked"] = true;
    if (!queued.empty())
        o["queued"] = json::toJSONArray(queued);
    if (!programStatus.empty())
        o["program_status"] = json::toJSONArray(programStatus);
    json::setIfPresent(o, "program_resume", programResume);
    json::setIfPresent(o, "run", run);
    json::setIfPresent(o, "place", place);
    json::setIfPresent(o, "wake", wake);
    return o;
}

Bytes LocalCoreSession::savedRecord() const {
    // Sorting makes the bytes independent of the order in which toJSON inserts its keys.
    return json::writeBytes(toJSON(), json::WriteOptions::sorted());
}

// Takes two passes: the first finds the highest run per session, the second filters the input in
// its own order. With runs 1 and 3 and one entry without a run for session A, and one entry
// without a run for session B, A's run 3 and B's entry remain.
std::vector<LocalCoreSession> latestRuns(const std::vector<LocalCoreSession>& entries) {
    std::map<CoreIdentity, std::int64_t> highest;
    for (const auto& entry : entries) {
        if (!entry.run)
            continue;
        auto [it, inserted] = highest.try_emplace(entry.target.session, 0);
        it->second = std::max(it->second, *entry.run);
    }
    if (highest.empty())
        return entries;
    std::vector<LocalCoreSession> out;
    for (const auto& entry : entries) {
        auto it = highest.find(entry.target.session);
        // A session missing from the map has no runs and is kept whole. Otherwise an entry without
        // a run is dropped, and entries that share the highest run all stay.
        if (it == highest.end() || (entry.run && *entry.run == it->second))
            out.push_back(entry);
    }
    return out;
}

} // namespace pelko
