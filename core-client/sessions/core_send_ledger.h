#pragma once

// A running count of the replies this device received per route, direct or through the relay,
// kept in the user's defaults since the first one was counted.
//
// A busy client counts a reply per request; writing the defaults (a file and its folder synced)
// for each one would cost more than the request. CoreSendLedgerBatch keeps the counts in memory
// and writes all that are waiting in one update:
//
//   auto batch = std::make_shared<CoreSendLedgerBatch>(platform::UserDefaults::standard());
//   if (batch->add(CoreSendLedger::Route::direct, json::Date::now()))
//       schedule([batch] { batch->writeScheduled(); });    // later, off the caller's thread
//   batch->write();                                         // now, e.g. when the client ends

#include "core/json/json_values.h"
#include "core/platform/user_defaults.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace pelko {

struct CoreSendLedger {
    enum class Route { direct, relay };
    static constexpr std::string_view kPrefix = "pelko.sendLedger.";
    static constexpr std::string_view kSince = "pelko.sendLedger.since";

    static std::string_view rawValue(Route route);
    // Adds one to the route's counter and notes `now` as the start when no start is stored.
    static void record(Route route, platform::UserDefaults& defaults, json::Date now);
    // Adds both counts in one update and notes `since` as the start when none is stored.
    static void add(platform::UserDefaults& defaults, std::uint64_t direct, std::uint64_t relay,
                    json::Date since);
};

// Counts waiting to be written to one defaults file; safe to use from any thread. Whatever is
// still waiting when the batch is destroyed is written then.
class CoreSendLedgerBatch {
  public:
    explicit CoreSendLedgerBatch(platform::UserDefaults defaults);
    ~CoreSendLedgerBatch();
    CoreSendLedgerBatch(const CoreSendLedgerBatch&) = delete;
    CoreSendLedgerBatch& operator=(const CoreSendLedgerBatch&) = delete;

    // Counts one reply received at `now`. True when no write was scheduled yet: the caller
    // then schedules one that calls writeScheduled.
    bool add(CoreSendLedger::Route route, json::Date now);
    // The scheduled write: counts added from here on schedule the next one.
    void writeScheduled() noexcept;
    // Writes every waiting count in one update; none waiting writes nothing. A count that
    // cannot be written is lost: the replies themselves went well.
    void write() noexcept;
    // Counts not written yet, per route.
    std::uint64_t waiting(CoreSendLedger::Route route) const;

  private:
    platform::UserDefaults defaults_;
    mutable std::mutex mutex_;
    std::array<std::uint64_t, 2> counts_{}; // direct, relay
    std::optional<json::Date> since_;       // the first waiting count's time
    bool scheduled_ = false;
    // Keeps writes in the order their counts were taken.
    std::mutex writing_;
};

} // namespace pelko
