/*
 * Adds up work per kind under one mutex and renders the totals as JSON. A kind's enum value
 * indexes the sums, the observation counts and the name table alike, so the enum and the table
 * must keep the same order. record() locks and delegates to addHoldingLock(), while snapshotJSON()
 * works from the copy snapshot() returns, so building the JSON does not hold up writers.
 */
#include "core/diagnostics/core_work_counters.h"

#include <limits>

namespace pelko {
namespace {

constexpr std::array<std::string_view, CoreWorkCounters::kKindCount> kNames{
    "replicaInputBytes", "replicaEvents",         "replicaAcceptedEvents",  "replicaComparisons",
    "publications",      "coalescedPublications", "terminatedPublications", "fleetPages",
    "fleetFailures",     "fleetAdmissionStalls",  "spansStarted",           "spansFinished",
    "callsStarted",      "callsReturned"};

constexpr std::uint64_t kCounterMax = std::numeric_limits<std::uint64_t>::max();

} // namespace

std::optional<CoreWorkCounters::Kind> CoreWorkCounters::kindFromRaw(std::int64_t raw) {
    // Tested on the wide signed value before the cast narrows it to 8 bits, where 256 would turn
    // into kind 0.
    if (raw < 0 || raw >= static_cast<std::int64_t>(kKindCount))
        return std::nullopt;
    return static_cast<Kind>(raw);
}

std::string_view CoreWorkCounters::name(Kind kind) {
    return kNames[static_cast<std::size_t>(kind)];
}

void CoreWorkCounters::record(Kind kind, std::uint64_t amount) {
    std::lock_guard guard(mutex_);
    addHoldingLock(kind, amount);
}

// The mutex is not recursive, so a caller holding lock() must come here and not through record().
void CoreWorkCounters::addHoldingLock(Kind kind, std::uint64_t amount) {
    auto i = static_cast<std::size_t>(kind);
    auto& value = state_.values[i];
    // At kCounterMax - 2, adding 5 compares against kCounterMax - 5 and sticks at the maximum,
    // where a plain sum would wrap to 2.
    if (value > kCounterMax - amount) {
        value = kCounterMax;
        state_.saturated = true;
    } else {
        value += amount;
    }
    auto& observations = state_.observations[i];
    if (observations == kCounterMax)
        state_.saturated = true;
    else
        ++observations;
}

CoreWorkCounters::Snapshot CoreWorkCounters::snapshot() const {
    std::lock_guard guard(mutex_);
    return state_;
}

json::ExactValue CoreWorkCounters::snapshotJSON() const {
    const Snapshot s = snapshot();
    json::ExactValue::Array counts;
    counts.reserve(kKindCount);
    for (std::size_t i = 0; i < kKindCount; ++i) {
        // The observation count, not the sum, decides on null: after record(kind, 0) the value is
        // reported as 0.
        const auto observations = s.observations[i];
        counts.push_back(json::ExactValue::object(json::ExactValue::Object{
            {"kind", json::ExactValue::string(std::string(kNames[i]))},
            {"observations", json::ExactValue::number(json::Decimal::fromUnsigned(observations))},
            {"value", observations == 0
                          ? json::ExactValue()
                          : json::ExactValue::number(json::Decimal::fromUnsigned(s.values[i]))},
        }));
    }
    return json::ExactValue::object(json::ExactValue::Object{
        {"saturated", json::ExactValue::boolean(s.saturated)},
        {"counts", json::ExactValue::array(std::move(counts))},
    });
}

} // namespace pelko
