#pragma once

// The replica store a client saves its sessions' events into, made over the client database
// when it is first needed: by the factory a caller handed in, else as a CoreReplicaActor on the
// client's executor. Confined to whoever owns it (the client's strand).
//
//   local_client::ReplicaSlot slot;
//   slot.use(factory);                                  // before first use; optional
//   std::shared_ptr<CoreConversationReplica> r = slot.get(executor, database);

#include "core-client/replica/core_conversation_replica.h"
#include "core/async/task_context.h"

#include <functional>
#include <memory>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::local_client {

using ReplicaFactory = std::function<std::shared_ptr<CoreConversationReplica>(
    std::shared_ptr<storage::CoreConversationDatabase>)>;

class ReplicaSlot {
  public:
    void use(ReplicaFactory factory) { factory_ = std::move(factory); }
    // The replica, made over `database` on the first call.
    const std::shared_ptr<CoreConversationReplica>&
    get(const async::asio::any_io_executor& executor,
        const std::shared_ptr<storage::CoreConversationDatabase>& database);

  private:
    ReplicaFactory factory_;
    std::shared_ptr<CoreConversationReplica> saved_;
};

} // namespace pelko::local_client
