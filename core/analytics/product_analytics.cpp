/*
 * Keeps one native product queue in a single raw block of memory: the constructor allocates the
 * block and restores it from a snapshot, the instance methods hand it to C calls, and the
 * destructor clears and frees it. Those methods take lock_ around the native call; construction
 * and destruction do not, so no other thread may use the object then. A refusal mostly leaves
 * through check as CoreAnalyticsError, while installation answers with nothing and countDropped
 * stays silent. makeSnapshot and contract are static and need no queue.
 */
#include "core/analytics/product_analytics.h"

#include "core/analytics/analytics_error.h"

#include <cstring>
#include <new>
#include <pelko/analytics.h>

namespace pelko {

namespace {

void check(pelko_status status) {
    if (status != PELKO_OK)
        throw CoreAnalyticsError();
}

// 512 KiB, the longest length contract() accepts from the core before it allocates that much.
constexpr std::size_t kContractLimit = 524288;

} // namespace

std::string CoreAnalyticsError::description() const {
    return "Product analytics refused its data or could not keep its settings.";
}

CoreProductAnalytics::CoreProductAnalytics(ByteView snapshot) {
    size_ = pelko_product_queue_size();
    const std::size_t align = pelko_state_align();
    // The alignment is at least 16: a core answer of 8 gives 16, one of 64 stays 64. Aligned
    // memory must be freed with the alignment it was allocated with, so both deletes repeat this
    // expression.
    memory_ = ::operator new (size_, std::align_val_t{align < 16 ? 16 : align});
    std::memset(memory_, 0, size_);
    const pelko_status status =
        pelko_product_restore(memory_, static_cast<ptrdiff_t>(size_), snapshot.data(),
                              static_cast<ptrdiff_t>(snapshot.size()));
    // The destructor does not run for a constructor that throws, so the block is freed here first.
    if (status != PELKO_OK) {
        ::operator delete (memory_, std::align_val_t{align < 16 ? 16 : align});
        throw CoreAnalyticsError();
    }
}

CoreProductAnalytics::~CoreProductAnalytics() {
    // The status is not checked, because a throw from a destructor would end the process.
    pelko_product_clear(memory_);
    const std::size_t align = pelko_state_align();
    ::operator delete (memory_, std::align_val_t{align < 16 ? 16 : align});
}

Bytes CoreProductAnalytics::makeSnapshot(bool enabled, ByteView installation,
                                         std::uint32_t consentDay) {
    // The native call gets a bare pointer without a length, so the size has to be checked here.
    if (enabled && installation.size() != 16)
        throw CoreAnalyticsError();
    Bytes out(PELKO_PRODUCT_SNAPSHOT_BYTES);
    check(pelko_product_write_snapshot(enabled ? 1 : 0, enabled ? installation.data() : nullptr,
                                       enabled ? consentDay : 0, out.data(),
                                       static_cast<ptrdiff_t>(out.size())));
    return out;
}

CoreProductAnalytics::Status CoreProductAnalytics::status() {
    pelko_product_status native{};
    {
        std::lock_guard guard(lock_);
        check(pelko_product_read_status(memory_, &native));
    }
    return {native.enabled == 1, native.queued, native.dropped, native.consent_day};
}

void CoreProductAnalytics::record(const Event& event) {
    const pelko_product_event native{analytics_contract::raw(event.kind),
                                     analytics_contract::raw(event.outcome),
                                     analytics_contract::raw(event.connection),
                                     analytics_contract::raw(event.provider),
                                     event.hostBuild,
                                     event.durationMilliseconds,
                                     event.value};
    std::lock_guard guard(lock_);
    // The reporter's recordLocked catches this throw and counts the event as dropped.
    check(pelko_product_record(memory_, &native));
}

void CoreProductAnalytics::clear() {
    std::lock_guard guard(lock_);
    check(pelko_product_clear(memory_));
}

std::optional<Bytes> CoreProductAnalytics::installation() {
    Bytes out(16);
    std::lock_guard guard(lock_);
    // Any refusal gives nothing, not just a queue that is off.
    if (pelko_product_installation(memory_, out.data()) != PELKO_OK)
        return std::nullopt;
    return out;
}

void CoreProductAnalytics::countDropped(std::uint32_t count) noexcept {
    std::lock_guard guard(lock_);
    pelko_product_count_dropped(memory_, count);
}

Bytes CoreProductAnalytics::takeBatch(analytics_contract::Platform platform,
                                      analytics_contract::Environment environment,
                                      std::uint32_t build) {
    Bytes out(PELKO_PRODUCT_MAX_BATCH_BYTES);
    ptrdiff_t written = 0;
    {
        std::lock_guard guard(lock_);
        check(pelko_product_take_batch(memory_, analytics_contract::raw(platform),
                                       analytics_contract::raw(environment), build, out.data(),
                                       static_cast<ptrdiff_t>(out.size()), &written));
    }
    // The buffer has the largest batch size and is cut to what was written; an empty result ends
    // the reporter's export loop.
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string CoreProductAnalytics::contract() {
    ptrdiff_t length = 0;
    // The first call passes no buffer and asks for the length, so "too small" is the expected
    // answer and even PELKO_OK counts as a refusal.
    if (pelko_product_contract(nullptr, 0, &length) != PELKO_OUTPUT_TOO_SMALL || length < 1 ||
        static_cast<std::size_t>(length) > kContractLimit) {
        throw CoreAnalyticsError();
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    ptrdiff_t written = 0;
    check(pelko_product_contract(reinterpret_cast<std::uint8_t*>(text.data()), length, &written));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

} // namespace pelko
