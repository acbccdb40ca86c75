#include "core-client/sessions/core_send_ledger.h"

#include <mutex>
#include <string>

namespace pelko {

std::string_view CoreSendLedger::rawValue(Route route) {
    return route == Route::relay ? "relay" : "direct";
}

void CoreSendLedger::record(Route route, platform::UserDefaults& defaults, json::Date now) {
    // The file lock keeps processes apart; this keeps the threads of one process in order too.
    static std::mutex lock;
    std::lock_guard guard(lock);
    const std::string key = std::string(kPrefix) + std::string(rawValue(route));
    defaults.update([&](boost::json::object& all) {
        std::int64_t count = 0;
        if (const auto* found = all.if_contains(key); found && found->is_int64())
            count = found->get_int64();
        all[key] = count + 1;
        if (!all.contains(kSince))
            all[kSince] = now.secondsSinceReference;
    });
}

} // namespace pelko
