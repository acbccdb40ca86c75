// The fleet work schedule: which session's history pages to fetch next, one reservation per host
// at a time, hosts taken in turn, all in one caller-owned block.
#include "common.h"

#include <limits>
#include <pelko/fleet.h>
#include <type_traits>

namespace {

using namespace pelko::native;

constexpr std::uint64_t kMagic = magic_of("plkfleet");
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kWorks = PELKO_FLEET_WORKS;
constexpr std::uint32_t kHosts = PELKO_FLEET_HOSTS;

struct Work {
    std::uint64_t after;
    std::uint64_t through;
    std::uint64_t serial; // 0 while not reserved
    std::uint64_t queued_at;
    pelko_target target;
    std::uint16_t slot;
    std::uint8_t queued_present;
    std::uint8_t in_use;
    std::uint8_t served;
    std::uint8_t reserved[11];
};
static_assert(sizeof(Work) == 96);

struct Host {
    std::uint8_t id[16];
    std::uint32_t next; // where the search within this host resumes
    std::uint8_t in_use;
    std::uint8_t busy;
    std::uint8_t paused;
    std::uint8_t unused;
    std::uint16_t held; // the reserved work while busy, so a finish finds it without a scan
    std::uint8_t reserved[6];
};
static_assert(sizeof(Host) == 32);

struct FleetBlock {
    BlockHeader header;
    std::uint64_t lifetime; // every ticket carries it
    std::uint64_t issued;
    std::uint64_t turn;
    std::uint64_t clock;
    std::uint64_t clock_present;
    std::uint64_t max_residence;
    std::uint64_t missing_residence;
    Work work[kWorks];
    Host hosts[kHosts];
    std::uint32_t outstanding;
    std::uint32_t queued;
    std::uint32_t limit;
    std::uint32_t peak_queued;
};
static_assert(sizeof(FleetBlock) == PELKO_FLEET_SIZE);
static_assert(offsetof(FleetBlock, lifetime) == 16);
static_assert(sizeof(pelko_fleet_work) == 80);
static_assert(sizeof(pelko_fleet_host_stats) == 32);
static_assert(sizeof(pelko_fleet_stats) == 4136);

constexpr std::uint32_t kFullLimit = 4;

// Every schedule entry refuses a block that is not a live fleet block at its own address.
template <typename Block> auto* fleetOf(Block* block) {
    using Fleet = std::conditional_t<std::is_const_v<Block>, const FleetBlock, FleetBlock>;
    if (block == nullptr || reinterpret_cast<std::uintptr_t>(block) % kStateAlign != 0 ||
        block_check(block, kMagic) != PELKO_OK) {
        return static_cast<Fleet*>(nullptr);
    }
    return static_cast<Fleet*>(block);
}

bool clearOf(const void* block, const void* memory, std::size_t length) {
    return memory != nullptr && !overlaps(block, PELKO_FLEET_SIZE, memory, length);
}

void removeWork(FleetBlock& fleet, std::uint32_t index) {
    Work& work = fleet.work[index];
    const std::uint16_t slot = work.slot;
    work = {};
    --fleet.queued;
    for (const Work& other : fleet.work) {
        if (other.in_use != 0 && other.slot == slot)
            return;
    }
    fleet.hosts[slot] = {};
}

// The slot of a host, set up when it has none; kHosts when every slot is taken.
std::uint32_t slotFor(FleetBlock& fleet, const std::uint8_t* host) {
    std::uint32_t free = kHosts;
    for (std::uint32_t s = 0; s < kHosts; ++s) {
        const Host& slot = fleet.hosts[s];
        if (slot.in_use != 0 && std::memcmp(slot.id, host, 16) == 0)
            return s;
        if (slot.in_use == 0 && free == kHosts)
            free = s;
    }
    if (free != kHosts) {
        fleet.hosts[free] = {};
        std::memcpy(fleet.hosts[free].id, host, 16);
        fleet.hosts[free].in_use = 1;
    }
    return free;
}

// The first free work of slot `s` from `from` on, round to the table's start; kWorks when the
// slot has none. The slot decides most entries, so it is read first.
std::uint32_t nextFree(const FleetBlock& fleet, std::uint32_t s, std::uint32_t from) {
    const auto isFree = [&fleet, s](std::uint32_t e) {
        const Work& work = fleet.work[e];
        return work.slot == s && work.in_use != 0 && work.serial == 0;
    };
    for (std::uint32_t e = from; e < kWorks; ++e) {
        if (isFree(e))
            return e;
    }
    for (std::uint32_t e = 0; e < from; ++e) {
        if (isFree(e))
            return e;
    }
    return kWorks;
}

} // namespace

extern "C" size_t pelko_fleet_size(void) {
    return PELKO_FLEET_SIZE;
}

extern "C" pelko_status pelko_fleet_init(void* block, size_t size, uint64_t lifetime) {
    if (!block_init_ok(block, size, PELKO_FLEET_SIZE) || lifetime == 0)
        return PELKO_BAD_ARGUMENT;
    auto* fleet = static_cast<FleetBlock*>(block);
    fleet->header.magic = 0; // a failed or repeated init never leaves a valid magic behind
    std::memset(reinterpret_cast<std::uint8_t*>(fleet) + sizeof(BlockHeader), 0,
                PELKO_FLEET_SIZE - sizeof(BlockHeader));
    fleet->lifetime = lifetime;
    fleet->limit = kFullLimit;
    block_seal(block, kMagic);
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_lifetime(const void* block, uint64_t* lifetime) {
    if (lifetime == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (auto status = block_check(block, kMagic); status != PELKO_OK)
        return status;
    if (overlaps(block, PELKO_FLEET_SIZE, lifetime, sizeof *lifetime))
        return PELKO_BAD_ARGUMENT;
    *lifetime = static_cast<const FleetBlock*>(block)->lifetime;
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_set_clock(void* block, uint64_t now) {
    auto* fleet = fleetOf(block);
    if (fleet == nullptr)
        return PELKO_BAD_ARGUMENT;
    fleet->clock = now;
    fleet->clock_present = now != 0 ? 1 : 0;
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_set_limit(void* block, uint32_t enabled, uint32_t glance) {
    auto* fleet = fleetOf(block);
    if (fleet == nullptr || enabled > 1 || glance > 1)
        return PELKO_BAD_ARGUMENT;
    fleet->limit = enabled == 0 ? 0 : glance == 1 ? 1 : kFullLimit;
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_profile_code(uint32_t profile, uint32_t* code) {
    if (code == nullptr || profile > 1)
        return PELKO_BAD_ARGUMENT;
    *code = profile == 0 ? 1 : 0;
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_offer(void* block, const pelko_target* target, uint64_t after,
                                          uint64_t through) {
    auto* fleet = fleetOf(block);
    if (fleet == nullptr || !clearOf(block, target, sizeof *target) || through < after)
        return PELKO_BAD_ARGUMENT;
    std::uint32_t free = kWorks;
    for (std::uint32_t i = 0; i < kWorks; ++i) {
        Work& work = fleet->work[i];
        if (work.in_use == 0) {
            if (free == kWorks)
                free = i;
            continue;
        }
        if (std::memcmp(&work.target, target, sizeof *target) != 0)
            continue;
        if (through > work.through)
            work.through = through;
        if (work.serial == 0) {
            if (after > work.after)
                work.after = after;
            if (work.through <= work.after)
                removeWork(*fleet, i);
        }
        return PELKO_OK;
    }
    if (after == through)
        return PELKO_OK;
    if (free == kWorks)
        return PELKO_OVER_LIMIT;
    const std::uint32_t slot = slotFor(*fleet, target->host);
    if (slot == kHosts)
        return PELKO_OVER_LIMIT;
    Work& work = fleet->work[free];
    work = {};
    work.after = after;
    work.through = through;
    work.target = *target;
    work.slot = static_cast<std::uint16_t>(slot);
    work.queued_at = fleet->clock;
    work.queued_present = static_cast<std::uint8_t>(fleet->clock_present);
    work.in_use = 1;
    ++fleet->queued;
    if (fleet->queued > fleet->peak_queued)
        fleet->peak_queued = fleet->queued;
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_reserve(void* block, pelko_fleet_work* work, uint32_t* found) {
    auto* fleet = fleetOf(block);
    if (fleet == nullptr || !clearOf(block, work, sizeof *work) ||
        !clearOf(block, found, sizeof *found) || overlaps(work, sizeof *work, found, sizeof *found))
        return PELKO_BAD_ARGUMENT;
    if (fleet->outstanding >= fleet->limit) {
        *work = {};
        *found = 0;
        return PELKO_OK;
    }
    if (fleet->issued == kMax)
        return PELKO_REFUSED_STATE;
    for (std::uint32_t i = 0; i < kHosts; ++i) {
        const auto s = static_cast<std::uint32_t>((fleet->turn + i) % kHosts);
        Host& host = fleet->hosts[s];
        if (host.in_use == 0 || host.busy != 0 || host.paused != 0)
            continue;
        const std::uint32_t e = nextFree(*fleet, s, host.next % kWorks);
        if (e != kWorks) {
            Work& chosen = fleet->work[e];
            chosen.serial = ++fleet->issued;
            ++fleet->outstanding;
            if (chosen.queued_present != 0 && fleet->clock_present != 0 &&
                fleet->clock >= chosen.queued_at) {
                const std::uint64_t waited = fleet->clock - chosen.queued_at;
                if (waited > fleet->max_residence)
                    fleet->max_residence = waited;
            } else if (fleet->missing_residence != kMax) {
                ++fleet->missing_residence;
            }
            chosen.served = 1;
            host.busy = 1;
            host.held = static_cast<std::uint16_t>(e);
            host.next = (e + 1) % kWorks;
            fleet->turn = (s + 1) % kHosts;
            *work = {};
            work->ticket = {fleet->lifetime, chosen.serial};
            work->target = chosen.target;
            work->after = chosen.after;
            work->through = chosen.through;
            *found = 1;
            return PELKO_OK;
        }
    }
    *work = {};
    *found = 0;
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_finish(void* block, uint64_t lifetime, uint64_t serial,
                                           uint64_t cursor, uint32_t kind) {
    auto* fleet = fleetOf(block);
    if (fleet == nullptr || kind > 2)
        return PELKO_BAD_ARGUMENT;
    if (lifetime != fleet->lifetime || serial == 0)
        return PELKO_STALE;
    // Newest reservations first: slots are served in turn, so they sit just behind the turn.
    std::uint32_t index = kWorks;
    for (std::uint32_t i = 1; i <= kHosts; ++i) {
        const Host& slot = fleet->hosts[(fleet->turn + kHosts - i) % kHosts];
        if (slot.busy != 0 && fleet->work[slot.held].serial == serial) {
            index = slot.held;
            break;
        }
    }
    if (index == kWorks)
        return PELKO_STALE;
    Work& work = fleet->work[index];
    Host& host = fleet->hosts[work.slot];
    if (kind == 1 && cursor <= work.after)
        return PELKO_BAD_ARGUMENT;
    --fleet->outstanding;
    host.busy = 0;
    if (kind == 2) {
        removeWork(*fleet, index);
        return PELKO_OK;
    }
    work.serial = 0;
    work.queued_at = fleet->clock;
    work.queued_present = static_cast<std::uint8_t>(fleet->clock_present);
    if (kind == 0) {
        host.paused = 1;
        return PELKO_OK;
    }
    work.after = cursor;
    if (cursor >= work.through)
        removeWork(*fleet, index);
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_resume_host(void* block, const uint8_t* host) {
    auto* fleet = fleetOf(block);
    if (fleet == nullptr || !clearOf(block, host, 16))
        return PELKO_BAD_ARGUMENT;
    for (Host& slot : fleet->hosts) {
        if (slot.in_use != 0 && std::memcmp(slot.id, host, 16) == 0)
            slot.paused = 0;
    }
    return PELKO_OK;
}

extern "C" pelko_status pelko_fleet_read_stats(const void* block, pelko_fleet_stats* stats) {
    const auto* fleet = fleetOf(block);
    if (fleet == nullptr || !clearOf(block, stats, sizeof *stats))
        return PELKO_BAD_ARGUMENT;
    pelko_fleet_stats copy{};
    copy.pending = fleet->queued;
    copy.active = fleet->outstanding;
    copy.high_water = fleet->peak_queued;
    copy.max_residence = fleet->max_residence;
    copy.missing_residence = fleet->missing_residence;
    copy.issued = fleet->issued;
    for (std::uint32_t s = 0; s < kHosts; ++s) {
        if (fleet->hosts[s].in_use != 0) {
            ++copy.hosts;
            copy.host[s].paused = fleet->hosts[s].paused != 0 ? 1 : 0;
        }
    }
    for (const Work& work : fleet->work) {
        if (work.in_use == 0)
            continue;
        auto& entry = copy.host[work.slot];
        ++entry.pending;
        if (work.served == 0)
            ++entry.never_served;
        if (work.serial != 0) {
            ++entry.active;
            continue;
        }
        if (fleet->hosts[work.slot].paused == 0 && fleet->limit != 0)
            ++entry.eligible;
        if (work.queued_present != 0 && fleet->clock_present != 0 &&
            fleet->clock >= work.queued_at) {
            const std::uint64_t waited = fleet->clock - work.queued_at;
            if (waited > entry.oldest_queued)
                entry.oldest_queued = waited;
        } else {
            ++entry.age_unavailable;
        }
    }
    *stats = copy;
    return PELKO_OK;
}
