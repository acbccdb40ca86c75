#include "common.h"

#include <pelko/recovery.h>

namespace {

constexpr std::uint32_t kWaiting = 1;
constexpr std::uint32_t kOnlinePhase = 3;
constexpr std::uint32_t kBlocked = 4;

constexpr std::uint32_t kConnecting = 0;
constexpr std::uint32_t kOnline = 1;
constexpr std::uint32_t kReconnecting = 2;
constexpr std::uint32_t kOffline = 3;

// A wait this long is shown as offline rather than as a reconnection in progress.
constexpr std::uint64_t kOfflineWaitMs = 2000;

} // namespace

extern "C" pelko_status pelko_recovery_link(uint32_t phase, uint32_t path, uint64_t wait_ms,
                                            uint32_t previous, uint32_t seen_online,
                                            uint32_t* out) {
    if (out == nullptr || phase > kBlocked || previous > kOffline || path > 1 || seen_online > 1)
        return PELKO_BAD_ARGUMENT;
    std::uint32_t link = kOffline;
    if (phase == kOnlinePhase) {
        link = kOnline;
    } else if (path == 1 && phase != kBlocked && (phase != kWaiting || wait_ms < kOfflineWaitMs)) {
        if (previous == kOffline)
            link = kOffline;
        else
            link = seen_online == 1 ? kReconnecting : kConnecting;
    }
    *out = link;
    return PELKO_OK;
}
