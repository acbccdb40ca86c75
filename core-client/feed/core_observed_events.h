#pragma once

#include "core-client/feed/core_update_observation.h"
#include "core-storage/database/core_replica_values.h"

#include <optional>
#include <vector>

namespace pelko {

// One batch of a session's event stream with the update observation it arrived with.
struct CoreObservedEvents {
    std::vector<storage::CoreSessionEvent> events;
    std::optional<CoreUpdateObservation> observation;
};

} // namespace pelko
