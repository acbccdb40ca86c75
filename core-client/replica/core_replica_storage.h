#pragma once

// The durable half of the conversation replica: saved cursors, and pages of events written with
// their cursor moves in one transaction. The client database is the storage the engine uses:
//
//   auto storage = CoreReplicaStorage::overDatabase(database);
//   auto outcome = co_await storage->persist(page);

#include "core-storage/database/core_replica_values.h"
#include "core/async/task_context.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <memory>

namespace pelko {

namespace storage {
class CoreConversationDatabase;
}

class CoreReplicaStorage {
  public:
    virtual ~CoreReplicaStorage() = default;

    // The saved cursor of `target`; 0 when nothing is saved.
    virtual async::Awaitable<std::uint64_t> cursor(CoreSessionTarget target) = 0;
    // Writes `page` in one transaction. The page stays the caller's until the call ends.
    virtual async::Awaitable<storage::CoreStorageOutcome>
    persist(const storage::CoreReplicaPage& page) = 0;
    // Whether an earlier write of `page` is in the store: committed, rolledBack or uncertain.
    virtual async::Awaitable<storage::CoreStorageOutcome>
    reconcile(const storage::CoreReplicaPage& page) = 0;

    // The replica store of the client database.
    static std::shared_ptr<CoreReplicaStorage>
    overDatabase(std::shared_ptr<storage::CoreConversationDatabase> database);
};

} // namespace pelko
