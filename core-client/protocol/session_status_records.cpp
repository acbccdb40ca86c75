/*
 * Decodes a session status body and converts its smaller records to and from JSON. fromBody parses
 * the bytes and hands the value to LocalCoreStatusAccount::fromJSON, which runs one ObjectReader
 * over the object and lets the nested record types decode their own parts. Times need care: an
 * account state holds resets_at as a Time made from whole seconds, and its toJSON turns that back
 * into an integer after a range check.
 */
#include "core-client/protocol/session_status_records.h"

#include "core/base/enum_names.h"
#include "core/json/json_values.h"

#include <cmath>

namespace pelko {
namespace {

using AccountState = CoreSessionAccountState::State;

// The wire names use underscores where the enumerators use camel case, so neither can be derived
// from the other by copying. Reading and writing share this table, and the 7 must follow the
// number of rows.
constexpr EnumNames<AccountState, 7> kAccountStates{{
    {AccountState::ready, "ready"},
    {AccountState::signedOut, "signed_out"},
    {AccountState::limitReached, "limit_reached"},
    {AccountState::reconnectRequired, "reconnect_required"},
    {AccountState::providerUnavailable, "provider_unavailable"},
    {AccountState::capacityUnknown, "capacity_unknown"},
    {AccountState::resetPending, "reset_pending"},
}};

} // namespace

std::string_view rawValue(CoreSessionAccountState::State state) {
    return enumName(state, kAccountStates);
}

std::optional<CoreSessionAccountState::State> sessionAccountState(std::string_view raw) {
    return enumFromName(raw, kAccountStates);
}

CoreTurnFailure CoreTurnFailure::fromJSON(const boost::json::value& value,
                                          const std::string& path) {
    json::ObjectReader r(value, path);
    CoreTurnFailure out;
    out.reason = r.string("reason");
    out.accountCode = r.optionalString("account_code");
    // Both times stay plain integers in this record, so toJSON can write them back without the
    // rounding and range check that CoreSessionAccountState needs.
    out.resetsAt = r.optionalInteger<std::int64_t>("resets_at");
    out.retryAt = r.optionalInteger<std::int64_t>("retry_at");
    return out;
}

boost::json::object CoreTurnFailure::toJSON() const {
    boost::json::object o;
    o["reason"] = reason;
    json::setIfPresent(o, "account_code", accountCode);
    json::setIfPresent(o, "resets_at", resetsAt);
    json::setIfPresent(o, "retry_at", retryAt);
    return o;
}

CoreSessionEnd CoreSessionEnd::fromJSON(const boost::json::value& value, const std::string& path) {
    json::ObjectReader r(value, path);
    CoreSessionEnd out;
    out.endedBy = r.string("ended_by");
    out.exitStatus = r.optionalInteger<std::int64_t>("exit_status");
    out.signal = r.optionalInteger<std::int64_t>("signal");
    // The byte counts are read as unsigned, unlike the exit status and signal, which may be
    // negative.
    out.limitBytes = r.optionalInteger<std::uint64_t>("limit_bytes");
    out.observedBytes = r.optionalInteger<std::uint64_t>("observed_bytes");
    out.detail = r.optionalString("detail");
    return out;
}

boost::json::object CoreSessionEnd::toJSON() const {
    boost::json::object o;
    o["ended_by"] = endedBy;
    json::setIfPresent(o, "exit_status", exitStatus);
    json::setIfPresent(o, "signal", signal);
    json::setIfPresent(o, "limit_bytes", limitBytes);
    json::setIfPresent(o, "observed_bytes", observedBytes);
    json::setIfPresent(o, "detail", detail);
    return o;
}

CoreSessionAccountState CoreSessionAccountState::fromJSON(const boost::json::value& value,
                                                          const std::string& path) {
    json::ObjectReader r(value, path);
    auto state = r.raw("state", kAccountStates);
    auto account = r.string("account");
    std::optional<Time> resetsAt;
    // The test is for presence, not for a nonzero value: a resets_at of 0 still gives a Time,
    // while a missing one leaves the member empty.
    if (auto seconds = r.optionalInteger<std::int64_t>("resets_at")) {
        // A double holds every whole number of seconds up to 2^53 exactly; beyond that the value
        // may be rounded.
        resetsAt = Time(static_cast<double>(*seconds));
    }
    return {state, std::move(account), resetsAt};
}

boost::json::object CoreSessionAccountState::toJSON() const {
    boost::json::object o;
    o["state"] = rawValue(state);
    o["account"] = account;
    if (resetsAt) {
        // Truncation goes toward zero: 90.7 is written as 90 and -1.5 as -1. The range has to be
        // tested before the cast below, since converting a double that does not fit is undefined
        // behaviour. NaN would pass both comparisons, hence the isfinite test, and -2^63 itself is
        // allowed because it fits.
        double seconds = std::trunc(resetsAt->count());
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (!std::isfinite(seconds) || seconds >= 9223372036854775808.0 ||
            seconds < -9223372036854775808.0) {
            // An unfit time fails the whole conversion; it is neither clamped nor left out.
            throw json::JsonError(json::JsonErrorCase::unencodable, "resets_at",
                                  "time outside the 64-bit range");
        }
        o["resets_at"] = static_cast<std::int64_t>(seconds);
    }
    return o;
}

LocalCoreStatusBudgetHold LocalCoreStatusBudgetHold::fromJSON(const boost::json::value& value,
                                                              const std::string& path) {
    json::ObjectReader r(value, path);
    // Three strings filled by position, so the order must stay that of the struct's members.
    return {r.string("grant"), r.string("rule"), r.string("state")};
}

boost::json::object LocalCoreStatusBudgetHold::toJSON() const {
    boost::json::object o;
    o["grant"] = grant;
    o["rule"] = rule;
    o["state"] = state;
    return o;
}

LocalCoreStatusAccount LocalCoreStatusAccount::fromJSON(const boost::json::value& value,
                                                        const std::string& path) {
    json::ObjectReader r(value, path);
    LocalCoreStatusAccount out;
    // Takes the reader itself and no key, so the snapshot's fields are read from this same object,
    // beside the keys below and not from a nested one.
    out.canonicalState = CoreSessionStateSnapshot::fromEnclosing(r);
    out.lastFailure = optionalRecord<CoreTurnFailure>(r, "last_failure");
    out.accountState = optionalRecord<CoreSessionAccountState>(r, "account_state");
    out.account = optionalRecord<CoreSessionAccount>(r, "account");
    out.end = optionalRecord<CoreSessionEnd>(r, "end");
    // The one list among these fields; the others named here are single records.
    out.programStatus = optionalList<CoreProgramStatus>(r, "program_status");
    out.programResume = optionalRecord<CoreProgramResume>(r, "program_resume");
    return out;
}

// Nothing is caught here, so an exception from the parser or from a nested record reaches the
// caller unchanged, whereas readPermissionChallenge turns JSON errors into `wrongResponse`.
LocalCoreStatusAccount LocalCoreStatusAccount::fromBody(ByteView body) {
    return fromJSON(json::parse(body));
}

} // namespace pelko
