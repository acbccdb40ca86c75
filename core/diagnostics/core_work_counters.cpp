#include "core/diagnostics/core_work_counters.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <limits>

namespace pelko {
namespace {

constexpr std::array<std::string_view, CoreWorkCounters::kKindCount> kNames{
    "replicaInputBytes", "replicaEvents",         "replicaAcceptedEvents",  "replicaComparisons",
    "publications",      "coalescedPublications", "terminatedPublications", "fleetPages",
    "fleetFailures",     "fleetAdmissionStalls",  "spansStarted",           "spansFinished",
    "callsStarted",      "callsReturned"};

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

} // namespace

std::optional<CoreWorkCounters::Kind> CoreWorkCounters::kindFromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(kKindCount))
        return std::nullopt;
    return static_cast<Kind>(raw);
}

std::string_view CoreWorkCounters::name(Kind kind) {
    return kNames[static_cast<std::size_t>(kind)];
}

void CoreWorkCounters::add(Kind kind, std::uint64_t amount) {
    std::lock_guard guard(mutex_);
    addHoldingLock(kind, amount);
}

void CoreWorkCounters::addHoldingLock(Kind kind, std::uint64_t amount) {
    auto i = static_cast<std::size_t>(kind);
    auto& value = state_.values[i];
    if (value > kMax - amount) {
        value = kMax;
        state_.saturated = true;
    } else {
        value += amount;
    }
    auto& observations = state_.observations[i];
    if (observations == kMax)
        state_.saturated = true;
    else
        ++observations;
}

CoreWorkCounters::Snapshot CoreWorkCounters::snapshot() const {
    std::lock_guard guard(mutex_);
    return state_;
}

boost::json::value CoreWorkCounters::json() const {
    Snapshot s = snapshot();
    boost::json::array counts;
    counts.reserve(kKindCount);
    for (std::size_t i = 0; i < kKindCount; ++i) {
        boost::json::object entry;
        entry["kind"] = kNames[i];
        entry["observations"] = s.observations[i];
        if (s.observations[i] == 0)
            entry["value"] = nullptr;
        else
            entry["value"] = s.values[i];
        counts.push_back(std::move(entry));
    }
    boost::json::object out;
    out["saturated"] = s.saturated;
    out["counts"] = std::move(counts);
    return out;
}

} // namespace pelko
