// What a connection attempt leaves behind: one line in the host log and the analytics of the
// connection, named by the kind of connection the profile makes.

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/diagnostics/pelko_log.h"

#include <string>

namespace pelko {
namespace {

namespace analytics = analytics_contract;

// A failure's kind, never its message: the log is public.
std::string shortName(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalCoreError& e) {
        return std::string(rawValue(e.kind()));
    } catch (...) {
        // Only describes the error for the log line; the caller keeps it.
        return pelko_log::failureDescription(error);
    }
}

} // namespace

void LocalCoreClient::reportConnected(bool reconnect, std::int64_t milliseconds) const {
    pelko_log::host().info(reconnect ? "Reconnected in %{public}ld ms"
                                     : "Connected in %{public}ld ms",
                           {std::to_string(milliseconds)});
    const auto none = analytics::Provider::unknown;
    emitOutcome(reconnect ? analytics::Event::reconnectSucceeded
                          : analytics::Event::connectionOpened,
                analytics::Outcome::succeeded, none, 0, milliseconds);
    emitOutcome(analytics::Event::hostReady, analytics::Outcome::succeeded, none, 0, 0);
}

void LocalCoreClient::reportConnectFailure(const std::exception_ptr& error, bool reconnect,
                                           std::int64_t milliseconds) const {
    const auto none = analytics::Provider::unknown;
    emitOutcome(analytics::Event::hostUnavailable, analytics::Outcome::unavailable, none, 0, 0);
    pelko_log::host().error(reconnect ? "Reconnect failed after %{public}ld ms: %{public}s"
                                      : "Connect failed after %{public}ld ms: %{public}s",
                            {std::to_string(milliseconds), shortName(error)});
    if (reconnect)
        emitOutcome(analytics::Event::reconnectFailed, analytics::Outcome::failed, none, 0,
                    milliseconds);
}

} // namespace pelko
