// The path planner: a fixed state of at most eight direct candidates with their back-off, the
// relay's part in a plan and the hold on direct dialling after connections that kept dropping.
#include "common.h"

#include <cstddef>
#include <pelko/path.h>

namespace {

using namespace pelko::native;

// The asserts pin the size and field offsets of the structs that cross the C boundary. A reordered
// or widened field then stops the build instead of shifting what a caller reads.
static_assert(sizeof(pelko_path_candidate) == 32);
static_assert(offsetof(pelko_path_candidate, retry_at) == 8);
static_assert(offsetof(pelko_path_candidate, failures) == 16);
static_assert(offsetof(pelko_path_candidate, flags) == 20);
static_assert(offsetof(pelko_path_candidate, source) == 24);
static_assert(offsetof(pelko_path_candidate, interface_kind) == 28);
// Eight candidates of 32 bytes, four 64-bit fields and four 32-bit fields make 304 bytes, with no
// padding between them.
static_assert(sizeof(pelko_path_state) == 8 * 32 + 4 * 8 + 4 * 4);
static_assert(offsetof(pelko_path_state, now) == 256);
static_assert(offsetof(pelko_path_state, hold_until) == 264);
static_assert(offsetof(pelko_path_state, last_loss) == 272);
static_assert(offsetof(pelko_path_state, current_key) == 280);
static_assert(offsetof(pelko_path_state, count) == 288);
static_assert(offsetof(pelko_path_state, relay) == 292);
static_assert(offsetof(pelko_path_state, current) == 296);
static_assert(offsetof(pelko_path_state, losses) == 300);
static_assert(sizeof(pelko_path_seen) == 16);
static_assert(offsetof(pelko_path_seen, source) == 8);
static_assert(offsetof(pelko_path_seen, interface_kind) == 12);
static_assert(sizeof(pelko_path_decision) == 8 * 8 + 8 + 4 * 4);
static_assert(offsetof(pelko_path_decision, wake_at) == 64);
static_assert(offsetof(pelko_path_decision, count) == 72);
static_assert(offsetof(pelko_path_decision, relay) == 76);
static_assert(offsetof(pelko_path_decision, relay_delay) == 80);
static_assert(offsetof(pelko_path_decision, stagger) == 84);
static_assert(sizeof(pelko_path_attempt) == 40);
static_assert(offsetof(pelko_path_attempt, started) == 8);
static_assert(offsetof(pelko_path_attempt, now) == 16);
static_assert(offsetof(pelko_path_attempt, path) == 24);
static_assert(offsetof(pelko_path_attempt, outcome) == 28);
static_assert(offsetof(pelko_path_attempt, entropy) == 32);

// Times this close to 2^64 could overflow a back-off or a hold.
constexpr std::uint64_t kTimeBound = ~std::uint64_t{0} - 3'600'000 + 1;
// The planner makes no use of this value itself; it hands it to the caller through
// pelko_path_refresh_ms.
constexpr std::uint64_t kRefreshMs = 3'000;
constexpr std::uint32_t kRelayDelayMs = 150;
constexpr std::uint32_t kStaggerMs = 50;

// Path codes, shared by an attempt's `path` and the state's `current`. kNone is valid as a current
// path but is refused in a report.
constexpr std::uint32_t kDirect = 1;
constexpr std::uint32_t kRelay = 2;
constexpr std::uint32_t kNone = 0;

constexpr std::uint32_t kConnected = 0;
constexpr std::uint32_t kNoAnswer = 1;
constexpr std::uint32_t kWrongIdentity = 2;
constexpr std::uint32_t kLost = 3;

constexpr std::uint32_t kInvitation = 0;
constexpr std::uint32_t kLastSource = 2;
constexpr std::uint32_t kLastInterface = 4;

// A connection that lived less than the first value can count as a flap, and one that reached the
// second clears the count. A lifetime in between leaves the count as it is.
constexpr std::uint64_t kFlapLifetimeMs = 120'000;
constexpr std::uint64_t kSettledLifetimeMs = 600'000;
// The hold doubles from the second counted loss on: 15 s, 30 s, 60 s and so on. The seventh loss
// gives 480 s; the eighth would give 960 s and is cut to 600 s.
constexpr std::uint64_t kHoldBaseMs = 15'000;
constexpr std::uint64_t kHoldCapMs = 600'000;

// The state lives in the caller's memory, so each entry point that takes an existing one checks it
// before use. `count` must pass first, because the loop here indexes the candidates with it.
bool state_ok(const pelko_path_state& state) {
    if (state.count > PELKO_PATH_CAPACITY || state.relay > 1 || state.current > kRelay)
        return false;
    for (std::uint32_t i = 0; i < state.count; ++i) {
        if (state.candidates[i].key == 0 ||
            state.candidates[i].flags > (PELKO_PATH_FAILED_IDENTITY | PELKO_PATH_PROVEN))
            return false;
    }
    return true;
}

// Time may stand still between calls but not run backwards. The upper bound leaves room for the
// longest delay, 3,600,000 ms, so adding one to `now` cannot wrap.
bool time_ok(const pelko_path_state& state, std::uint64_t now) {
    return now < kTimeBound && now >= state.now;
}

// Sort key, lowest first: interface kind 4 gives 0 and kind 0 gives 8. An invitation adds 1, which
// puts it behind other sources of the same kind but still ahead of the next lower kind. The kind
// must be at most 4, or the unsigned subtraction wraps.
std::uint32_t rank(const pelko_path_candidate& candidate) {
    return 8 - 2 * candidate.interface_kind + (candidate.source == kInvitation ? 1 : 0);
}

// The result points into the given state, so it goes stale once that candidate slot is
// overwritten.
const pelko_path_candidate* find(const pelko_path_state& state, std::uint64_t key) {
    for (std::uint32_t i = 0; i < state.count; ++i) {
        if (state.candidates[i].key == key)
            return &state.candidates[i];
    }
    return nullptr;
}

// Wrapping to 0 would make a candidate that failed many times look like one that never failed.
std::uint32_t saturating_increment(std::uint32_t value) {
    return value == ~std::uint32_t{0} ? value : value + 1;
}

// A delay between half of min(base * 2^(failures - 1), cap) and all of it, drawn by `entropy`.
std::uint64_t back_off(std::uint64_t base, std::uint64_t cap, std::uint32_t failures,
                       std::uint32_t entropy) {
    // `failures` must be at least 1, as 0 would wrap and select the largest exponent. The limit of
    // 32 keeps the shift defined and the product within 64 bits for the bases used here.
    const std::uint32_t exponent = failures - 1 > 32 ? 32 : failures - 1;
    const std::uint64_t scaled = base << exponent;
    const std::uint64_t d = scaled < cap ? scaled : cap;
    const std::uint64_t h = d / 2;
    // For d = 2000, h is 1000 and the remainder runs from 0 to 1000, so the delay lies between
    // 1000 and 2000. Setting the low bit also keeps the divisor from being 0.
    return (d - h) + entropy % (h | 1);
}

} // namespace

// The zeroed state is a valid one: no candidates, no relay, no current path and no hold. Its clock
// is 0, so the first call may bring any time below the bound.
extern "C" pelko_status pelko_path_init(pelko_path_state* state) {
    if (state == nullptr)
        return PELKO_BAD_ARGUMENT;
    std::memset(state, 0, sizeof *state);
    return PELKO_OK;
}

// Hashes address and port into the key that names a candidate in the other calls. Results 0 and 1
// both become 1, because state_ok and pelko_path_observe refuse a key of 0.
extern "C" pelko_status pelko_path_key(const uint8_t* address, ptrdiff_t address_length,
                                       uint32_t port, uint64_t* out_key) {
    if (address == nullptr || out_key == nullptr || !range_ok(address, address_length) ||
        address_length < 1 || address_length > 253 || port == 0 || port > 65535 ||
        overlaps(address, usize(address_length), out_key, sizeof *out_key))
        return PELKO_BAD_ARGUMENT;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto mix = [&hash](std::uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (std::size_t i = 0; i < usize(address_length); ++i) {
        const std::uint8_t byte = address[i];
        // ASCII capitals are folded, so two spellings of a host name that differ in case share one
        // back-off. Nothing else is normalised: two notations of one numeric address get different
        // keys.
        mix(byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + ('a' - 'A')) : byte);
    }
    // The zero byte separates the address from the port, which follows high byte first: 8080 is
    // mixed as 31, then 144.
    mix(0);
    mix(static_cast<std::uint8_t>(port >> 8));
    mix(static_cast<std::uint8_t>(port));
    *out_key = hash <= 1 ? 1 : hash;
    return PELKO_OK;
}

// Replaces the candidate list with the sightings. A key already known keeps its back-off, failures
// and flags but takes the new source and interface; a key no longer seen is forgotten. The work is
// done on a copy, so a refused call leaves both the state and `out_new` untouched.
extern "C" pelko_status pelko_path_observe(pelko_path_state* state, const pelko_path_seen* seen,
                                           uint32_t seen_count, uint32_t relay, uint64_t now,
                                           uint32_t* out_new) {
    if (state == nullptr || out_new == nullptr || relay > 1 || seen_count > PELKO_PATH_CAPACITY ||
        (seen_count > 0 && seen == nullptr))
        return PELKO_BAD_ARGUMENT;
    if (overlaps(state, sizeof *state, out_new, sizeof *out_new) ||
        overlaps(seen, seen_count * sizeof *seen, out_new, sizeof *out_new))
        return PELKO_BAD_ARGUMENT;
    pelko_path_state next = *state;
    if (!state_ok(next) || !time_ok(next, now))
        return PELKO_BAD_ARGUMENT;
    next.now = now;
    std::uint32_t fresh = 0;
    for (std::uint32_t i = 0; i < seen_count; ++i) {
        const pelko_path_seen sighting = seen[i];
        if (sighting.key == 0 || sighting.source > kLastSource ||
            sighting.interface_kind > kLastInterface)
            return PELKO_BAD_ARGUMENT;
        // A repeated key would give one address two back-off records. With at most eight sightings
        // the pairwise comparison stays cheap.
        for (std::uint32_t j = 0; j < i; ++j) {
            if (seen[j].key == sighting.key)
                return PELKO_BAD_ARGUMENT;
        }
        pelko_path_candidate candidate{};
        candidate.key = sighting.key;
        candidate.source = sighting.source;
        candidate.interface_kind = sighting.interface_kind;
        // The lookup reads the caller's state, not `next`, whose slots this loop is already
        // overwriting.
        if (const auto* known = find(*state, sighting.key)) {
            candidate.retry_at = known->retry_at;
            candidate.failures = known->failures;
            candidate.flags = known->flags;
        } else {
            // One flag covers the whole call: it tells that at least one key was not in the list
            // before. Keys that vanished do not set it.
            fresh = 1;
        }
        // A stable insertion by rank: equal ranks keep the sighting order.
        std::uint32_t at = i;
        // With ranks 9, 4, 4 the first 4 moves ahead of the 9, and the second stops behind the
        // first because the comparison is strict. Slots below `i` hold sightings already checked,
        // so their ranks cannot wrap.
        while (at > 0 && rank(next.candidates[at - 1]) > rank(candidate)) {
            next.candidates[at] = next.candidates[at - 1];
            --at;
        }
        next.candidates[at] = candidate;
    }
    // Clears what the old, longer list left behind the new end.
    for (std::uint32_t i = seen_count; i < PELKO_PATH_CAPACITY; ++i)
        next.candidates[i] = pelko_path_candidate{};
    next.count = seen_count;
    next.relay = relay;
    // A direct path cannot stay current once its address has left the list, since later reports
    // for that key would no longer find a candidate.
    if (next.current == kDirect && find(next, next.current_key) == nullptr)
        next.current = kNone;
    *state = next;
    *out_new = fresh;
    return PELKO_OK;
}

// Picks the candidates that may be dialled now, in their stored rank order, and the time at which
// the next postponed one falls due. Apart from the clock the state does not change, so planning
// twice at the same time gives the same answer.
extern "C" pelko_status pelko_path_plan(pelko_path_state* state, uint64_t now, uint32_t direct_only,
                                        pelko_path_decision* out) {
    if (state == nullptr || out == nullptr || direct_only > 1 ||
        overlaps(state, sizeof *state, out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    pelko_path_state next = *state;
    if (!state_ok(next) || !time_ok(next, now))
        return PELKO_BAD_ARGUMENT;
    next.now = now;
    pelko_path_decision decision{};
    decision.stagger = kStaggerMs;
    bool fresh_planned = false;
    for (std::uint32_t i = 0; i < next.count; ++i) {
        const pelko_path_candidate& candidate = next.candidates[i];
        std::uint64_t due = 0;
        if (next.relay == 0) {
            // Without a relay an address that did not answer is tried again at once; only a
            // host that showed another key is made to wait.
            due = (candidate.flags & PELKO_PATH_FAILED_IDENTITY) != 0 ? candidate.retry_at : 0;
        } else {
            // With a relay to fall back on, a candidate waits for its own back-off and for the
            // common hold, whichever ends later. With retry_at 5000, hold_until 20000 and now
            // 10000 it is skipped and offers 20000 as the wake time.
            due = candidate.retry_at > next.hold_until ? candidate.retry_at : next.hold_until;
        }
        if (due > now) {
            // A wake time of 0 means that nothing is waiting. No real due time can be mistaken for
            // it, as `due` is greater than `now` here.
            if (decision.wake_at == 0 || due < decision.wake_at)
                decision.wake_at = due;
            continue;
        }
        decision.keys[decision.count++] = candidate.key;
        if (candidate.failures == 0)
            fresh_planned = true;
    }
    if (direct_only == 0) {
        decision.relay = next.relay;
        // The relay holds back 150 ms only when a direct candidate without recorded failures is in
        // the plan. If each planned candidate has failed before, or none is planned, the relay
        // starts without delay.
        if (next.relay == 1 && fresh_planned)
            decision.relay_delay = kRelayDelayMs;
    }
    *state = next;
    *out = decision;
    return PELKO_OK;
}

extern "C" pelko_status pelko_path_report(pelko_path_state* state,
                                          const pelko_path_attempt* attempt) {
    if (state == nullptr || attempt == nullptr)
        return PELKO_BAD_ARGUMENT;
    const pelko_path_attempt report = *attempt;
    pelko_path_state next = *state;
    // The start must not lie after the end, or the lifetime computed for a lost connection would
    // wrap to a huge value and count as settled.
    if (report.path == 0 || report.path > kRelay || report.outcome > kLost || !state_ok(next) ||
        !time_ok(next, report.now) || report.started > report.now)
        return PELKO_BAD_ARGUMENT;
    next.now = report.now;
    if (report.path == kRelay) {
        // A relay report without a relay is an error, while a direct report for an unknown key is
        // accepted below, because an observation may have dropped the candidate while the attempt
        // ran.
        if (next.relay == 0)
            return PELKO_BAD_ARGUMENT;
        if (report.outcome == kConnected)
            next.current = kRelay;
        else if (next.current == kRelay)
            next.current = kNone;
        *state = next;
        return PELKO_OK;
    }
    pelko_path_candidate* candidate = nullptr;
    for (std::uint32_t i = 0; i < next.count; ++i) {
        if (next.candidates[i].key == report.key)
            candidate = &next.candidates[i];
    }
    if (candidate == nullptr) {
        *state = next;
        return PELKO_OK;
    }
    // Both facts are read before the switch, which overwrites the flags and the current path they
    // come from.
    const bool was_identity = (candidate->flags & PELKO_PATH_FAILED_IDENTITY) != 0;
    const bool was_current = next.current == kDirect && next.current_key == report.key;
    switch (report.outcome) {
    case kConnected:
        // Success wipes the candidate's own record but leaves `losses` and `hold_until` alone. A
        // path that keeps connecting and dropping would otherwise never build up a hold.
        candidate->retry_at = 0;
        candidate->failures = 0;
        candidate->flags = PELKO_PATH_PROVEN;
        next.current = kDirect;
        next.current_key = report.key;
        break;
    case kNoAnswer:
        // The count restarts at 1 when the kind of failure changes, since the two kinds use
        // different back-off scales. The first missing answer waits 1 to 2 s, and the cap is 5
        // minutes. The proven flag survives.
        candidate->failures = was_identity ? 1 : saturating_increment(candidate->failures);
        candidate->flags &= ~PELKO_PATH_FAILED_IDENTITY;
        candidate->retry_at =
            report.now + back_off(2'000, 300'000, candidate->failures, report.entropy);
        if (was_current)
            next.current = kNone;
        break;
    case kWrongIdentity:
        // A host that showed another key waits 30 to 60 s at first and up to an hour later. The
        // assignment to the flags also takes away the proven mark.
        candidate->failures = was_identity ? saturating_increment(candidate->failures) : 1;
        candidate->flags = PELKO_PATH_FAILED_IDENTITY;
        candidate->retry_at =
            report.now + back_off(60'000, 3'600'000, candidate->failures, report.entropy);
        if (was_current)
            next.current = kNone;
        break;
    default: { // lost
        // A loss sets no retry time, so the address may be dialled again at once unless the hold
        // applies. The count of 1 keeps this candidate from delaying the relay in the next plan.
        if (candidate->failures == 0)
            candidate->failures = 1;
        if (was_current)
            next.current = kNone;
        const std::uint64_t lived = report.now - report.started;
        if (lived >= kSettledLifetimeMs) {
            // Connections that overlapped a counted loss are not counted again. If two start at 0
            // s and 10 s and both drop at 50 s, the first report counts; the second is ignored,
            // because its start lies before the last loss.
            next.losses = 0;
        } else if (lived < kFlapLifetimeMs &&
                   (next.losses == 0 || next.last_loss <= report.started)) {
            next.losses = saturating_increment(next.losses);
            next.last_loss = report.now;
            if (next.losses >= 2) {
                // Both the subtraction and the shift rely on `losses` being at least 2 here. The
                // limit of 32 keeps the shift in range after a long run of losses.
                const std::uint32_t exponent = next.losses - 2 > 32 ? 32 : next.losses - 2;
                const std::uint64_t hold = kHoldBaseMs << exponent;
                next.hold_until = report.now + (hold < kHoldCapMs ? hold : kHoldCapMs);
            }
        }
        break;
    }
    }
    *state = next;
    return PELKO_OK;
}

// Gives addresses that did not answer a new chance after the network changed: waits end now and
// the failure count drops to 1, so the next back-off is short again. Identity failures keep their
// wait, since a new network does not explain a wrong key. The hold also stays.
extern "C" pelko_status pelko_path_network_changed(pelko_path_state* state, uint64_t now) {
    if (state == nullptr)
        return PELKO_BAD_ARGUMENT;
    pelko_path_state next = *state;
    if (!state_ok(next) || !time_ok(next, now))
        return PELKO_BAD_ARGUMENT;
    next.now = now;
    for (std::uint32_t i = 0; i < next.count; ++i) {
        pelko_path_candidate& candidate = next.candidates[i];
        if ((candidate.flags & PELKO_PATH_FAILED_IDENTITY) != 0)
            continue;
        if (candidate.retry_at > now)
            candidate.retry_at = now;
        if (candidate.failures > 0)
            candidate.failures = 1;
    }
    *state = next;
    return PELKO_OK;
}

extern "C" uint64_t pelko_path_refresh_ms(void) {
    return kRefreshMs;
}

extern "C" uint64_t pelko_path_relay_delay_ms(void) {
    return kRelayDelayMs;
}
