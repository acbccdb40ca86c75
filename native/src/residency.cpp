// The residency planner: a fixed table of 16 resident conversations and 32 leases on them, each
// request worked out on copies on the stack and written back only when it succeeds.

#include "common.h"

#include <cstddef>
#include <cstring>
#include <pelko/residency.h>

// The structs are copied, cleared and compared as raw bytes, so their layout is pinned here. The
// state adds up without gaps: 32 bytes of header, 16 entries of 72 bytes reach offset 1184, and 32
// leases of 16 bytes reach 1696.
static_assert(sizeof(pelko_residency_entry) == 72);
static_assert(offsetof(pelko_residency_entry, id) == 48);
static_assert(offsetof(pelko_residency_entry, bytes) == 56);
static_assert(offsetof(pelko_residency_entry, touched) == 64);
static_assert(sizeof(pelko_residency_lease) == 16);
static_assert(offsetof(pelko_residency_lease, entry) == 8);
static_assert(sizeof(pelko_residency_state) == 1696);
static_assert(offsetof(pelko_residency_state, serial) == 8);
static_assert(offsetof(pelko_residency_state, max_bytes) == 16);
static_assert(offsetof(pelko_residency_state, max_warm) == 24);
static_assert(offsetof(pelko_residency_state, reserved) == 28);
static_assert(offsetof(pelko_residency_state, entries) == 32);
static_assert(offsetof(pelko_residency_state, leases) == 1184);
static_assert(sizeof(pelko_residency_request) == 88);
static_assert(offsetof(pelko_residency_request, target) == 4);
static_assert(offsetof(pelko_residency_request, lifetime) == 56);
static_assert(offsetof(pelko_residency_request, entry) == 64);
static_assert(offsetof(pelko_residency_request, lease) == 72);
static_assert(offsetof(pelko_residency_request, bytes) == 80);
static_assert(sizeof(pelko_residency_result) == 184);
static_assert(offsetof(pelko_residency_result, reused) == 4);
static_assert(offsetof(pelko_residency_result, lifetime) == 8);
static_assert(offsetof(pelko_residency_result, entry) == 16);
static_assert(offsetof(pelko_residency_result, lease) == 24);
static_assert(offsetof(pelko_residency_result, evicted) == 32);
static_assert(offsetof(pelko_residency_result, evicted_count) == 160);
static_assert(offsetof(pelko_residency_result, active_count) == 164);
static_assert(offsetof(pelko_residency_result, warm_count) == 168);
static_assert(offsetof(pelko_residency_result, lease_count) == 172);
static_assert(offsetof(pelko_residency_result, owned_bytes) == 176);

namespace {

using pelko::native::overlaps;

constexpr std::size_t kEntries = PELKO_RESIDENCY_ENTRIES;
constexpr std::size_t kLeases = PELKO_RESIDENCY_LEASES;
// One past the last slot, so it means "no slot" as a result, and as the spared slot of a victim
// search it spares nothing.
constexpr std::size_t kNone = kEntries;
// Ids and stamps come from one rising counter. It must not wrap, because an id of 0 marks an empty
// slot and a repeated id could match an old lease.
constexpr std::uint64_t kMaxSerial = ~std::uint64_t{0};

struct Profile {
    std::uint64_t max_bytes;
    std::uint32_t max_warm;
};

// Indexed by the profile number that init has checked, so the order of the rows matters. The
// budgets are 160, 80 and 40 MiB; a warm limit of 0 means an entry goes as soon as its last lease
// is released.
constexpr Profile kProfiles[] = {
    {167772160u, 3u}, // desktop
    {83886080u, 1u},  // phone
    {41943040u, 0u},  // watch
};

bool zero16(const std::uint8_t (&bytes)[16]) {
    for (std::uint8_t b : bytes) {
        if (b != 0)
            return false;
    }
    return true;
}

bool target_valid(const pelko_target& target) {
    return !zero16(target.host) && !zero16(target.session) && !zero16(target.incarnation);
}

// Three 16-byte arrays fill the 48 bytes of a target, so there is no padding to upset a byte
// comparison.
bool same_target(const pelko_target& a, const pelko_target& b) {
    return std::memcmp(&a, &b, sizeof(pelko_target)) == 0;
}

std::size_t entry_slot(const pelko_residency_state& s, std::uint64_t id) {
    for (std::size_t i = 0; i < kEntries; ++i) {
        if (s.entries[i].id != 0 && s.entries[i].id == id)
            return i;
    }
    return kNone;
}

// The state comes from the caller, so every rule the operations lean on is checked before any of
// them runs: nonzero limits, no id or stamp above the serial, unique ids and targets, a total
// within budget, and leases that name a held entry.
bool state_ok(const pelko_residency_state& s) {
    if (s.lifetime == 0 || s.max_bytes == 0 || s.max_warm > PELKO_RESIDENCY_MAX_WARM ||
        s.reserved != 0)
        return false;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto& e = s.entries[i];
        if (e.id == 0)
            continue;
        if (!target_valid(e.target) || e.id > s.serial || e.touched > s.serial || e.bytes == 0)
            return false;
        // Compared by subtraction so the sum cannot overflow. With a budget of 100 and 70 counted,
        // an entry of 40 fails because only 30 is left; total therefore stays at or below
        // max_bytes.
        if (e.bytes > s.max_bytes - total)
            return false;
        total += e.bytes;
        for (std::size_t j = 0; j < i; ++j) {
            const auto& earlier = s.entries[j];
            if (earlier.id != 0 && (earlier.id == e.id || same_target(earlier.target, e.target)))
                return false;
        }
    }
    for (std::size_t i = 0; i < kLeases; ++i) {
        const auto& l = s.leases[i];
        if (l.id == 0)
            continue;
        // Because of this check, release and resize can use the slot of a matched lease's entry
        // without testing for kNone.
        if (l.id > s.serial || l.entry == 0 || entry_slot(s, l.entry) == kNone)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (s.leases[j].id == l.id)
                return false;
        }
    }
    return true;
}

bool leased(const pelko_residency_state& s, std::uint64_t entry) {
    for (const auto& l : s.leases) {
        if (l.id != 0 && l.entry == entry)
            return true;
    }
    return false;
}

std::uint64_t owned(const pelko_residency_state& s) {
    std::uint64_t total = 0;
    for (const auto& e : s.entries)
        total += e.id != 0 ? e.bytes : 0;
    return total;
}

// An entry is warm when it is held but no lease names it; only warm entries count against
// max_warm.
std::uint32_t warm_count(const pelko_residency_state& s) {
    std::uint32_t warm = 0;
    for (const auto& e : s.entries)
        warm += e.id != 0 && !leased(s, e.id) ? 1 : 0;
    return warm;
}

// The state being changed and what the change has evicted so far.
struct Work {
    pelko_residency_state state;
    std::uint64_t evicted[kEntries];
    std::uint32_t evicted_count;
};

// Clears an entry together with the leases on it, so a holder that releases later finds no match
// and gets a stale outcome. The id is copied first because clearing the slot wipes it and the
// leases are matched by it.
void evict(Work& w, std::size_t slot) {
    const std::uint64_t id = w.state.entries[slot].id;
    if (w.evicted_count < kEntries)
        w.evicted[w.evicted_count++] = id;
    std::memset(&w.state.entries[slot], 0, sizeof(pelko_residency_entry));
    for (auto& l : w.state.leases) {
        if (l.id != 0 && l.entry == id)
            std::memset(&l, 0, sizeof(l));
    }
}

// The least recently used entry without a lease, the lower slot on a tie; `spared` never.
std::size_t victim(const pelko_residency_state& s, std::size_t spared) {
    std::size_t found = kNone;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto& e = s.entries[i];
        if (e.id == 0 || i == spared || leased(s, e.id))
            continue;
        if (found == kNone || e.touched < s.entries[found].touched)
            found = i;
    }
    return found;
}

// Evicts warm entries, oldest first, until the bytes fit. With a budget of 100, 90 owned and 30
// wanted, evicting an entry of 25 leaves 35 free and the loop ends. The subtraction cannot wrap,
// as owned never exceeds the budget. On failure some entries may already be gone from the working
// copy, which the caller must then abandon.
bool make_room(Work& w, std::uint64_t bytes, std::size_t spared) {
    while (w.state.max_bytes - owned(w.state) < bytes) {
        const std::size_t v = victim(w.state, spared);
        if (v == kNone)
            return false;
        evict(w, v);
    }
    return true;
}

std::size_t free_lease(const pelko_residency_state& s) {
    for (std::size_t i = 0; i < kLeases; ++i) {
        if (s.leases[i].id == 0)
            return i;
    }
    return kLeases;
}

// The lifetime, lease id and entry id must all match, so a lease granted under another lifetime is
// not honoured even if its numbers recur.
std::size_t lease_slot(const pelko_residency_state& s, const pelko_residency_request& r) {
    if (r.lifetime != s.lifetime || r.lease == 0 || r.entry == 0)
        return kLeases;
    for (std::size_t i = 0; i < kLeases; ++i) {
        if (s.leases[i].id == r.lease && s.leases[i].entry == r.entry)
            return i;
    }
    return kLeases;
}

// What an operation did: a status other than PELKO_OK ends the step; otherwise the outcome.
struct Step {
    pelko_status status;
    std::uint32_t outcome;
};

// A refusal or a stale lease is a normal answer with an OK status; only bad arguments and an
// exhausted serial end the step with an error.
constexpr Step kApplied{PELKO_OK, PELKO_RESIDENCY_APPLIED};
constexpr Step kRefused{PELKO_OK, PELKO_RESIDENCY_REFUSED};
constexpr Step kStale{PELKO_OK, PELKO_RESIDENCY_STALE};

Step acquire(Work& w, const pelko_residency_request& r, pelko_residency_result& out) {
    auto& s = w.state;
    if (!target_valid(r.target) || r.bytes == 0)
        return {PELKO_BAD_ARGUMENT, 0};
    // Tested before any eviction, since a request above the whole budget could not fit even in an
    // empty table.
    if (r.bytes > s.max_bytes)
        return kRefused;
    const std::size_t lease = free_lease(s);
    if (lease == kLeases)
        return kRefused;
    std::size_t slot = kNone;
    for (std::size_t i = 0; i < kEntries; ++i) {
        if (s.entries[i].id != 0 && same_target(s.entries[i].target, r.target))
            slot = i;
    }
    if (slot != kNone) {
        auto& e = s.entries[slot];
        // A reused entry needs room only for its growth. It may itself be warm, so its slot is
        // spared; otherwise making room could evict the very entry being reused. A smaller request
        // leaves the recorded size alone.
        if (r.bytes > e.bytes && !make_room(w, r.bytes - e.bytes, slot))
            return kRefused;
        if (r.bytes > e.bytes)
            e.bytes = r.bytes;
        if (s.serial == kMaxSerial)
            return {PELKO_REFUSED_STATE, 0};
        out.reused = 1;
    } else {
        if (!make_room(w, r.bytes, kNone))
            return kRefused;
        for (std::size_t i = 0; i < kEntries && slot == kNone; ++i) {
            if (s.entries[i].id == 0)
                slot = i;
        }
        // The bytes may fit while all 16 slots are taken, so one warm entry gives up its slot. If
        // every entry is leased, the request is refused.
        if (slot == kNone) {
            slot = victim(s, kNone);
            if (slot == kNone)
                return kRefused;
            evict(w, slot);
        }
        // A new entry uses two serials, one for its id and one for its stamp. From serial 7 the id
        // is 8, and the stamp and lease id are both 9. Starting at the maximum less one, the
        // second step would wrap to 0.
        if (s.serial >= kMaxSerial - 1)
            return {PELKO_REFUSED_STATE, 0};
        auto& e = s.entries[slot];
        e.target = r.target;
        e.bytes = r.bytes;
        e.id = ++s.serial;
    }
    auto& e = s.entries[slot];
    e.touched = ++s.serial;
    s.leases[lease] = {s.serial, e.id};
    out.lifetime = s.lifetime;
    out.entry = e.id;
    out.lease = s.serial;
    return kApplied;
}

Step release(Work& w, const pelko_residency_request& r, pelko_residency_result& out) {
    auto& s = w.state;
    const std::size_t lease = lease_slot(s, r);
    if (lease == kLeases)
        return kStale;
    if (s.serial == kMaxSerial)
        return {PELKO_REFUSED_STATE, 0};
    std::memset(&s.leases[lease], 0, sizeof(pelko_residency_lease));
    // The stamp takes a serial of its own, so no later id or stamp ever equals it.
    s.entries[entry_slot(s, r.entry)].touched = ++s.serial;
    // The entry just released carries the newest stamp, so older warm entries go first. With a
    // limit of 1, a warm entry stamped 5 is evicted and the one stamped 9 stays. A count above the
    // limit means a warm entry exists, so victim finds a slot.
    while (warm_count(s) > s.max_warm)
        evict(w, victim(s, kNone));
    out.lifetime = r.lifetime;
    out.entry = r.entry;
    out.lease = r.lease;
    return kApplied;
}

Step resize(Work& w, const pelko_residency_request& r, pelko_residency_result& out) {
    auto& s = w.state;
    const std::size_t lease = lease_slot(s, r);
    if (lease == kLeases)
        return kStale;
    if (r.bytes == 0)
        return {PELKO_BAD_ARGUMENT, 0};
    const std::size_t slot = entry_slot(s, r.entry);
    auto& e = s.entries[slot];
    // Shrinking is refused while another lease shares the entry, since that holder may still count
    // on the larger size. Growth needs no such test.
    if (r.bytes < e.bytes) {
        for (std::size_t i = 0; i < kLeases; ++i) {
            if (i != lease && s.leases[i].id != 0 && s.leases[i].entry == e.id)
                return kRefused;
        }
    }
    if (r.bytes > s.max_bytes)
        return kRefused;
    if (r.bytes > e.bytes && !make_room(w, r.bytes - e.bytes, slot))
        return kRefused;
    e.bytes = r.bytes;
    out.lifetime = r.lifetime;
    out.entry = r.entry;
    out.lease = r.lease;
    return kApplied;
}

// Unlike the other operations, this evicts leased entries too. Matching nothing still counts as
// applied.
Step invalidate(Work& w, const pelko_residency_request& r) {
    auto& s = w.state;
    if (r.operation == PELKO_RESIDENCY_INVALIDATE_TARGET && !target_valid(r.target))
        return {PELKO_BAD_ARGUMENT, 0};
    if (r.operation == PELKO_RESIDENCY_INVALIDATE_HOST && zero16(r.target.host))
        return {PELKO_BAD_ARGUMENT, 0};
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto& e = s.entries[i];
        if (e.id == 0)
            continue;
        bool hit = r.operation == PELKO_RESIDENCY_INVALIDATE_ALL;
        if (r.operation == PELKO_RESIDENCY_INVALIDATE_TARGET)
            hit = same_target(e.target, r.target);
        if (r.operation == PELKO_RESIDENCY_INVALIDATE_HOST)
            hit = std::memcmp(e.target.host, r.target.host, 16) == 0;
        if (hit)
            evict(w, i);
    }
    return kApplied;
}

Step apply(Work& w, const pelko_residency_request& r, pelko_residency_result& out) {
    switch (r.operation) {
    case PELKO_RESIDENCY_ACQUIRE:
        return acquire(w, r, out);
    case PELKO_RESIDENCY_RELEASE:
        return release(w, r, out);
    case PELKO_RESIDENCY_RESIZE:
        return resize(w, r, out);
    case PELKO_RESIDENCY_PRESSURE:
        // Drops every warm entry, oldest first, and leaves leased ones in place.
        for (std::size_t v = victim(w.state, kNone); v != kNone; v = victim(w.state, kNone))
            evict(w, v);
        return kApplied;
    default:
        return invalidate(w, r);
    }
}

} // namespace

// The serial starts at 0, so the first acquire yields entry id 1 and lease id 2. A lifetime of 0
// is rejected because state_ok would refuse that state at every step.
extern "C" pelko_status pelko_residency_init(pelko_residency_state* state, uint32_t profile,
                                             uint64_t lifetime) {
    if (state == nullptr || profile > PELKO_RESIDENCY_WATCH || lifetime == 0)
        return PELKO_BAD_ARGUMENT;
    std::memset(state, 0, sizeof(*state));
    state->lifetime = lifetime;
    state->max_bytes = kProfiles[profile].max_bytes;
    state->max_warm = kProfiles[profile].max_warm;
    return PELKO_OK;
}

// Copies state and request, validates them, runs the operation on a second copy, then writes state
// and result together at the end. Any error status returns before those writes, leaving both
// untouched.
extern "C" pelko_status pelko_residency_step(pelko_residency_state* state,
                                             const pelko_residency_request* request,
                                             pelko_residency_result* result) {
    if (state == nullptr || request == nullptr || result == nullptr ||
        overlaps(state, sizeof(*state), request, sizeof(*request)) ||
        overlaps(state, sizeof(*state), result, sizeof(*result)) ||
        overlaps(request, sizeof(*request), result, sizeof(*result)))
        return PELKO_BAD_ARGUMENT;
    pelko_residency_state before;
    std::memcpy(&before, state, sizeof(before));
    pelko_residency_request r;
    std::memcpy(&r, request, sizeof(r));
    if (!state_ok(before))
        return PELKO_REFUSED_STATE;
    if (r.operation > PELKO_RESIDENCY_INVALIDATE_ALL)
        return PELKO_BAD_ARGUMENT;

    Work w;
    std::memcpy(&w.state, &before, sizeof(before));
    std::memset(w.evicted, 0, sizeof(w.evicted));
    w.evicted_count = 0;
    pelko_residency_result out;
    std::memset(&out, 0, sizeof(out));
    const Step step = apply(w, r, out);
    if (step.status != PELKO_OK)
        return step.status;

    out.outcome = step.outcome;
    // Only an applied outcome adopts the working copy. A refused acquire may have evicted entries
    // there, so the counts below and the state written back come from the original.
    const pelko_residency_state& after = step.outcome == PELKO_RESIDENCY_APPLIED ? w.state : before;
    if (step.outcome == PELKO_RESIDENCY_APPLIED) {
        std::memcpy(out.evicted, w.evicted, sizeof(w.evicted));
        out.evicted_count = w.evicted_count;
    } else {
        // A refused attempt forgets what it would have done.
        out.reused = 0;
        out.lifetime = out.entry = out.lease = 0;
    }
    for (const auto& e : after.entries) {
        if (e.id == 0)
            continue;
        if (leased(after, e.id))
            ++out.active_count;
        else
            ++out.warm_count;
    }
    for (const auto& l : after.leases)
        out.lease_count += l.id != 0 ? 1 : 0;
    out.owned_bytes = owned(after);
    std::memcpy(state, &after, sizeof(after));
    std::memcpy(result, &out, sizeof(out));
    return PELKO_OK;
}
