#include "core-client/local_client/local_core_client.h"
#include "core-client/sessions/core_send_ledger.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/async/run_on.h"

namespace pelko {

using async::Awaitable;

namespace {

// Waits out the delay, then writes on the blocking pool. Holds the batch, not the client: a
// client that ends meanwhile leaves its counts to the batch, which writes them when it goes.
Awaitable<void> writeLater(std::shared_ptr<CoreSendLedgerBatch> batch,
                           async::asio::any_io_executor pool) {
    co_await async::SystemClock::shared().sleep(LocalCoreClient::kSendLedgerDelay);
    auto write = [batch] { batch->writeScheduled(); };
    co_await async::runBlocking(pool, write);
}

} // namespace

void LocalCoreClient::recordSend() const {
    const auto route = profile_.connection.asRelay() ? CoreSendLedger::Route::relay
                                                     : CoreSendLedger::Route::direct;
    if (!sendLedger_->add(route, json::Date::fromTimePoint(clock_->wallNow())))
        return; // a write is scheduled and takes this count along
    auto later = [batch = sendLedger_, pool = database_->blockingExecutor()] {
        return writeLater(batch, pool);
    };
    async::spawnTask(strand(), async::emptyContext(), later);
}

Awaitable<void> LocalCoreClient::writeSendLedger() {
    auto write = [batch = sendLedger_] { batch->write(); };
    co_await async::runBlocking(database_->blockingExecutor(), write);
}

} // namespace pelko
