#pragma once

// The engine's owner of one native product queue. Every operation holds the object's lock
// around its native call; a refusal of the core becomes CoreAnalyticsError.
//
//   CoreProductAnalytics queue(CoreProductAnalytics::makeSnapshot(true, id, day));
//   queue.record({Event::appOpened, Outcome::observed, Connection::unknown, Provider::unknown,
//                 0, 0, 1});
//   Bytes batch = queue.takeBatch(Platform::linux, Environment::production, build);

#include "core/analytics/analytics_contract.h"
#include "core/base/bytes.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace pelko {

class CoreProductAnalytics {
  public:
    // Fields must already lie within the contract's limits: nothing here clamps them.
    struct Event {
        analytics_contract::Event kind = analytics_contract::Event::appOpened;
        analytics_contract::Outcome outcome = analytics_contract::Outcome::observed;
        analytics_contract::Connection connection = analytics_contract::Connection::unknown;
        analytics_contract::Provider provider = analytics_contract::Provider::unknown;
        std::uint32_t hostBuild = 0;
        std::uint32_t durationMilliseconds = 0;
        std::uint32_t value = 1;
    };

    struct Status {
        bool enabled = false;
        std::uint32_t queued = 0;
        std::uint32_t dropped = 0;
        std::uint32_t consentDay = 0; // whole days since 1970-01-01 UTC
    };

    // Restores a queue from a 32-byte snapshot; a refused snapshot throws CoreAnalyticsError.
    explicit CoreProductAnalytics(ByteView snapshot);
    ~CoreProductAnalytics();
    CoreProductAnalytics(const CoreProductAnalytics&) = delete;
    CoreProductAnalytics& operator=(const CoreProductAnalytics&) = delete;

    // With `enabled` the installation must be exactly 16 bytes; without, both are ignored.
    static Bytes makeSnapshot(bool enabled, ByteView installation, std::uint32_t consentDay);

    Status status();
    void record(const Event& event);
    void clear();
    // Nothing while collection is off.
    std::optional<Bytes> installation();
    void countDropped(std::uint32_t count) noexcept;
    // Empty when nothing is queued or collection is off.
    Bytes takeBatch(analytics_contract::Platform platform,
                    analytics_contract::Environment environment, std::uint32_t build);

    // The contract document, byte for byte.
    static std::string contract();

  private:
    std::mutex lock_;
    void* memory_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace pelko
