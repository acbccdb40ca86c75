/*
 * Adapts the client database to the replica's storage interface by forwarding cursor reads, page
 * writes and reconciliation to the replica operations. Page work goes through the database's
 * `run`, while a cursor read calls its operation directly.
 */
#include "core-client/replica/core_replica_storage.h"

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/replica/replica_operations.h"

namespace pelko {
namespace {

using storage::CoreConversationDatabase;
using storage::CoreReplicaPage;
using storage::CoreStorageOutcome;

class DatabaseReplicaStorage final : public CoreReplicaStorage {
  public:
    explicit DatabaseReplicaStorage(std::shared_ptr<CoreConversationDatabase> database)
        : database_(std::move(database)) {}

    async::Awaitable<std::uint64_t> cursor(CoreSessionTarget target) override {
        // A target without a saved cursor starts from 0.
        co_return (co_await storage::replica::cursor(*database_, target)).value_or(0);
    }

    // The in-turn forms read the caller's page where it is, so a group of 64 frames is not
    // copied on its way into the transaction.
    async::Awaitable<CoreStorageOutcome> persist(const CoreReplicaPage& page) override {
        // Capturing `page` by reference relies on the caller keeping it alive and unchanged until
        // this await ends.
        co_return co_await database_->run([&page](CoreConversationDatabase& d) {
            return storage::replica::persistPage(d, page);
        });
    }

    async::Awaitable<CoreStorageOutcome> reconcile(const CoreReplicaPage& page) override {
        // The same lifetime rule holds here; the actor meets it with its own shared pointer to the
        // page.
        co_return co_await database_->run([&page](CoreConversationDatabase& d) {
            return storage::replica::reconcilePage(d, page);
        });
    }

  private:
    std::shared_ptr<CoreConversationDatabase> database_;
};

} // namespace

std::shared_ptr<CoreReplicaStorage>
CoreReplicaStorage::overDatabase(std::shared_ptr<storage::CoreConversationDatabase> database) {
    return std::make_shared<DatabaseReplicaStorage>(std::move(database));
}

} // namespace pelko
