/*
 * Times one update from arrival to publication to display, reading the clock of the task's
 * collector at each point and reporting the intervals under the observation's id and parent.
 */
#include "core-client/feed/core_update_observation.h"

#include "core/diagnostics/core_timing_collector.h"

namespace pelko {

std::optional<CoreUpdateObservation>
CoreUpdateObservation::current(const async::TaskContext& context, std::optional<Uuid> parent) {
    if (!context.collector)
        return std::nullopt;
    return CoreUpdateObservation{.id = Uuid::random(),
                                 .parent = std::move(parent),
                                 .collector = context.collector,
                                 .received = context.collector->now(),
                                 .published = std::nullopt};
}

void CoreUpdateObservation::publish() {
    if (!collector)
        return;
    using Stage = runtime_timing::Stage;
    // Stored before recording, so the interval ends at the same reading from which displayed()
    // later starts its publication-to-view interval.
    published = collector->now();
    collector->recordInterval(runtime_timing::Operation::feed, Stage::receiveToPublication,
                              runtime_timing::Outcome::success, received, published, id, parent);
    collector->work().record(CoreWorkCounters::Kind::publications, 1);
}

void CoreUpdateObservation::displayed() const {
    if (!collector)
        return;
    using Stage = runtime_timing::Stage;
    // Both intervals end at this one reading: with receipt at 1,000, publication at 5,000 and
    // display at 9,000, they last 4,000 and 8,000.
    const runtime_timing::Instant now = collector->now();
    collector->recordInterval(runtime_timing::Operation::feed, Stage::publicationToView,
                              runtime_timing::Outcome::success, published, now, id, parent);
    collector->recordInterval(runtime_timing::Operation::feed, Stage::receiveToView,
                              runtime_timing::Outcome::success, received, now, id, parent);
}

} // namespace pelko
