#pragma once

// The projection checkpoints a session's view keeps beside its replica, in a turn of the client
// database.

#include "core-storage/replica/projection_checkpoint.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::checkpoints {

CoreProjectionCheckpointRead projectionCheckpoint(CoreConversationDatabase& database,
                                                  const CoreSessionTarget& target);
bool saveProjectionCheckpoint(CoreConversationDatabase& database,
                              const CoreProjectionCheckpoint& checkpoint);
void deleteProjectionCheckpoint(CoreConversationDatabase& database,
                                const CoreSessionTarget& target);

} // namespace pelko::storage::checkpoints
