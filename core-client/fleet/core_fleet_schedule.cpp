/*
 * Wraps the native fleet scheduler, whose state lives in a storage block owned by handle_, in C++
 * types and exceptions. Each operation enters the block through call(), and check() turns the
 * returned status into an error. Operations that deal with queue times set the block's clock in
 * the same visit, just before the actual call. A work handed out by next() carries a ticket that
 * complete() must give back.
 */
#include "core-client/fleet/core_fleet_schedule.h"

#include "core/diagnostics/core_runtime_timing.h"
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"
#include "core/json/json_decimal.h"

#include <sodium.h>
#include <string>
#include <utility>
#include <vector>

namespace pelko {

namespace {

using Member = std::pair<std::string, json::ExactValue>;

json::ExactValue number(std::uint64_t value) {
    return json::ExactValue::number(json::Decimal::fromUnsigned(value));
}

json::ExactValue hostObject(std::size_t slot, const pelko_fleet_host_stats& host) {
    // An entry without a known enqueue time makes the oldest wait unknown.
    const json::ExactValue oldest =
        host.age_unavailable != 0 ? json::ExactValue() : number(host.oldest_queued);
    // Slot is the position in the statistics table at this moment and does not identify a host
    // across observations.
    return json::ExactValue::object(std::vector<Member>{
        {"slot", number(slot)},
        {"pending", number(host.pending)},
        {"active", number(host.active)},
        {"paused", json::ExactValue::boolean(host.paused != 0)},
        {"neverServed", number(host.never_served)},
        {"eligible", number(host.eligible)},
        {"oldestQueuedNs", oldest},
        {"ageUnavailable", number(host.age_unavailable)},
    });
}

} // namespace

CoreFleetSchedule::CoreFleetSchedule()
    : handle_(std::make_shared<CoreStorage>(CoreStorage::Kind::fleet)) {
    // Drawn afresh for each schedule and never 0. Tickets carry a lifetime back to the native side
    // along with their serial.
    const std::uint64_t lifetime = drawLifetime();
    NoiseError::check(handle_->initialize([lifetime](void* block, std::size_t size) {
        return pelko_fleet_init(block, size, lifetime);
    }));
}

// Only passes the status through; the caller has to hand it to check(), or a failure goes
// unnoticed.
template <class Body> pelko_status CoreFleetSchedule::call(Body&& body) {
    return handle_->withBlock(
        [&](void* block, std::size_t) { return std::forward<Body>(body)(block); });
}

void CoreFleetSchedule::offer(const CoreSessionTarget& target, std::uint64_t after,
                              std::uint64_t through, bool timed) {
    const pelko_target native = target.native();
    // The clock is 0 both for an untimed call and when no time can be read.
    const std::uint64_t now = timed ? runtime_timing::now().value_or(0) : 0;
    check(call([&](void* block) {
        // If setting the clock fails, the offer is not attempted and that first status is the one
        // reported. The other timed operations follow the same pattern.
        pelko_status status = pelko_fleet_set_clock(block, now);
        return status != PELKO_OK ? status : pelko_fleet_offer(block, &native, after, through);
    }));
}

std::optional<CoreFleetSchedule::Work> CoreFleetSchedule::next(bool timed) {
    const std::uint64_t now = timed ? runtime_timing::now().value_or(0) : 0;
    pelko_fleet_work work{};
    std::uint32_t found = 0;
    check(call([&](void* block) {
        pelko_status status = pelko_fleet_set_clock(block, now);
        return status != PELKO_OK ? status : pelko_fleet_reserve(block, &work, &found);
    }));
    // Finding nothing to issue is a normal outcome, told apart from an error by the flag and not
    // by the status. This is what ends the receiver's pump loop.
    if (found == 0)
        return std::nullopt;
    return Work{CoreSessionTarget(work.target), work.after, work.through, work.ticket};
}

void CoreFleetSchedule::complete(const Work& work, std::optional<std::uint64_t> committed,
                                 bool retired, bool timed) {
    // Retirement wins over a cursor: a retired work is kind 2 even with a committed cursor, which
    // is still passed along. A cursor alone is kind 1, and neither is kind 0, a failed read.
    const std::uint32_t kind = retired ? 2 : committed ? 1 : 0;
    const std::uint64_t cursor = committed.value_or(0);
    const std::uint64_t now = timed ? runtime_timing::now().value_or(0) : 0;
    check(call([&](void* block) {
        pelko_status status = pelko_fleet_set_clock(block, now);
        return status != PELKO_OK ? status
                                  : pelko_fleet_finish(block, work.ticket.lifetime,
                                                       work.ticket.serial, cursor, kind);
    }));
}

void CoreFleetSchedule::resume(const CoreIdentity& host) {
    check(call([&](void* block) { return pelko_fleet_resume_host(block, host.bytes.data()); }));
}

// The receiver passes its combined limited() here, so the second flag also covers expensive paths.
void CoreFleetSchedule::path(bool available, bool constrained) {
    check(call([&](void* block) {
        return pelko_fleet_set_limit(block, available ? 1 : 0, constrained ? 1 : 0);
    }));
}

json::ExactValue CoreFleetSchedule::observation() {
    const std::uint64_t now = runtime_timing::now().value_or(0);
    auto stats = std::make_unique<pelko_fleet_stats>();
    check(call([&](void* block) {
        pelko_status status = pelko_fleet_set_clock(block, now);
        return status != PELKO_OK ? status : pelko_fleet_read_stats(block, stats.get());
    }));
    json::ExactValue::Array hosts;
    for (std::size_t slot = 0; slot < PELKO_FLEET_HOSTS; ++slot) {
        // Slots without pending entries are left out, so the array can be shorter than the table
        // and its index is not the slot number.
        if (stats->host[slot].pending != 0)
            hosts.push_back(hostObject(slot, stats->host[slot]));
    }
    // Nothing issued yet, or an issue whose wait was not measured: no longest residence.
    const json::ExactValue residence = stats->issued == 0 || stats->missing_residence != 0
                                           ? json::ExactValue()
                                           : number(stats->max_residence);
    return json::ExactValue::object(std::vector<Member>{
        {"ownedBytes", number(ownedBytes())},
        {"pending", number(stats->pending)},
        {"active", number(stats->active)},
        {"highWater", number(stats->high_water)},
        {"maxQueueResidenceNs", residence},
        {"issued", number(stats->issued)},
        {"missingResidence", number(stats->missing_residence)},
        {"hosts", json::ExactValue::array(std::move(hosts))},
        {"semantics", json::ExactValue::string("current_pending_host_slots_not_stable_identity; "
                                               "residence_includes_paused_time")},
    });
}

bool CoreFleetSchedule::backgroundHistory(Profile profile) {
    std::uint32_t code = 0;
    NoiseError::check(pelko_fleet_profile_code(static_cast<std::uint32_t>(profile), &code));
    return code == 1;
}

std::optional<CoreFleetSchedule::Profile> CoreFleetSchedule::profile(std::uint32_t raw) {
    // Checked before the cast, so only 0 and 1 become a Profile.
    if (raw > 1)
        return std::nullopt;
    return static_cast<Profile>(raw);
}

void CoreFleetSchedule::check(pelko_status status) {
    switch (status) {
    case PELKO_OK:
        return;
    case PELKO_OVER_LIMIT:
        // The receiver relies on this case: it answers a limit from an offer by waiting for a page
        // to finish, while other errors end the offer.
        throw CoreSyncError(CoreSyncError::Case::limit);
    case PELKO_STALE:
        throw CoreSyncError(CoreSyncError::Case::stalePlan);
    default:
        NoiseError::check(status);
    }
}

// Scales a random 64-bit word to the range from 0 to bound - 1 by taking the high half of a
// 128-bit product. The bound must not be 0, since it is used as a divisor.
std::uint64_t CoreFleetSchedule::drawBelow(std::uint64_t bound,
                                           const std::function<std::uint64_t()>& randomWord) {
    // Words whose product's low half falls below (2^64 - bound) mod bound are redrawn, so each
    // value below the bound is reached by equally many words.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const unsigned __int128 product =
            static_cast<unsigned __int128>(randomWord()) * static_cast<unsigned __int128>(bound);
        if (static_cast<std::uint64_t>(product) >= threshold)
            return static_cast<std::uint64_t>(product >> 64);
    }
}

std::uint64_t CoreFleetSchedule::drawLifetime() {
    auto word = [] {
        std::uint64_t value = 0;
        randombytes_buf(&value, sizeof value);
        return value;
    };
    // Gives 1 to UINT64_MAX, never 0. With this bound the threshold is 1, so only the word 0 is
    // redrawn; the word 5 gives a high half of 4 and thus the lifetime 5.
    return drawBelow(UINT64_MAX, word) + 1;
}

std::size_t CoreFleetSchedule::ownedBytes() const {
    return static_cast<std::size_t>(handle_->size());
}

} // namespace pelko
