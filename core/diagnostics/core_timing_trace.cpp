/*
 * Keeps a bounded ring of timing records together with per-layer byte totals and a small set of
 * SQLite versions, and copies them all out on request. Writers and snapshot() share one mutex, so
 * a snapshot shows a single moment across records, bytes and versions. The running sequence
 * numbers each accepted record and also picks its slot once the ring is full, which leaves the
 * storage rotated; snapshot() sorts its copy to undo that. Counters stop at their maximum and
 * raise one shared flag that nothing here clears.
 */
#include "core/diagnostics/core_timing_trace.h"

#include <algorithm>
#include <limits>

namespace pelko {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Adds one; returns false (leaving the value) when it was already at the maximum.
bool incremented(std::uint64_t& value) {
    if (value == kMax)
        return false;
    ++value;
    return true;
}

} // namespace

CoreTimingTrace::CoreTimingTrace(int capacity)
    : capacity_(std::clamp(capacity, 1, kMaximumCapacity)) {
    records_.reserve(static_cast<std::size_t>(capacity_));
}

void CoreTimingTrace::append(const std::optional<Uuid>& correlation,
                             const std::optional<Uuid>& parentCorrelation,
                             runtime_timing::Operation operation, runtime_timing::Stage stage,
                             runtime_timing::Outcome outcome, runtime_timing::Instant start,
                             runtime_timing::Instant end) {
    std::lock_guard guard(mutex_);
    // The order of these tests keeps an empty instant from being dereferenced. A rejected sample
    // takes no sequence number, and start == end passes as a zero-length span.
    if (!start || !end || *start == 0 || *start > *end) {
        if (!incremented(unavailable_))
            saturated_ = true;
        return;
    }
    Record record{sequence_, correlation, parentCorrelation, operation, stage, outcome,
                  *start,    *end};
    if (records_.size() < static_cast<std::size_t>(capacity_)) {
        records_.push_back(record);
    } else {
        // This slot holds the oldest record: with capacity 4, sequences 0 to 3 fill slots 0 to 3,
        // then 4 % 4 = 0 replaces sequence 0.
        records_[sequence_ % static_cast<std::uint64_t>(capacity_)] = record;
        if (!incremented(overwritten_))
            saturated_ = true;
    }
    if (!incremented(sequence_))
        saturated_ = true;
}

void CoreTimingTrace::addBytes(Layer layer, Direction direction, std::int64_t count) {
    if (count < 0)
        return;
    // Two slots per layer, so directFraming (2) received (1) lands at 2 * 2 + 1 = 5; snapshot()
    // must use the same formula.
    auto i = static_cast<std::size_t>(layer) * 2 + static_cast<std::size_t>(direction);
    std::lock_guard guard(mutex_);
    auto amount = static_cast<std::uint64_t>(count);
    // Compares with the room left, because the sum itself could wrap before it was tested.
    if (counts_[i] > kMax - amount) {
        counts_[i] = kMax;
        saturated_ = true;
    } else {
        counts_[i] += amount;
    }
    if (!incremented(observations_[i]))
        saturated_ = true;
}

void CoreTimingTrace::recordSQLiteVersion(std::int32_t version) {
    if (version <= 0)
        return;
    std::lock_guard guard(mutex_);
    auto held = versions_.begin() + static_cast<std::ptrdiff_t>(versionCount_);
    if (std::find(versions_.begin(), held, version) != held)
        return;
    // Once four are held, a further distinct version is dropped and the first four stay.
    if (versionCount_ < versions_.size())
        versions_[versionCount_++] = version;
}

CoreTimingTrace::Snapshot CoreTimingTrace::snapshot() const {
    Snapshot s;
    std::lock_guard guard(mutex_);
    s.bytes.reserve(kLayerCount * 2);
    for (std::size_t layer = 0; layer < kLayerCount; ++layer) {
        for (std::size_t direction = 0; direction < 2; ++direction) {
            auto i = layer * 2 + direction;
            s.bytes.push_back({static_cast<Layer>(layer), static_cast<Direction>(direction),
                               counts_[i], observations_[i]});
        }
    }
    s.records = records_;
    std::sort(s.records.begin(), s.records.end(),
              [](const Record& a, const Record& b) { return a.sequence < b.sequence; });
    s.overwritten = overwritten_;
    s.unavailable = unavailable_;
    s.saturated = saturated_;
    s.capacity = capacity_;
    s.sqliteVersions.assign(versions_.begin(),
                            versions_.begin() + static_cast<std::ptrdiff_t>(versionCount_));
    std::sort(s.sqliteVersions.begin(), s.sqliteVersions.end());
    s.sequence = sequence_;
    return s;
}

} // namespace pelko
