/*
 * Makes the replica on the first call and keeps it, so later calls ignore their executor and
 * database.
 */
#include "core-client/local_client/local_core_replica.h"

#include "core-client/replica/core_replica_actor.h"
#include "core-client/replica/core_replica_storage.h"

namespace pelko::local_client {

const std::shared_ptr<CoreConversationReplica>&
ReplicaSlot::get(const async::asio::any_io_executor& executor,
                 const std::shared_ptr<storage::CoreConversationDatabase>& database) {
    // A factory that returned null is asked again on the next call.
    if (!saved_) {
        saved_ = factory_
                     ? factory_(database)
                     : CoreReplicaActor::make(executor, CoreReplicaStorage::overDatabase(database));
    }
    return saved_;
}

} // namespace pelko::local_client
