// Opening the client database on its own executor, and the steps of the transaction forms that
// need no template.

#include "core-storage/database/core_conversation_database.h"

#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/schema/core_client_schema.h"
#include "core-storage/sqlite/storage_log.h"

#include <boost/asio/dispatch.hpp>

namespace pelko::storage {

CoreConversationDatabase::CoreConversationDatabase(const boost::asio::any_io_executor& pool,
                                                   std::filesystem::path location,
                                                   std::optional<CorePrivacyGate> privacyAuthority)
    : Actor(pool), location_(std::move(location)), privacyAuthority_(std::move(privacyAuthority)) {}

CoreConversationDatabase::~CoreConversationDatabase() = default;

// database_ stays null until the body passed by open has run, so a turn before that has no
// connection to hand its context to.
void CoreConversationDatabase::turnContextChanged() {
    if (database_) {
        database_->setTimingContext(turnContext());
    }
}

namespace {

// Opening is blocking work (locks, file syncs): it runs on the database's own executor.
boost::asio::awaitable<std::shared_ptr<CoreConversationDatabase>>
openOnExecutor(std::shared_ptr<CoreConversationDatabase> database,
               std::function<void(CoreConversationDatabase&)> connect) {
    // The shared_ptr held in the coroutine frame keeps the actor alive while this is suspended,
    // and the caller receives it only after connect has returned.
    co_await database->run(connect);
    co_return database;
}

} // namespace

boost::asio::awaitable<std::shared_ptr<CoreConversationDatabase>>
CoreConversationDatabase::open(boost::asio::any_io_executor pool, std::filesystem::path location,
                               std::optional<CorePrivacyGate> privacyAuthority,
                               bool leaveOpenAtExit) {
    std::shared_ptr<CoreConversationDatabase> database(
        new CoreConversationDatabase(pool, std::move(location), std::move(privacyAuthority)));
    // open is not a coroutine itself, so its locals are gone by the time the returned awaitable
    // runs; the flag is therefore captured by value.
    return openOnExecutor(std::move(database), [leaveOpenAtExit](CoreConversationDatabase& d) {
        d.database_ = CoreSQLite::openDatabase(d.location_, d.privacyAuthority_, checkIdentity);
        d.database_->leaveOpenAtExit = leaveOpenAtExit;
    });
}

// Refuses a write inside a read scope as well, because readInScope also sets metadataScope_.
void CoreConversationDatabase::requireNoScope() {
    if (metadataScope_) {
        rows::failStorage(); // write transactions never nest
    }
}

// Takes the write lock up front, so a body that reads before it writes need not upgrade its lock
// midway. runWrite calls this ahead of its try block, so a failed BEGIN triggers no rollback.
void CoreConversationDatabase::beginWrite() {
    rows::execute(*database_, sql::beginImmediate);
}

// The shared lock is released only after commit returns; if commit throws, runWrite rolls back
// instead.
void CoreConversationDatabase::commitDurable() {
    database_->commit();
    database_->releaseSharedLock();
}

// SQLite refuses to change the synchronous level inside a transaction, so this comes before BEGIN.
void CoreConversationDatabase::beginAdvisory() {
    database_->enterNormalSynchronous();
}

void CoreConversationDatabase::commitRelaxed() {
    database_->relaxedCommit();
    database_->releaseSharedLock();
}

void CoreConversationDatabase::restoreFullSynchronous() {
    database_->restoreFullSynchronous();
}

void CoreConversationDatabase::rollbackAfterFailure(const char* operation) {
    try {
        rows::execute(*database_, sql::rollback);
    } catch (...) {
        // Called while the first failure is on its way out; this one is only logged.
        logStorageFailure(operation, std::current_exception());
    }
}

} // namespace pelko::storage
