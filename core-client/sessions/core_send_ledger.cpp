#include "core-client/sessions/core_send_ledger.h"

#include <cmath>
#include <ctime>

namespace pelko {
namespace {

// One lock for every defaults file of the process: the file lock keeps processes apart, this
// keeps an increment (read, add one, write) of one thread from being lost to another's.
std::mutex& ledgerLock() {
    static std::mutex lock;
    return lock;
}

std::string dayText(json::Date date) {
    int year = 0;
    int month = 0;
    int day = 0;
    const double unix = std::floor(date.unixSeconds());
    if (std::isfinite(unix)) {
        const std::time_t seconds = static_cast<std::time_t>(unix);
        std::tm local{};
        if (::localtime_r(&seconds, &local)) {
            year = local.tm_year + 1900;
            month = local.tm_mon + 1;
            day = local.tm_mday;
        }
    }
    return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
}

} // namespace

std::string_view CoreSendLedger::rawValue(Route route) {
    return route == Route::relay ? "relay" : "direct";
}

std::string CoreSendLedger::dayKey(Route route, json::Date date) {
    return std::string(kPrefix) + dayText(date) + "." + std::string(rawValue(route));
}

void CoreSendLedger::record(Route route, platform::UserDefaults& defaults, json::Date now) {
    add(defaults, {{dayKey(route, now), 1}}, now);
}

std::int64_t CoreSendLedger::count(Route route, platform::UserDefaults& defaults, json::Date date) {
    std::lock_guard guard(ledgerLock());
    return defaults.integer(dayKey(route, date)).value_or(0);
}

std::optional<json::Date> CoreSendLedger::since(platform::UserDefaults& defaults) {
    std::optional<boost::json::value> value;
    {
        std::lock_guard guard(ledgerLock());
        value = defaults.value(kSince);
    }
    if (!value || !value->is_number())
        return std::nullopt;
    return json::Date{value->to_number<double>()};
}

void CoreSendLedger::add(platform::UserDefaults& defaults, const Counts& counts, json::Date first) {
    std::lock_guard guard(ledgerLock());
    defaults.update([&](boost::json::object& all) {
        for (const auto& [key, more] : counts) {
            if (more == 0)
                continue;
            std::int64_t count = 0;
            if (const auto* found = all.if_contains(key); found && found->is_int64())
                count = found->get_int64();
            all[key] = count + static_cast<std::int64_t>(more);
        }
        if (!all.contains(kSince))
            all[kSince] = first.secondsSinceReference;
    });
}

CoreSendLedgerBatch::CoreSendLedgerBatch(platform::UserDefaults defaults)
    : defaults_(std::move(defaults)) {}

CoreSendLedgerBatch::~CoreSendLedgerBatch() {
    write();
}

bool CoreSendLedgerBatch::add(CoreSendLedger::Route route, json::Date now) {
    // The day is fixed when the reply is counted, not when the batch is written.
    std::string key = CoreSendLedger::dayKey(route, now);
    std::lock_guard guard(mutex_);
    ++counts_[{std::move(key), route}];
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
    std::map<std::pair<std::string, CoreSendLedger::Route>, std::uint64_t> counts;
    std::optional<json::Date> since;
    {
        std::lock_guard guard(mutex_);
        counts = std::exchange(counts_, {});
        since = std::exchange(since_, std::nullopt);
    }
    if (!since)
        return;
    try {
        CoreSendLedger::Counts byKey;
        for (const auto& [key, count] : counts)
            byKey[key.first] += count;
        CoreSendLedger::add(defaults_, byKey, *since);
    } catch (...) {
        // A statistic that cannot be written is dropped; nothing waits on it.
    }
}

std::uint64_t CoreSendLedgerBatch::waiting(CoreSendLedger::Route route) const {
    std::lock_guard guard(mutex_);
    std::uint64_t total = 0;
    for (const auto& [key, count] : counts_)
        if (key.second == route)
            total += count;
    return total;
}

} // namespace pelko
