/*
 * Bridges the test thread and the database's coroutines: each blocking helper spawns the work on
 * an executor and waits on a future, whose get() returns the result or rethrows what left the
 * coroutine. The free functions serve fixtures that see the database by declaration alone, while
 * the DatabaseTest members do the same over the fixture's own pool. SetUp creates the folder
 * before the database opens in it, and TearDown undoes this in reverse.
 */
#include "core-storage/database/testing/database_fixture.h"

#include "core-storage/database/core_conversation_database.h"

#include <boost/asio/detached.hpp>

namespace pelko::storage::testing {

std::shared_ptr<CoreConversationDatabase> openDatabase(boost::asio::any_io_executor pool,
                                                       const std::filesystem::path& file) {
    return openDatabase(std::move(pool), file, std::nullopt);
}

std::shared_ptr<CoreConversationDatabase> openDatabase(boost::asio::any_io_executor pool,
                                                       const std::filesystem::path& file,
                                                       std::optional<CorePrivacyGate> authority) {
    // The executor is passed as a copy because the next line still spawns on it.
    auto opened = CoreConversationDatabase::open(pool, file, std::move(authority));
    return boost::asio::co_spawn(pool, std::move(opened), boost::asio::use_future).get();
}

void runTurnOf(const std::shared_ptr<CoreConversationDatabase>& database,
               const std::function<void(CoreConversationDatabase&)>& body) {
    boost::asio::co_spawn(database->blockingExecutor(), database->run(body),
                          boost::asio::use_future)
        .get();
}

void spawnTurnOf(const std::shared_ptr<CoreConversationDatabase>& database,
                 const std::function<void(CoreConversationDatabase&)>& body) {
    // With detached there is no future, so a caller sees neither the end of the turn nor an
    // exception from it.
    boost::asio::co_spawn(database->blockingExecutor(), database->run(body), boost::asio::detached);
}

CoreSQLite& connectionOf(CoreConversationDatabase& database) {
    return database.database();
}

void writeTransactionOf(CoreConversationDatabase& database, const std::function<void()>& body) {
    database.writeTransaction(body);
}

void DatabaseTest::SetUp() {
    const char* parent = std::getenv(kParentFolder);
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string.
    std::string pattern =
        parent ? std::string(parent) + "/child-XXXXXX" : std::string("/tmp/pelko-db-XXXXXX");
    folder_ = mkdtemp(pattern.data());
    if (!parent) {
        ::setenv(kParentFolder, folder_.c_str(), 1);
        ownsVariable_ = true;
    }
    db_ = open();
}

void DatabaseTest::TearDown() {
    db_.reset();
    // Joining waits for the pool's outstanding work, so no pool thread is still using the files
    // when the folder goes.
    pool_.join();
    std::filesystem::remove_all(folder_);
    if (ownsVariable_)
        ::unsetenv(kParentFolder);
}

std::shared_ptr<CoreConversationDatabase> DatabaseTest::open() {
    return await(CoreConversationDatabase::open(pool_.get_executor(), file()));
}

void DatabaseTest::runTurn(const std::function<void(CoreConversationDatabase&)>& body) {
    await(db_->run(body));
}

void DatabaseTest::exec(std::string sql, rows::Values values) {
    turn([&](CoreConversationDatabase& d) { rows::execute(d.database(), sql, values); });
}

std::uint64_t DatabaseTest::count(const std::string& sql) {
    return turn([&](CoreConversationDatabase& d) {
        // A query that yields no value counts as 0.
        return rows::optionalU64(d.database(), sql, {}).value_or(0);
    });
}

} // namespace pelko::storage::testing
