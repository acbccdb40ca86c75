#pragma once

// The delivery lifecycle of one host command and the record of a command with its receipt.
// `CorePendingCommand`'s JSON form is stored in the client database.

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreCommand {
    enum class State : std::uint32_t {
        draft = 0,
        pending = 1,
        dispatched = 2,
        failed = 3,
        partial = 4,
        uncertain = 5,
    };
    enum class Observation : std::uint32_t {
        reserve = 0,
        write = 1,
        complete = 2,
        fail = 3,
        restart = 4,
        confirm = 5,
    };

    State state = State::draft;
    std::uint64_t written = 0;
    std::uint64_t total = 0;

    CoreCommand() = default;
    explicit CoreCommand(std::uint64_t total) : total(total) {}
    CoreCommand(State state, std::uint64_t written, std::uint64_t total)
        : state(state), written(written), total(total) {}

    static bool isSettled(State s) {
        return s == State::dispatched || s == State::failed || s == State::partial;
    }

    // One step of the lifecycle; CoreSyncError invalidTransition when the core refuses it.
    CoreCommand observe(Observation observation, std::uint64_t argument = 0) const;
    // Whether a reported (state, written) may follow this lifecycle, and the lifecycle it gives;
    // CoreSyncError invalidTransition when refused.
    CoreCommand validate(State reported, std::uint64_t reportedWritten) const;
    // True for command operations, false for other methods of the vocabulary; CoreSyncError
    // invalidTransition for a name that is no method (or empty, or over 64 bytes).
    static bool isKnownOperation(std::string_view name);

    boost::json::value toJSON() const;
    static CoreCommand fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreCommand&, const CoreCommand&) = default;
};

struct CoreAccountLoginFailure {
    std::string reason;
    std::optional<std::string> providerMessage;

    boost::json::value toJSON() const;
    static CoreAccountLoginFailure fromJSON(const boost::json::value& value,
                                            std::string_view path = {});
    friend bool operator==(const CoreAccountLoginFailure&,
                           const CoreAccountLoginFailure&) = default;
};

struct CoreLaunchFailure {
    std::string error;
    std::optional<std::int64_t> exitStatus;
    std::optional<std::string> stderrText; // "stderr" in JSON
    std::optional<std::string> reason;
    std::optional<std::string> next;

    boost::json::value toJSON() const;
    static CoreLaunchFailure fromJSON(const boost::json::value& value, std::string_view path = {});
    friend bool operator==(const CoreLaunchFailure&, const CoreLaunchFailure&) = default;
};

struct CorePendingCommand {
    Uuid id;
    CoreIdentity host;
    std::optional<CoreSessionTarget> target;
    std::string operation;
    Bytes digest;
    std::optional<std::string> executable;
    std::optional<CoreAccountLoginFailure> accountFailure;
    std::optional<CoreLaunchFailure> launchFailure;
    CoreCommand lifecycle;

    CorePendingCommand() = default;
    CorePendingCommand(Uuid id, CoreIdentity host, std::optional<CoreSessionTarget> target,
                       std::string operation, Bytes digest, CoreCommand lifecycle)
        : id(id), host(host), target(std::move(target)), operation(std::move(operation)),
          digest(std::move(digest)), lifecycle(lifecycle) {}

    boost::json::value toJSON() const;
    // Strict: every required member present; a stored lifecycle is trusted as written.
    static CorePendingCommand fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CorePendingCommand&, const CorePendingCommand&) = default;
};

} // namespace pelko
