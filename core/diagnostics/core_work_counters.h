#pragma once

// Saturating counters of work done. Every CoreTimingCollector owns one; code that does counted
// work adds to the current collector's counters:
//
//   if (auto& c = context.collector) c->work().record(CoreWorkCounters::Kind::fleetPages, 1);
//   json::ExactValue report = counters.snapshotJSON();
//
// Sums and counts stick at 2^64-1 instead of wrapping, and `saturated` then stays set.

#include "core/json/json_exact_value.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace pelko {

class CoreWorkCounters {
  public:
    enum class Kind : std::uint8_t {
        replicaInputBytes = 0,
        replicaEvents,
        replicaAcceptedEvents,
        replicaComparisons,
        publications,
        coalescedPublications,
        terminatedPublications,
        fleetPages,
        fleetFailures,
        fleetAdmissionStalls,
        spansStarted,
        spansFinished,
        callsStarted,
        callsReturned,
    };
    static constexpr std::size_t kKindCount = 14;

    struct Snapshot {
        std::array<std::uint64_t, kKindCount> values{};
        std::array<std::uint64_t, kKindCount> observations{};
        bool saturated = false;

        std::uint64_t value(Kind k) const { return values[static_cast<std::size_t>(k)]; }
        std::uint64_t observationCount(Kind k) const {
            return observations[static_cast<std::size_t>(k)];
        }
    };

    CoreWorkCounters() = default;
    CoreWorkCounters(const CoreWorkCounters&) = delete;
    CoreWorkCounters& operator=(const CoreWorkCounters&) = delete;

    static constexpr std::array<Kind, kKindCount> allCases = [] {
        std::array<Kind, kKindCount> kinds{};
        for (std::size_t i = 0; i < kKindCount; ++i)
            kinds[i] = static_cast<Kind>(i);
        return kinds;
    }();

    // The kind of a raw value 0 to 13; nothing for any other value.
    static std::optional<Kind> kindFromRaw(std::int64_t raw);
    static std::string_view name(Kind kind);

    // Takes the counters' lock.
    void record(Kind kind, std::uint64_t amount);
    // The same for a caller that already holds lock().
    void addHoldingLock(Kind kind, std::uint64_t amount);
    std::mutex& lock() const { return mutex_; }

    Snapshot snapshot() const;

    // {"saturated": bool, "counts": [{"kind": name, "observations": n, "value": n | null}, ...]}
    // in kind order, numbers as exact decimals; "value" is null for a kind never recorded. Taken
    // under the lock, so no sum is seen without its observation.
    json::ExactValue snapshotJSON() const;

  private:
    friend struct CoreWorkCountersTestAccess;

    mutable std::mutex mutex_;
    Snapshot state_;
};

} // namespace pelko
