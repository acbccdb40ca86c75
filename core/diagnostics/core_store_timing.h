#pragma once

// Accounting of one store that runs one operation at a time: how long each request waited to be
// admitted, split into persist work, saved-read work and the rest. Fed by timed calls at the
// persist, events and cursor boundaries (core_timing_call.h); attach it to a collector:
//
//   auto store = std::make_shared<CoreStoreTiming>();
//   auto collector = CoreTimingCollector::make(store, nullptr);
//   ...
//   CoreStoreTiming::Snapshot s = store->snapshot();
//
// Every method takes the store timing's own lock; a timed call calls them while holding its
// own lock (call lock first, store timing second). Once a backwards clock, a second owner, an
// impossible transition or an overflow is seen, admissions are no longer split and the snapshot
// reports `valid` false; the plain counts keep running.

#include "core/diagnostics/core_runtime_timing.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace pelko {

class CoreStoreTiming {
  public:
    enum class Kind : std::uint8_t { persist = 0, savedRead };
    using Pair = std::array<std::uint64_t, 2>;
    using Bins = std::array<std::uint64_t, 8>;
    using Clock = std::function<runtime_timing::Instant()>;

    struct Point {
        std::uint64_t instant = 0;
        std::uint64_t persist = 0;
        std::uint64_t read = 0;
    };

    struct Submission {
        Kind kind;
        std::optional<Point> point;
    };

    struct Admission {
        std::optional<std::uint64_t> total;
        std::optional<std::uint64_t> persist;
        std::optional<std::uint64_t> read;
        std::optional<std::uint64_t> unattributed;
    };

    struct Entry {
        std::optional<std::uint64_t> serial;
        Admission admission;
    };

    struct Snapshot {
        std::optional<Kind> active;
        std::uint64_t completedPersistNanoseconds = 0;
        std::uint64_t completedReadNanoseconds = 0;
        bool ownerBound = false;
        bool valid = true;
        std::uint64_t clockFailures = 0;
        bool identityMismatch = false;
        bool invalidTransition = false;
        bool counterOverflow = false;
        Pair submitted{}, entered{}, completed{}, abandoned{};
        std::uint64_t outstanding = 0;
        std::uint64_t queuedPersistence = 0;
        std::uint64_t maximumQueuedPersistence = 0;
        Pair activePersistenceAtSubmission{};
        std::array<Bins, 2> queuedPersistenceAtSubmission{}; // persist bins, then saved-read bins
    };

    // `clock` defaults to runtime_timing::now; tests pass their own.
    explicit CoreStoreTiming(Clock clock = {});
    CoreStoreTiming(const CoreStoreTiming&) = delete;
    CoreStoreTiming& operator=(const CoreStoreTiming&) = delete;

    Submission submit(Kind kind);
    // `owner` identifies the object whose executor runs the body; nullptr is "none".
    Entry enter(const void* owner, const Submission& submission);
    void exit(std::optional<std::uint64_t> serial);
    void complete(const Submission& submission, bool entered, std::optional<std::uint64_t> serial);

    Snapshot snapshot() const;

  private:
    struct Active {
        std::uint64_t serial;
        Kind kind;
        std::optional<std::uint64_t> start;
    };

    bool healthy() const;
    std::optional<std::uint64_t> readClock();
    std::optional<Point> point(std::optional<std::uint64_t> t);
    void increment(std::uint64_t& value);
    void decrementOrFlag(std::uint64_t& value);

    Clock clock_;
    mutable std::mutex mutex_;
    const void* owner_ = nullptr;
    bool ownerBound_ = false;
    std::optional<Active> active_;
    std::uint64_t serial_ = 0;
    std::optional<std::uint64_t> lastClock_;
    std::uint64_t persistTotal_ = 0;
    std::uint64_t readTotal_ = 0;
    std::uint64_t clockFailures_ = 0;
    bool identityMismatch_ = false;
    bool invalidTransition_ = false;
    bool counterOverflow_ = false;
    Pair submitted_{}, entered_{}, completed_{}, abandoned_{}, activeAtSubmission_{};
    Bins persistQueueBins_{}, readQueueBins_{};
    std::uint64_t outstanding_ = 0;
    std::uint64_t queuedPersistence_ = 0;
    std::uint64_t maximumQueuedPersistence_ = 0;
};

} // namespace pelko
