/*
 * Moves the record of one command through its life: a draft is reserved, becomes pending while
 * bytes are written, and settles as dispatched, failed or partial, or turns uncertain after a
 * restart. pelko_command_observe applies a single event and pelko_command_reconcile takes over a
 * reported state. Both work on a copy of the input and hand it out only on PELKO_OK, so a refusal
 * leaves `out` untouched. The caller keeps the record between calls.
 */
#include "common.h"

#include <cstddef>
#include <pelko/command.h>

namespace {

using namespace pelko::native;

static_assert(offsetof(pelko_command_state, state) == 0);
static_assert(offsetof(pelko_command_state, written) == 8);
static_assert(offsetof(pelko_command_state, total) == 16);
static_assert(sizeof(pelko_command_state) == 24);

constexpr bool is_settled(std::uint32_t state) {
    return state == PELKO_COMMAND_DISPATCHED || state == PELKO_COMMAND_FAILED ||
           state == PELKO_COMMAND_PARTIAL;
}

// A draft is neither open nor settled, so confirm and validate both refuse it.
constexpr bool is_open(std::uint32_t state) {
    return state == PELKO_COMMAND_PENDING || state == PELKO_COMMAND_UNCERTAIN;
}

bool records_ok(const pelko_command_state* in, const pelko_command_state* out) {
    if (in == nullptr || out == nullptr)
        return false;
    // The next record needs storage of its own; updating one in place is refused.
    if (overlaps(in, sizeof *in, out, sizeof *out))
        return false;
    // `written` never above `total` is what lets observe subtract them without wrapping.
    return in->state <= PELKO_COMMAND_UNCERTAIN && in->written <= in->total;
}

// Whether (state, written) is a shape a settled or open lifecycle of `total` may have: the same
// rules a host report must meet.
constexpr bool report_shape_ok(std::uint32_t state, std::uint64_t written, std::uint64_t total) {
    // With total 0, both dispatched and failed fit written 0. Partial needs a total of at least 2.
    switch (state) {
    case PELKO_COMMAND_DISPATCHED:
        return written == total;
    case PELKO_COMMAND_FAILED:
        return written == 0;
    case PELKO_COMMAND_PARTIAL:
        return written > 0 && written < total;
    case PELKO_COMMAND_PENDING:
    case PELKO_COMMAND_UNCERTAIN:
        return true;
    default:
        return false;
    }
}

// A host's confirmation of an open command. The confirmed state must be one a receipt could
// report for this lifecycle, or the record could never be saved or replaced again: a confirmed
// dispatch means the host has the whole request, a confirmed failure needs nothing written, a
// confirmed partial needs some but not all bytes written.
pelko_status confirm(const pelko_command_state& in, std::uint64_t argument,
                     pelko_command_state& next) {
    // The range is checked at 64 bits, before the cast could drop high bits and make a large
    // argument look like a valid state.
    if (!is_open(in.state) || argument < 1 || argument > PELKO_COMMAND_UNCERTAIN) {
        return PELKO_REFUSED_STATE;
    }
    auto state = static_cast<std::uint32_t>(argument);
    // Pending becomes uncertain, after which observe refuses further writes, completion or
    // failure; only a confirmation or a report can settle the command.
    if (state == PELKO_COMMAND_PENDING)
        state = PELKO_COMMAND_UNCERTAIN;
    // A confirmed dispatch raises 40 of 100 written to 100. With those 40 written, a confirmed
    // failure is refused and a confirmed partial accepted.
    const std::uint64_t written = state == PELKO_COMMAND_DISPATCHED ? in.total : in.written;
    if (!report_shape_ok(state, written, in.total))
        return PELKO_REFUSED_STATE;
    next.state = state;
    next.written = written;
    return PELKO_OK;
}

pelko_status observe(const pelko_command_state& in, std::uint32_t observation,
                     std::uint64_t argument, pelko_command_state& next) {
    switch (observation) {
    case PELKO_OBSERVE_RESERVE:
        if (in.state != PELKO_COMMAND_DRAFT)
            return PELKO_REFUSED_STATE;
        next.state = PELKO_COMMAND_PENDING;
        return PELKO_OK;
    case PELKO_OBSERVE_WRITE:
        // Compares with what is left, since adding first could wrap. At 60 of 100, 40 more settles
        // the command as dispatched and 41 is refused.
        if (in.state != PELKO_COMMAND_PENDING || argument > in.total - in.written) {
            return PELKO_REFUSED_STATE;
        }
        next.written = in.written + argument;
        next.state = next.written == in.total ? PELKO_COMMAND_DISPATCHED : PELKO_COMMAND_PENDING;
        return PELKO_OK;
    // The write that reaches the total already dispatches, so this serves a pending command with
    // nothing left to write, such as one with total 0.
    case PELKO_OBSERVE_COMPLETE:
        if (in.state != PELKO_COMMAND_PENDING || in.written != in.total)
            return PELKO_REFUSED_STATE;
        next.state = PELKO_COMMAND_DISPATCHED;
        return PELKO_OK;
    case PELKO_OBSERVE_FAIL:
        if (in.state != PELKO_COMMAND_PENDING)
            return PELKO_REFUSED_STATE;
        next.state = in.written > 0 ? PELKO_COMMAND_PARTIAL : PELKO_COMMAND_FAILED;
        return PELKO_OK;
    case PELKO_OBSERVE_RESTART:
        // Other states pass unchanged with PELKO_OK, so a restart can be observed repeatedly.
        if (in.state == PELKO_COMMAND_PENDING)
            next.state = PELKO_COMMAND_UNCERTAIN;
        return PELKO_OK;
    case PELKO_OBSERVE_CONFIRM:
        return confirm(in, argument, next);
    default:
        return PELKO_BAD_ARGUMENT;
    }
}

pelko_status validate(const pelko_command_state& in, std::uint32_t state, std::uint64_t written,
                      pelko_command_state& next) {
    // A report may not take back bytes already recorded, nor exceed the total.
    if (written < in.written || written > in.total)
        return PELKO_REFUSED_STATE;
    if (!report_shape_ok(state, written, in.total))
        return PELKO_REFUSED_STATE;
    if (is_settled(in.state)) {
        // A settled command never changes again; only an exact repetition is accepted.
        return state == in.state && written == in.written ? PELKO_OK : PELKO_REFUSED_STATE;
    }
    if (!is_open(in.state))
        return PELKO_REFUSED_STATE;
    next.state = state == PELKO_COMMAND_PENDING ? PELKO_COMMAND_UNCERTAIN : state;
    next.written = written;
    return PELKO_OK;
}

} // namespace

extern "C" pelko_status pelko_command_observe(const pelko_command_state* in, uint32_t observation,
                                              uint64_t argument, pelko_command_state* out) {
    if (!records_ok(in, out) || observation > PELKO_OBSERVE_CONFIRM)
        return PELKO_BAD_ARGUMENT;
    pelko_command_state next = *in;
    // The copy carries over whatever the caller had in `reserved`; clearing it gives each accepted
    // record a zero there.
    next.reserved = 0;
    const pelko_status status = observe(*in, observation, argument, next);
    if (status == PELKO_OK)
        *out = next;
    return status;
}

extern "C" pelko_status pelko_command_reconcile(const pelko_command_state* in, uint32_t state,
                                                uint64_t written, pelko_command_state* out) {
    if (!records_ok(in, out) || state > PELKO_COMMAND_UNCERTAIN)
        return PELKO_BAD_ARGUMENT;
    pelko_command_state next = *in;
    next.reserved = 0;
    const pelko_status status = validate(*in, state, written, next);
    if (status == PELKO_OK)
        *out = next;
    return status;
}
