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
                                 .received = CoreRuntimeTiming::now(),
                                 .published = std::nullopt};
}

void CoreUpdateObservation::publish() {
    if (!collector)
        return;
    using Stage = CoreRuntimeTiming::Stage;
    published = collector->now();
    collector->recordInterval(CoreRuntimeTiming::Operation::feed, Stage::receiveToPublication,
                              CoreRuntimeTiming::Outcome::success, received, published, id, parent);
    collector->work().record(CoreWorkCounters::Kind::publications, 1);
}

void CoreUpdateObservation::displayed() const {
    if (!collector)
        return;
    using Stage = CoreRuntimeTiming::Stage;
    const CoreRuntimeTiming::Instant now = collector->now();
    collector->recordInterval(CoreRuntimeTiming::Operation::feed, Stage::publicationToView,
                              CoreRuntimeTiming::Outcome::success, published, now, id, parent);
    collector->recordInterval(CoreRuntimeTiming::Operation::feed, Stage::receiveToView,
                              CoreRuntimeTiming::Outcome::success, received, now, id, parent);
}

} // namespace pelko
