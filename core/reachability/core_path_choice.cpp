/*
 * Puts typed values around the native path state, which chooses between direct addresses and the
 * relay. `observe` feeds in the candidates seen, `plan` asks what to try, and `report` records how
 * an attempt ended; all of them update the one `state`, and time is always passed in by the
 * caller. The const accessors only read that state, so they show it as the last call left it.
 */
#include "core/reachability/core_path_choice.h"

#include "core/errors/noise_error.h"

#include <cstdlib>
#include <cstring>

namespace pelko {

std::uint64_t CorePathChoice::refreshMilliseconds() {
    // Asked of the native core once, on the first call; initialisation of a local static is
    // thread-safe.
    static const std::uint64_t value = pelko_path_refresh_ms();
    return value;
}

std::uint64_t CorePathChoice::relayDelayMilliseconds() {
    static const std::uint64_t value = pelko_path_relay_delay_ms();
    return value;
}

CorePathChoice::CorePathChoice() {
    if (pelko_path_init(&state) != PELKO_OK)
        std::abort(); // only a null state is refused
}

std::uint64_t CorePathChoice::key(std::string_view address, std::uint32_t port) {
    std::uint64_t out = 0;
    NoiseError::check(pelko_path_key(reinterpret_cast<const std::uint8_t*>(address.data()),
                                     static_cast<std::ptrdiff_t>(address.size()), port, &out));
    return out;
}

bool CorePathChoice::observe(const std::vector<Seen>& seen, bool relay, std::uint64_t now) {
    // Must come before the copy: the array below has a fixed size, and a longer list would be
    // written past its end.
    if (seen.size() > capacity)
        throw NoiseError(NoiseError::Case::malformed);
    pelko_path_seen sightings[PELKO_PATH_CAPACITY] = {};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        sightings[i] = pelko_path_seen{seen[i].key, static_cast<std::uint32_t>(seen[i].source),
                                       static_cast<std::uint32_t>(seen[i].interface)};
    }
    std::uint32_t fresh = 0;
    NoiseError::check(pelko_path_observe(&state, sightings, static_cast<std::uint32_t>(seen.size()),
                                         relay ? 1 : 0, now, &fresh));
    // `fresh` is the native core's answer for this observation, reduced to a yes or no.
    return fresh != 0;
}

CorePathChoice::Plan CorePathChoice::plan(std::uint64_t now, bool directOnly) {
    pelko_path_decision decision{};
    NoiseError::check(pelko_path_plan(&state, now, directOnly ? 1 : 0, &decision));
    Plan plan;
    // Clamped so that a larger count cannot make `assign` read beyond the decision's keys.
    const std::size_t count = decision.count < capacity ? decision.count : capacity;
    plan.keys.assign(decision.keys, decision.keys + count);
    plan.relay = decision.relay != 0;
    plan.relayDelay = decision.relay_delay;
    plan.stagger = decision.stagger;
    // Zero stands for no wake-up, so it is not passed on as a time; otherwise a caller could wake
    // at once.
    if (decision.wake_at != 0)
        plan.wakeAt = decision.wake_at;
    return plan;
}

void CorePathChoice::report(std::uint64_t key, Path path, Outcome outcome, std::uint64_t started,
                            std::uint64_t now, std::uint32_t entropy) {
    // Filled by position, so the values must follow the field order of the native struct; swapping
    // `started` and `now`, both 64-bit, would compile without complaint.
    const pelko_path_attempt attempt{
        key,    started, now, static_cast<std::uint32_t>(path), static_cast<std::uint32_t>(outcome),
        entropy};
    NoiseError::check(pelko_path_report(&state, &attempt));
}

void CorePathChoice::networkChanged(std::uint64_t now) {
    NoiseError::check(pelko_path_network_changed(&state, now));
}

CorePathChoice::Path CorePathChoice::current() const {
    // Compares numbers, so the `Path` enumerators must keep the native values. A number that is
    // neither relay nor direct reads as `none`.
    if (state.current == static_cast<std::uint32_t>(Path::relay))
        return Path::relay;
    if (state.current == static_cast<std::uint32_t>(Path::direct))
        return Path::direct;
    return Path::none;
}

std::optional<std::uint64_t> CorePathChoice::currentDirectKey() const {
    // The stored key is given out only while the current path is direct, so a caller cannot take
    // it for the address in use on the relay.
    if (current() != Path::direct)
        return std::nullopt;
    return state.current_key;
}

std::optional<std::uint64_t> CorePathChoice::holdUntil() const {
    // Measured against the time held in the state, not a fresh clock. With `hold_until` 1500, a
    // state time of 1499 gives 1500 and a state time of 1500 gives nullopt.
    if (state.now < state.hold_until)
        return state.hold_until;
    return std::nullopt;
}

std::vector<CorePathChoice::Candidate> CorePathChoice::candidates() const {
    const std::size_t count = state.count < capacity ? state.count : capacity;
    std::vector<Candidate> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& slot = state.candidates[i];
        // The two flag bits are tested separately, so a candidate can be both proven and marked as
        // having failed identity.
        out.push_back(Candidate{slot.key, slot.retry_at, slot.failures,
                                (slot.flags & PELKO_PATH_FAILED_IDENTITY) != 0,
                                (slot.flags & PELKO_PATH_PROVEN) != 0});
    }
    return out;
}

// Compares the whole state, its stored time included, so two objects with equal candidates but
// different times are unequal. A new state field that introduces padding would break this
// comparison.
bool operator==(const CorePathChoice& a, const CorePathChoice& b) {
    // The state has no padding, so its bytes are its value.
    return std::memcmp(&a.state, &b.state, sizeof a.state) == 0;
}

} // namespace pelko
