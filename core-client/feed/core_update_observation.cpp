#include "core-client/feed/core_update_observation.h"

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

} // namespace pelko
