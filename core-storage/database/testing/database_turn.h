#pragma once

// Turns of a client database for fixtures that only hand it on. The bodies name the actor by a
// declaration alone and reach it through the functions below (compiled once, in
// database_fixture.cpp), so a fixture and the tests on it compile without the actor's header; a
// test that calls the actor's own members includes that header itself.
//
//   auto db = storage::testing::openDatabase(pool.get_executor(), folder / "client.sqlite");
//   auto fresh = storage::testing::turnOf(db, [&](CoreConversationDatabase& d) {
//       return commands::reserveCommand(d, command);
//   });

#include <boost/asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelko::storage {
class CoreConversationDatabase;
class CorePrivacyGate;
class CoreSQLite;
} // namespace pelko::storage

namespace pelko::storage::testing {

// Runs `body(database)` through `runTurn`, which runs a body of no result in one turn, and hands
// back what the body returned.
template <class RunTurn, class Body> auto turnThrough(RunTurn&& runTurn, Body& body) {
    using Result = std::invoke_result_t<Body&, CoreConversationDatabase&>;
    if constexpr (std::is_void_v<Result>) {
        runTurn([&](CoreConversationDatabase& d) { body(d); });
    } else {
        std::optional<Result> result;
        runTurn([&](CoreConversationDatabase& d) { result.emplace(body(d)); });
        return std::move(*result);
    }
}

// Opens (creating or migrating) the file at `file` on a new strand of `pool`, from a thread
// outside the pool, and waits for it.
std::shared_ptr<CoreConversationDatabase> openDatabase(boost::asio::any_io_executor pool,
                                                       const std::filesystem::path& file);
// The same with the privacy gate the database's leases are admitted under, if any.
std::shared_ptr<CoreConversationDatabase>
openDatabase(boost::asio::any_io_executor pool, const std::filesystem::path& file,
             std::optional<CorePrivacyGate> privacyAuthority);

// Runs `body` in one turn of `database` from a thread outside its pool and waits for it.
void runTurnOf(const std::shared_ptr<CoreConversationDatabase>& database,
               const std::function<void(CoreConversationDatabase&)>& body);
template <class Body>
auto turnOf(const std::shared_ptr<CoreConversationDatabase>& database, Body body) {
    auto run = [&](const std::function<void(CoreConversationDatabase&)>& step) {
        runTurnOf(database, step);
    };
    return turnThrough(run, body);
}
// Starts `body` in a turn of `database` and leaves it running.
void spawnTurnOf(const std::shared_ptr<CoreConversationDatabase>& database,
                 const std::function<void(CoreConversationDatabase&)>& body);

// The connection, for a body running in a turn of `database`.
CoreSQLite& connectionOf(CoreConversationDatabase& database);
// Runs `body` in a durable write transaction, from a body running in a turn of `database`.
void writeTransactionOf(CoreConversationDatabase& database, const std::function<void()>& body);

} // namespace pelko::storage::testing
