#pragma once

// A client database in a temporary folder, driven from the test thread.

#include "core-storage/database/core_replica_values.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/testing/database_turn.h"
#include "core/base/testing/error_case.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

// The fixture reaches the database through its bodies, which run in database_fixture.cpp: a test
// that calls the database's own members includes its header itself.
namespace pelko::storage::testing {

inline CoreIdentity identity(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    return CoreIdentity(raw);
}

inline CoreSessionTarget target(std::uint8_t host, std::uint8_t session, std::uint8_t incarnation) {
    return CoreSessionTarget(identity(host), identity(session), identity(incarnation));
}

inline CorePendingCommand command(const CoreIdentity& host, std::optional<CoreSessionTarget> at,
                                  std::string operation, std::uint64_t total = 10) {
    CorePendingCommand c;
    c.id = Uuid::random();
    c.host = host;
    c.target = std::move(at);
    c.operation = std::move(operation);
    c.digest = Bytes(32, 0xAB);
    c.lifecycle.state = CoreCommand::State::uncertain;
    c.lifecycle.written = 0;
    c.lifecycle.total = total;
    return c;
}

inline CoreSessionEvent event(const CoreSessionTarget& at, std::uint64_t sequence,
                              std::uint32_t kind = 1) {
    return CoreSessionEvent{at, sequence, identity(static_cast<std::uint8_t>(sequence)), kind,
                            Bytes{static_cast<std::uint8_t>(sequence), 1, 2}};
}

// The events after `previous` up to `next` of one target, with the cursor that moves over them.
inline CoreReplicaPage replicaPage(const CoreSessionTarget& at, std::uint64_t previous,
                                   std::uint64_t next) {
    CoreReplicaPage page;
    for (std::uint64_t s = previous + 1; s <= next; ++s) {
        page.events.push_back(event(at, s));
    }
    page.cursors.push_back({at, previous, next});
    return page;
}

class DatabaseTest : public ::testing::Test {
  protected:
    // A death test's child runs SetUp again and dies before TearDown: its folder goes inside the
    // parent's, named in the environment it inherits, so the parent's TearDown removes both.
    static constexpr const char* kParentFolder = "PELKO_TEST_DATABASE_FOLDER";

    void SetUp() override;
    void TearDown() override;

    std::filesystem::path file() const { return folder_ / "client.sqlite"; }

    std::shared_ptr<CoreConversationDatabase> open();

    template <class T> T await(boost::asio::awaitable<T> operation) {
        return boost::asio::co_spawn(pool_, std::move(operation), boost::asio::use_future).get();
    }

    // Runs a body inside one turn of the actor.
    template <class Body> auto turn(Body body) {
        auto run = [this](const std::function<void(CoreConversationDatabase&)>& step) {
            runTurn(step);
        };
        return turnThrough(run, body);
    }
    void runTurn(const std::function<void(CoreConversationDatabase&)>& body);

    // Raw statement on the connection, outside every scope.
    void exec(std::string sql, rows::Values values = {});

    std::uint64_t count(const std::string& sql);

    boost::asio::thread_pool pool_{2};
    std::filesystem::path folder_;
    std::shared_ptr<CoreConversationDatabase> db_;
    bool ownsVariable_ = false;
};

template <class Error, class Case, class Body> void expectError(Body&& body, Case expected) {
    EXPECT_EQ(test_support::errorCaseOf<Error>(std::forward<Body>(body)), expected);
}

} // namespace pelko::storage::testing
