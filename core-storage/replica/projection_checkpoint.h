/*
 * Carries one session target's saved view state with its cursor, and pairs it on a read with the
 * replica's cursor for comparison.
 */
#pragma once

// A session view's saved projection state, kept beside its replica.

#include "core-storage/database/core_replica_values.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>

namespace pelko::storage {

struct CoreProjectionCheckpoint {
    CoreSessionTarget target;
    std::uint64_t cursor = 0;
    Bytes checkpoint;
    bool omittedHistory = false;
    Bytes terminal;

    friend bool operator==(const CoreProjectionCheckpoint&,
                           const CoreProjectionCheckpoint&) = default;
};

struct CoreProjectionCheckpointRead {
    // Empty when the target has no saved checkpoint; replicaCursor is filled in either way.
    std::optional<CoreProjectionCheckpoint> checkpoint;
    std::uint64_t replicaCursor = 0;
};

} // namespace pelko::storage
