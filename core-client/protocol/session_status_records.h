#pragma once

#include "core-client/protocol/session_companions.h"
#include "core-client/sessions/session_state_snapshot.h"
#include "core/json/json_reader.h"
#include "core/terminal/program_status.h"

#include <boost/json/object.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// The last failure of a turn; the two times are the host's integers, unconverted.
struct CoreTurnFailure {
    std::string reason;
    std::optional<std::string> accountCode;
    std::optional<std::int64_t> resetsAt;
    std::optional<std::int64_t> retryAt;

    static CoreTurnFailure fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreTurnFailure&, const CoreTurnFailure&) = default;
};

// How a session ended.
struct CoreSessionEnd {
    std::string endedBy;
    std::optional<std::int64_t> exitStatus;
    std::optional<std::int64_t> signal;
    std::optional<std::uint64_t> limitBytes;
    std::optional<std::uint64_t> observedBytes;
    std::optional<std::string> detail;

    static CoreSessionEnd fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreSessionEnd&, const CoreSessionEnd&) = default;
};

// Readiness of the account a session runs under.
struct CoreSessionAccountState {
    enum class State {
        ready,
        signedOut,
        limitReached,
        reconnectRequired,
        providerUnavailable,
        capacityUnknown,
        resetPending,
    };
    // Whole seconds since 1970 on the wire; a double in between so a decoded time is exact.
    using Time = std::chrono::duration<double>;

    State state = State::ready;
    std::string account;
    // Seconds since 1970-01-01 00:00 UTC.
    std::optional<Time> resetsAt;

    CoreSessionAccountState() = default;
    CoreSessionAccountState(State state, std::string account, std::optional<Time> resetsAt)
        : state(state), account(std::move(account)), resetsAt(resetsAt) {}

    static CoreSessionAccountState fromJSON(const boost::json::value& value,
                                            const std::string& path);
    // Throws JsonError(unencodable) for a time that is not finite or does not fit 64 bits.
    boost::json::object toJSON() const;
    friend bool operator==(const CoreSessionAccountState&,
                           const CoreSessionAccountState&) = default;
};

std::string_view rawValue(CoreSessionAccountState::State state);
std::optional<CoreSessionAccountState::State> sessionAccountState(std::string_view raw);

// The grant whose budget holds a session, the rule that applies and the hold's state word.
struct LocalCoreStatusBudgetHold {
    std::string grant;
    std::string rule;
    std::string state;

    static LocalCoreStatusBudgetHold fromJSON(const boost::json::value& value,
                                              const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const LocalCoreStatusBudgetHold&,
                           const LocalCoreStatusBudgetHold&) = default;
};

// The keys of a status reply that the generic reply record leaves alone, read from the same
// body a second time.
struct LocalCoreStatusAccount {
    std::optional<CoreSessionStateSnapshot> canonicalState;
    std::optional<CoreSessionAccountState> accountState;
    std::optional<CoreSessionAccount> account;
    std::optional<CoreSessionEnd> end;
    std::optional<CoreTurnFailure> lastFailure;
    std::optional<std::vector<CoreProgramStatus>> programStatus;
    std::optional<CoreProgramResume> programResume;

    static LocalCoreStatusAccount fromJSON(const boost::json::value& value,
                                           const std::string& path = {});
    // Parses a raw reply body first; bad JSON text throws JsonError(malformed).
    static LocalCoreStatusAccount fromBody(ByteView body);
};

// Decodes an optional list member: absent or null gives nothing.
template <class T>
std::optional<std::vector<T>> optionalList(const json::ObjectReader& r, std::string_view key) {
    return r.optionalList(key, T::fromJSON);
}

template <class T>
std::optional<T> optionalRecord(const json::ObjectReader& r, std::string_view key) {
    const auto* found = r.optionalValue(key);
    if (!found)
        return std::nullopt;
    return T::fromJSON(*found, r.pathOf(key));
}

} // namespace pelko
