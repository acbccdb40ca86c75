#pragma once

#include "core-storage/database/core_replica_values.h"

#include <exception>
#include <vector>

namespace pelko {

// What one replica save returns: the events it saved, and the error that stopped it after them.
struct CoreReplicaGroup {
    std::vector<storage::CoreSessionEvent> events;
    std::exception_ptr rejection;
};

} // namespace pelko
