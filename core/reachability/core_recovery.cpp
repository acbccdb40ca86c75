/*
 * Feeds events to the native recovery planner and turns its answers into plans with typed phases,
 * links and wake times. The planner's state lives in the object and carries over from event to
 * event, so events must be applied in the order they happened. The link lookup stands apart: it
 * works from its arguments alone.
 */
#include "core/reachability/core_recovery.h"

#include "core/errors/noise_error.h"

#include <cstdlib>
#include <pelko/recovery.h>

namespace pelko {

std::optional<CoreRecovery::Event> CoreRecovery::event(std::uint32_t raw) {
    if (raw > static_cast<std::uint32_t>(Event::wakeResume))
        return std::nullopt;
    return static_cast<Event>(raw);
}

std::uint64_t CoreRecovery::drainMilliseconds() {
    static const std::uint64_t value = pelko_recovery_drain_ms();
    return value;
}

CoreRecovery::CoreRecovery() {
    if (pelko_recovery_init(&state) != PELKO_OK)
        std::abort(); // only a null state is refused
}

CoreRecovery::Plan CoreRecovery::handle(Event event, std::uint64_t now,
                                        std::optional<std::uint64_t> generation,
                                        std::uint64_t delay, std::uint32_t entropy) {
    // Without a generation the event counts as news of the current attempt, so a report from an
    // older connection must carry the generation that connection was opened with.
    const pelko_recovery_event record{now, generation.value_or(state.generation), delay,
                                      static_cast<std::uint32_t>(event), entropy};
    pelko_recovery_plan out{};
    NoiseError::check(pelko_recovery_apply(&state, &record, &out));
    // The core has accepted the event by now, so the state may have moved on when this throws.
    if (out.phase > static_cast<std::uint32_t>(Phase::blocked) ||
        out.link > static_cast<std::uint32_t>(Link::offline))
        throw NoiseError(NoiseError::Case::outOfOrder);
    Plan plan;
    plan.generation = out.generation;
    // Zero is the native plan's way of saying that no wake-up is needed.
    if (out.wake_at != 0)
        plan.wakeAt = out.wake_at;
    plan.phase = static_cast<Phase>(out.phase);
    plan.open = (out.actions & PELKO_RECOVERY_OPEN) != 0;
    plan.close = (out.actions & PELKO_RECOVERY_CLOSE) != 0;
    plan.link = static_cast<Link>(out.link);
    plan.attempt = out.attempt;
    return plan;
}

CoreRecovery::Plan CoreRecovery::cleanupFailed(bool drained) {
    Plan plan = handle(Event::cleanupFailed, state.now);
    if (drained)
        plan = handle(Event::drained, state.now);
    return plan;
}

CoreRecovery::Link CoreRecovery::resolveLink(std::uint32_t phase, bool path,
                                             std::uint64_t waitMilliseconds, Link current,
                                             bool seenOnline) {
    std::uint32_t out = 0;
    // Unlike `handle`, this never throws: a refusal and an unknown link number both end as
    // offline.
    if (pelko_recovery_link(phase, path ? 1 : 0, waitMilliseconds,
                            static_cast<std::uint32_t>(current), seenOnline ? 1 : 0,
                            &out) != PELKO_OK ||
        out > static_cast<std::uint32_t>(Link::offline)) {
        return Link::offline;
    }
    return static_cast<Link>(out);
}

} // namespace pelko
