// The recovery planner: phases, back-off, the window of opens and the link to show.
#include "common.h"

#include <cstddef>
#include <pelko/recovery.h>

namespace {

using namespace pelko::native;

// Plans when a connection is opened, closed and retried, as a state machine that does no I/O and
// reads no clock. The caller keeps the state and passes one event at a time with its own time and
// entropy. pelko_recovery_apply copies the state, drops old opens from the window, runs a Step on
// the copy, commits it if that succeeds, and fills a plan with the actions, the next wake time and
// the link to show. Events must carry the current generation to have an effect, so the caller has
// to take the new one from each plan.
static_assert(sizeof(pelko_recovery_state) == 6 * 8 + 8 * 8 + 8 * 4);
// Six 64-bit fields, eight start times and eight 32-bit fields make 144 bytes without padding.
// Moving or resizing a field stops the build here.
static_assert(offsetof(pelko_recovery_state, now) == 8);
static_assert(offsetof(pelko_recovery_state, eligible) == 16);
static_assert(offsetof(pelko_recovery_state, deadline) == 24);
static_assert(offsetof(pelko_recovery_state, healthy_since) == 32);
static_assert(offsetof(pelko_recovery_state, drain_deadline) == 40);
static_assert(offsetof(pelko_recovery_state, starts) == 48);
static_assert(offsetof(pelko_recovery_state, phase) == 112);
static_assert(offsetof(pelko_recovery_state, count) == 116);
static_assert(offsetof(pelko_recovery_state, exponent) == 120);
static_assert(offsetof(pelko_recovery_state, intent) == 124);
static_assert(offsetof(pelko_recovery_state, path) == 128);
static_assert(offsetof(pelko_recovery_state, retiring) == 132);
static_assert(offsetof(pelko_recovery_state, link) == 136);
static_assert(offsetof(pelko_recovery_state, seen_online) == 140);
static_assert(sizeof(pelko_recovery_event) == 32);
static_assert(offsetof(pelko_recovery_event, generation) == 8);
static_assert(offsetof(pelko_recovery_event, delay) == 16);
static_assert(offsetof(pelko_recovery_event, event) == 24);
static_assert(offsetof(pelko_recovery_event, entropy) == 28);
static_assert(sizeof(pelko_recovery_plan) == 32);
static_assert(offsetof(pelko_recovery_plan, wake_at) == 8);
static_assert(offsetof(pelko_recovery_plan, phase) == 16);
static_assert(offsetof(pelko_recovery_plan, actions) == 20);
static_assert(offsetof(pelko_recovery_plan, link) == 24);
static_assert(offsetof(pelko_recovery_plan, attempt) == 28);

constexpr std::uint32_t kInactive = 0;
constexpr std::uint32_t kOpening = 2;

constexpr std::uint32_t kWaiting = 1;
constexpr std::uint32_t kOnlinePhase = 3;
// state_ok() uses this as the highest phase, as it uses kOffline for links, so a new value above
// either needs that check changed.
constexpr std::uint32_t kBlocked = 4;

constexpr std::uint32_t kConnecting = 0;
constexpr std::uint32_t kOnline = 1;
constexpr std::uint32_t kReconnecting = 2;
constexpr std::uint32_t kOffline = 3;

// A wait this long is shown as offline rather than as a reconnection in progress.
constexpr std::uint64_t kOfflineWaitMs = 2000;

// This is 2^64 - 30000, so the latest accepted time plus 30000 is exactly 2^64 - 1. The window,
// deadline, drain and back-off additions therefore cannot wrap.
constexpr std::uint64_t kTimeBound = ~std::uint64_t{0} - 30'000 + 1;
constexpr std::uint64_t kWindowMs = 30'000; // at most 8 opens in any window this long
constexpr std::uint32_t kWindowOpens = 8;
constexpr std::uint64_t kOpenDeadlineMs = 10'000;
constexpr std::uint64_t kDrainMs = 1'000;
constexpr std::uint64_t kHealthyMs = 30'000; // online this long resets the back-off
constexpr std::uint64_t kBackOffBaseMs = 250;
constexpr std::uint64_t kBackOffCapMs = 30'000;
constexpr std::uint64_t kBusyDelayMaxMs = 30'000;
constexpr std::uint32_t kLastExponent = 7;

// The count is later used as an index into starts and the exponent as a shift, so both are bounded
// before a step runs.
bool state_ok(const pelko_recovery_state& s) {
    return s.count <= kWindowOpens && s.exponent <= kLastExponent && s.phase <= kBlocked &&
           s.link <= kOffline && s.intent <= 1 && s.path <= 1 && s.retiring <= 1 &&
           s.seen_online <= 1;
}

void fill_plan(const pelko_recovery_state& s, std::uint32_t actions, pelko_recovery_plan& plan) {
    plan.generation = s.generation;
    // Zero stands for no wake: nothing is timed while inactive or online, or while waiting without
    // a path or intent.
    plan.wake_at = 0;
    if (s.retiring == 0) {
        if (s.phase == kOpening)
            plan.wake_at = s.deadline;
        else if (s.phase == kWaiting && s.path == 1 && s.intent == 1)
            plan.wake_at = s.eligible;
    } else if (!(s.phase == kBlocked && s.now >= s.drain_deadline)) {
        // While a connection is retiring, its drain deadline replaces the other timers, because
        // try_open() will not open before the drain. Once blocked past that deadline no wake is
        // set, or the caller would be woken at once again and again.
        plan.wake_at = s.drain_deadline;
    }
    plan.phase = s.phase;
    plan.actions = actions;
    plan.link = s.link;
    // This counts the opens still inside the window, so it falls as old ones expire.
    plan.attempt = s.count;
}

// One event on a copy of the state; false when the event must be refused as a whole.
class Step {
  public:
    Step(pelko_recovery_state& s, const pelko_recovery_event& e)
        : s_(s), e_(e), before_(s.phase), previous_link_(s.link) {}

    bool run() {
        switch (e_.event) {
        case PELKO_RECOVERY_ACTIVATE:
            // begin() fails only when the generation can rise no further, and the whole event is
            // then refused.
            if (before_ == kInactive && !begin())
                return false;
            break;
        case PELKO_RECOVERY_STOP:
            if (active())
                retire();
            s_.intent = 0;
            // A blocked state stays blocked through a stop; a retry leads out of it once nothing
            // is retiring.
            if (s_.phase != kBlocked)
                s_.phase = kInactive;
            // The new generation makes late events from the stopped attempt count as stale. At the
            // maximum it stays put rather than wrapping to zero.
            if (s_.generation != ~std::uint64_t{0})
                ++s_.generation;
            break;
        case PELKO_RECOVERY_WAKE:
            // The drain limit is tested before the open deadline. A wake while waiting needs no
            // branch, since settle() calls try_open().
            if (s_.retiring == 1 && s_.now >= s_.drain_deadline) {
                // The closed connection never drained: nothing opens until the owner acts.
                block();
            } else if (before_ == kOpening && s_.now >= s_.deadline) {
                fail();
            }
            break;
        case PELKO_RECOVERY_READY:
            // Ready at exactly the deadline is too late: with a deadline of 10000, a time of 9999
            // goes online and 10000 fails.
            if (before_ == kOpening && s_.now < s_.deadline) {
                s_.phase = kOnlinePhase;
                s_.healthy_since = s_.now;
                s_.link = kOnline;
                s_.seen_online = 1;
                fixed_ = true;
            } else if (before_ == kOpening) {
                fail();
            }
            break;
        case PELKO_RECOVERY_UNAVAILABLE:
        case PELKO_RECOVERY_INTERRUPTED:
        case PELKO_RECOVERY_TIMEOUT:
        case PELKO_RECOVERY_BUSY:
            if (active())
                fail();
            break;
        case PELKO_RECOVERY_IDENTITY:
        case PELKO_RECOVERY_INVALID_PROTOCOL:
        case PELKO_RECOVERY_STORAGE:
        case PELKO_RECOVERY_CLEANUP_FAILED:
            if (active())
                retire();
            // Clearing the intent stops a later drain from opening again, so these errors wait for
            // a retry.
            s_.intent = 0;
            block();
            break;
        case PELKO_RECOVERY_PATH_DOWN:
            s_.path = 0;
            if (active())
                fail();
            break;
        case PELKO_RECOVERY_PATH_UP:
            s_.path = 1;
            break;
        case PELKO_RECOVERY_DRAINED:
            s_.retiring = 0;
            // Blocked with the intent still set means that the drain ran out of time in the wake
            // case. A drain that arrives late then resumes opening.
            if (s_.phase == kBlocked && s_.intent == 1 && !try_open())
                return false;
            break;
        case PELKO_RECOVERY_RETRY:
            // A retry while waiting does not cut the back-off short, and while blocked it has no
            // effect until the old connection has drained.
            if ((before_ == kInactive || (before_ == kBlocked && s_.retiring == 0)) && !begin())
                return false;
            break;
        default: // path changed, wake resume
            if (before_ == kOnlinePhase) {
                // An online connection is replaced without back-off, but retire() makes the new
                // open wait for the drain. An attempt still opening is left alone.
                retire();
                s_.eligible = s_.now;
                s_.phase = kWaiting;
                if (s_.intent == 1 && !try_open())
                    return false;
            }
            break;
        }
        // If a case has already opened, the phase is opening and settle() just works out the link,
        // so one event cannot open twice.
        return fixed_ || settle();
    }

    std::uint32_t actions() const { return actions_; }

  private:
    // Uses the phase from before the event, so the answer holds even after the case has changed
    // the phase.
    bool active() const { return before_ == kOpening || before_ == kOnlinePhase; }

    std::uint32_t link_rule() const {
        // Offline is kept until a connection is ready, so the display does not flicker to
        // reconnecting on each new attempt.
        if (previous_link_ == kOffline)
            return kOffline;
        return s_.seen_online == 1 ? kReconnecting : kConnecting;
    }

    std::uint32_t wait_rule() const {
        // The comparison guards the unsigned subtraction. A wait of 1999 ms keeps the link rule,
        // and 2000 ms shows offline.
        const std::uint64_t wait = s_.eligible > s_.now ? s_.eligible - s_.now : 0;
        return wait < kOfflineWaitMs ? link_rule() : kOffline;
    }

    // Records the drain limit and asks for the close, but leaves the phase to the caller, as a
    // stop, a failure and a block each set a different one.
    void retire() {
        s_.retiring = 1;
        s_.drain_deadline = s_.now + kDrainMs;
        actions_ |= PELKO_RECOVERY_CLOSE;
    }

    void block() {
        s_.phase = kBlocked;
        s_.link = kOffline;
        fixed_ = true;
    }

    bool begin() {
        s_.intent = 1;
        // Eligibility is raised to now but not lowered, so a back-off that is still running
        // survives a stop followed by an activate.
        if (s_.eligible < s_.now)
            s_.eligible = s_.now;
        return try_open();
    }

    // With exponent 2, no delay and entropy 5500, the cap is 250 << 2 = 1000 and the draw is 5500
    // % 1001 = 495, so the next open is due 495 ms from now and the exponent becomes 3. A delay of
    // 700 would win over that draw.
    void fail() {
        if (before_ == kOnlinePhase && s_.now - s_.healthy_since >= kHealthyMs)
            s_.exponent = 0;
        const std::uint64_t scaled = kBackOffBaseMs << s_.exponent;
        const std::uint64_t cap = scaled < kBackOffCapMs ? scaled : kBackOffCapMs;
        // The caps are even, so setting the low bit adds one and lets the draw reach the cap
        // itself: 0 to 250 at first, 0 to 30000 at most.
        const std::uint64_t drawn = e_.entropy % (cap | 1);
        // The exponent stops at 7, where 250 << 7 = 32000 is already above the cap.
        s_.exponent = (s_.exponent < kLastExponent - 1 ? s_.exponent : kLastExponent - 1) + 1;
        s_.eligible = s_.now + (drawn > e_.delay ? drawn : e_.delay);
        s_.phase = kWaiting;
        retire();
    }

    // Path, drain, window and back-off are checked in turn, and each one that holds the open back
    // leaves the phase waiting and returns true. False means that the generation is used up.
    bool try_open() {
        if (s_.path == 0) {
            s_.phase = kWaiting;
            s_.link = kOffline;
            return true;
        }
        if (s_.retiring == 1) {
            s_.phase = kWaiting;
            s_.link = wait_rule();
            return true;
        }
        // With eight opens and the oldest at 1000, the next is due at 31000 or later. As expired
        // starts were dropped beforehand, a full window makes the test below return, which keeps
        // starts[s_.count++] inside the array.
        if (s_.count == kWindowOpens && s_.eligible < s_.starts[0] + kWindowMs)
            s_.eligible = s_.starts[0] + kWindowMs;
        if (s_.now < s_.eligible) {
            s_.phase = kWaiting;
            s_.link = wait_rule();
            return true;
        }
        if (s_.generation == ~std::uint64_t{0})
            return false;
        s_.starts[s_.count++] = s_.now;
        // From here on, events about the previous attempt no longer match and are ignored.
        ++s_.generation;
        s_.deadline = s_.now + kOpenDeadlineMs;
        s_.phase = kOpening;
        s_.link = link_rule();
        actions_ |= PELKO_RECOVERY_OPEN;
        return true;
    }

    bool settle() {
        switch (s_.phase) {
        case kWaiting:
            if (s_.intent == 1)
                return try_open();
            s_.link = s_.path == 0 ? kOffline : link_rule();
            return true;
        case kOnlinePhase:
            s_.link = kOnline;
            return true;
        case kBlocked:
            s_.link = kOffline;
            return true;
        default: // inactive, opening
            s_.link = s_.path == 0 ? kOffline : link_rule();
            return true;
        }
    }

    pelko_recovery_state& s_;
    const pelko_recovery_event& e_;
    const std::uint32_t before_;
    const std::uint32_t previous_link_;
    std::uint32_t actions_ = 0;
    // Set when a case has decided both phase and link itself, so run() skips settle().
    bool fixed_ = false;
};

} // namespace

extern "C" pelko_status pelko_recovery_init(pelko_recovery_state* state) {
    if (state == nullptr)
        return PELKO_BAD_ARGUMENT;
    std::memset(state, 0, sizeof *state);
    // Zeroes give an inactive state; the path must start as up, or nothing would open before a
    // path-up event.
    state->path = 1;
    return PELKO_OK;
}

extern "C" pelko_status pelko_recovery_apply(pelko_recovery_state* state,
                                             const pelko_recovery_event* event,
                                             pelko_recovery_plan* plan) {
    if (state == nullptr || event == nullptr || plan == nullptr ||
        overlaps(plan, sizeof *plan, state, sizeof *state) ||
        overlaps(plan, sizeof *plan, event, sizeof *event))
        return PELKO_BAD_ARGUMENT;
    // Both inputs are copied before anything is written, so event and state may overlap each
    // other, while the plan may overlap neither.
    const pelko_recovery_event e = *event;
    pelko_recovery_state next = *state;
    if (e.event > PELKO_RECOVERY_WAKE_RESUME || !state_ok(next))
        return PELKO_BAD_ARGUMENT;
    // This comes before the time checks, so a stale event with an old time gets the current plan
    // rather than an error.
    if (e.generation != next.generation) {
        fill_plan(next, 0, *plan); // an event about an older attempt changes nothing
        return PELKO_OK;
    }
    // Time may stand still but not go back, which keeps the age subtraction below from wrapping.
    if (e.now >= kTimeBound || e.now < next.now || e.now + e.delay < e.now ||
        (e.event == PELKO_RECOVERY_BUSY && e.delay > kBusyDelayMaxMs))
        return PELKO_BAD_ARGUMENT;
    next.now = e.now;
    std::uint32_t expired = 0;
    // Starts are kept oldest first, so the scan can stop at the first recent one. At 40000 with
    // starts 5000, 10000 and 20000, the first two expire and 20000 moves to slot 0.
    while (expired < next.count && e.now - next.starts[expired] >= kWindowMs)
        ++expired;
    // Copying forward in place works because each read is at or ahead of the slot being written;
    // freed slots become zero.
    for (std::uint32_t i = 0; i < kWindowOpens; ++i)
        next.starts[i] = i + expired < next.count ? next.starts[i + expired] : 0;
    next.count -= expired;
    Step step(next, e);
    // A refused step has changed only the copy, so the caller's state and plan stay as they were.
    if (!step.run())
        return PELKO_BAD_ARGUMENT;
    *state = next;
    fill_plan(next, step.actions(), *plan);
    return PELKO_OK;
}

extern "C" uint64_t pelko_recovery_drain_ms(void) {
    return kDrainMs;
}

// Gives the same link choice without a state. The wait counts only in the waiting phase: with the
// path up, previously reconnecting and seen online, 1500 ms gives reconnecting and 2000 ms gives
// offline.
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
