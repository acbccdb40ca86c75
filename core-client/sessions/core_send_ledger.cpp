#include "core-client/sessions/core_send_ledger.h"

#include <string>
#include <utility>

namespace pelko {
namespace {

std::size_t indexOf(CoreSendLedger::Route route) {
    return route == CoreSendLedger::Route::relay ? 1 : 0;
}

} // namespace

std::string_view CoreSendLedger::rawValue(Route route) {
    return route == Route::relay ? "relay" : "direct";
}

void CoreSendLedger::record(Route route, platform::UserDefaults& defaults, json::Date now) {
    add(defaults, route == Route::direct ? 1 : 0, route == Route::relay ? 1 : 0, now);
}

void CoreSendLedger::add(platform::UserDefaults& defaults, std::uint64_t direct,
                         std::uint64_t relay, json::Date since) {
    // The file lock keeps processes apart; this keeps the threads of one process in order too.
    static std::mutex lock;
    std::lock_guard guard(lock);
    defaults.update([&](boost::json::object& all) {
        for (Route route : {Route::direct, Route::relay}) {
            const std::uint64_t more = route == Route::direct ? direct : relay;
            if (more == 0)
                continue;
            const std::string key = std::string(kPrefix) + std::string(rawValue(route));
            std::int64_t count = 0;
            if (const auto* found = all.if_contains(key); found && found->is_int64())
                count = found->get_int64();
            all[key] = count + static_cast<std::int64_t>(more);
        }
        if (!all.contains(kSince))
            all[kSince] = since.secondsSinceReference;
    });
}

CoreSendLedgerBatch::CoreSendLedgerBatch(platform::UserDefaults defaults)
    : defaults_(std::move(defaults)) {}

CoreSendLedgerBatch::~CoreSendLedgerBatch() {
    write();
}

bool CoreSendLedgerBatch::add(CoreSendLedger::Route route, json::Date now) {
    std::lock_guard guard(mutex_);
    ++counts_[indexOf(route)];
    if (!since_)
        since_ = now;
    return !std::exchange(scheduled_, true);
}

void CoreSendLedgerBatch::writeScheduled() noexcept {
    {
        std::lock_guard guard(mutex_);
        scheduled_ = false;
    }
    write();
}

void CoreSendLedgerBatch::write() noexcept {
    std::lock_guard writing(writing_);
    std::array<std::uint64_t, 2> counts{};
    std::optional<json::Date> since;
    {
        std::lock_guard guard(mutex_);
        counts = std::exchange(counts_, {});
        since = std::exchange(since_, std::nullopt);
    }
    if (!since)
        return;
    try {
        CoreSendLedger::add(defaults_, counts[0], counts[1], *since);
    } catch (...) {
        // A statistic that cannot be written is dropped; nothing waits on it.
    }
}

std::uint64_t CoreSendLedgerBatch::waiting(CoreSendLedger::Route route) const {
    std::lock_guard guard(mutex_);
    return counts_[indexOf(route)];
}

} // namespace pelko
