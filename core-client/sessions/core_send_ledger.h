#pragma once

// How many sends this device made per calendar day and route, direct or through the relay,
// kept in the user's defaults beside the date of the first send ever counted:
//
//   "pelko.sendLedger.since"            the first count's date
//   "pelko.sendLedger.2026-3-7.relay"   sends over the relay on the seventh of March 2026
//
// Days are those of the local calendar and time zone, written without leading zeros.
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
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelko {

struct CoreSendLedger {
    enum class Route { direct, relay };
    static constexpr std::array<Route, 2> kRoutes{Route::direct, Route::relay};
    static constexpr std::string_view kPrefix = "pelko.sendLedger.";
    static constexpr std::string_view kSince = "pelko.sendLedger.since";

    static std::string_view rawValue(Route route);
    // The counter of `route` on the local calendar day of `date`.
    static std::string dayKey(Route route, json::Date date);

    // Adds one to the day's counter of the route and notes `now` as the first send when no date
    // is stored.
    static void record(Route route, platform::UserDefaults& defaults, json::Date now);
    // The sends of the route on the day of `date`; 0 when none was counted.
    static std::int64_t count(Route route, platform::UserDefaults& defaults, json::Date date);
    // The first send's date; none when missing or not a date.
    static std::optional<json::Date> since(platform::UserDefaults& defaults);

    // Counts by day key.
    using Counts = std::map<std::string, std::uint64_t>;
    // Adds every count in one update and notes `first` as the first send when none is stored.
    static void add(platform::UserDefaults& defaults, const Counts& counts, json::Date first);
};

// Counts waiting to be written to one defaults file; safe to use from any thread. Whatever is
// still waiting when the batch is destroyed is written then.
class CoreSendLedgerBatch {
  public:
    explicit CoreSendLedgerBatch(platform::UserDefaults defaults);
    ~CoreSendLedgerBatch();
    CoreSendLedgerBatch(const CoreSendLedgerBatch&) = delete;
    CoreSendLedgerBatch& operator=(const CoreSendLedgerBatch&) = delete;

    // Counts one reply received at `now`, on its day. True when no write was scheduled yet: the
    // caller then schedules one that calls writeScheduled.
    bool add(CoreSendLedger::Route route, json::Date now);
    // The scheduled write: counts added from here on schedule the next one.
    void writeScheduled() noexcept;
    // Writes every waiting count in one update; none waiting writes nothing. A count that
    // cannot be written is lost: the replies themselves went well.
    void write() noexcept;
    // Counts not written yet, per route, over all days.
    std::uint64_t waiting(CoreSendLedger::Route route) const;

  private:
    platform::UserDefaults defaults_;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, CoreSendLedger::Route>, std::uint64_t> counts_;
    std::optional<json::Date> since_; // the first waiting count's time
    bool scheduled_ = false;
    // Keeps writes in the order their counts were taken.
    std::mutex writing_;
};

} // namespace pelko
