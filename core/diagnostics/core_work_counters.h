#pragma once

// Saturating counters of work done. Every CoreTimingCollector owns one; code that does counted
// work adds to the current collector's counters:
//
//   if (auto& c = context.collector) c->work().add(CoreWorkCounters::Kind::fleetPages, 1);
//   boost::json::value report = counters.json();

#include <array>
#include <boost/json/value.hpp>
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

    static std::optional<Kind> kindFromRaw(int raw);
    static std::string_view name(Kind kind);

    // Takes the counters' lock.
    void add(Kind kind, std::uint64_t amount);
    // The same for a caller that already holds lock().
    void addHoldingLock(Kind kind, std::uint64_t amount);
    std::mutex& lock() const { return mutex_; }

    Snapshot snapshot() const;

    // {"saturated": bool, "counts": [{"kind": name, "observations": n, "value": n | null}, ...]}
    // in kind order; "value" is null for a kind never added to.
    boost::json::value json() const;

  private:
    mutable std::mutex mutex_;
    Snapshot state_;
};

} // namespace pelko
