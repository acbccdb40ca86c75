#pragma once

// A bounded ring of timing records plus byte counts per wire layer and the SQLite versions seen.
// Attach one to a CoreTimingCollector to replay a run in order:
//
//   auto trace = std::make_shared<CoreTimingTrace>(1024);
//   trace->addBytes(CoreTimingTrace::Layer::envelope, CoreTimingTrace::Direction::sent, 120);
//   CoreTimingTrace::Snapshot s = trace->snapshot();     // records oldest first
//
// Never fails: missing or inverted instants count as unavailable, counts saturate.

#include "core/base/uuid.h"
#include "core/diagnostics/core_runtime_timing.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace pelko {

class CoreTimingTrace {
  public:
    enum class Layer : std::uint8_t {
        envelope = 0,
        encryptedRecord,
        directFraming,
        socketAccepted,
        handshakeRecord,
        relayBatchFraming,
    };
    static constexpr std::size_t kLayerCount = 6;
    enum class Direction : std::uint8_t { sent = 0, received };

    static constexpr int kMaximumCapacity = 4096;

    struct Record {
        std::uint64_t sequence = 0;
        std::optional<Uuid> correlation;
        std::optional<Uuid> parentCorrelation;
        runtime_timing::Operation operation{};
        runtime_timing::Stage stage{};
        runtime_timing::Outcome outcome{};
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };

    struct Bytes {
        Layer layer;
        Direction direction;
        std::uint64_t count;
        std::uint64_t observations;
    };

    struct Snapshot {
        std::vector<Record> records; // by sequence, oldest first
        std::vector<Bytes> bytes;    // 12 entries: each layer in order, sent then received
        std::uint64_t overwritten = 0;
        std::uint64_t unavailable = 0;
        bool saturated = false;
        int capacity = 0;
        std::vector<std::int32_t> sqliteVersions; // ascending
        std::uint64_t sequence = 0;               // the sequence the next record would take
    };

    // Capacity clamped to 1...4096; the ring's room is reserved at once.
    explicit CoreTimingTrace(int capacity = kMaximumCapacity);
    CoreTimingTrace(const CoreTimingTrace&) = delete;
    CoreTimingTrace& operator=(const CoreTimingTrace&) = delete;

    int capacity() const { return capacity_; }

    // Takes the trace's lock. A start of 0, a missing instant or start > end is unavailable.
    void append(const std::optional<Uuid>& correlation,
                const std::optional<Uuid>& parentCorrelation, runtime_timing::Operation operation,
                runtime_timing::Stage stage, runtime_timing::Outcome outcome,
                runtime_timing::Instant start, runtime_timing::Instant end);
    // Negative counts are ignored; 0 adds an observation only.
    void addBytes(Layer layer, Direction direction, std::int64_t count);
    // Non-positive values are ignored; at most four distinct versions are kept.
    void recordSQLiteVersion(std::int32_t version);

    Snapshot snapshot() const;

  private:
    const int capacity_;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
    std::array<std::uint64_t, kLayerCount * 2> counts_{};
    std::array<std::uint64_t, kLayerCount * 2> observations_{};
    std::uint64_t sequence_ = 0;
    std::uint64_t overwritten_ = 0;
    std::uint64_t unavailable_ = 0;
    bool saturated_ = false;
    std::array<std::int32_t, 4> versions_{};
    std::size_t versionCount_ = 0;
};

} // namespace pelko
