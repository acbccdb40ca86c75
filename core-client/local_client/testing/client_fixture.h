#pragma once

// A client of the fake host over a real Unix socket, with its own client database.

#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/database/testing/database_turn.h"
#include "core/async/testing/run_coroutine.h"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko::test_support {

namespace asio = boost::asio;

// What a coroutine ended with: "ok", a LocalCoreError's case name, "cancelled", or the
// error's type.
struct Outcome {
    std::optional<std::string> value;
    bool done() const { return value.has_value(); }
};

std::string outcomeOf(const std::exception_ptr& error);

// Empties the process-wide request trace and turns it on, for a test that reads it.
void traceRequests();
// Of the requests a host saw, those the process-wide request trace has no entry for under their
// own operation and id, each as "op id".
std::vector<std::string> untraced(const std::vector<FakeHost::Request>& requests);

class ClientFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<LocalCoreClient> makeClient(LocalCoreSocketOptions options = {});
    // Opens (creating or migrating) another client database, on the fixture's pool.
    std::shared_ptr<storage::CoreConversationDatabase>
    openDatabaseAt(const std::filesystem::path& file);

    template <class Make> auto run(Make make) { return runCoroutine(io_, make); }

    // Runs `body(database)` in one turn of the client database, waiting on the test's loop, and
    // hands back what it returned.
    template <class Body> auto turn(Body body) {
        auto step = [this](const std::function<void(storage::CoreConversationDatabase&)>& each) {
            runTurn(each);
        };
        return storage::testing::turnThrough(step, body);
    }
    void runTurn(const std::function<void(storage::CoreConversationDatabase&)>& body);

    // Starts `make()` without waiting; its outcome lands in the returned slot.
    template <class Make>
    std::shared_ptr<Outcome> start(Make make, asio::cancellation_signal* cancel = nullptr) {
        auto outcome = std::make_shared<Outcome>();
        auto done = [outcome](std::exception_ptr e, auto&&...) { outcome->value = outcomeOf(e); };
        if (cancel)
            asio::co_spawn(io_, make(), asio::bind_cancellation_slot(cancel->slot(), done));
        else
            asio::co_spawn(io_, make(), done);
        return outcome;
    }
    // Starts `make()` and cancels it once its first database turn has run while its answer still
    // waits on the test's loop: the order a loaded machine makes now and then, made every time
    // without waiting for a time. Hands back the call's outcome, or what kept the order from
    // being made.
    template <class Make> std::string cancelledOnceItsTurnHasRun(Make make) {
        const std::shared_ptr<TurnOrder> order = holdDatabaseForOrder();
        asio::cancellation_signal cancel;
        const std::shared_ptr<Outcome> call = start(make, &cancel);
        return cancelBehindMarker(order, cancel, call);
    }
    // Runs the io_context until `ready()` or a few seconds passed.
    template <class Ready> void runUntil(Ready ready) {
        io_.restart();
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ready() && std::chrono::steady_clock::now() < limit)
            io_.run_for(std::chrono::milliseconds(5));
    }
    void runFor(std::chrono::milliseconds span);

    std::string failureOf(const std::function<void()>& step);

    // Holds the client database's executor until openDatabase(): work queued behind it waits.
    void closeDatabase();
    bool databaseClosed() const { return databaseGate_ != nullptr; }
    // Whether the hold of closeDatabase() has reached the database's executor yet.
    bool databaseTaken() const { return databaseTaken_ && databaseTaken_->load(); }
    void openDatabase();

    LocalCoreClient::State state();

    static FakeHost::Action delayed(FakeHost::Action action, std::chrono::milliseconds by);

    FakeHost host_;
    TempDir folder_{"pelko-client"};
    asio::io_context io_;
    asio::thread_pool pool_{2};
    std::shared_ptr<storage::CoreConversationDatabase> database_;
    std::shared_ptr<LocalCoreClient> client_;

  private:
    struct TurnOrder {
        std::atomic<bool> released{false};
        std::atomic<bool> marked{false};
        std::shared_ptr<Outcome> hold;
    };
    std::shared_ptr<TurnOrder> holdDatabaseForOrder();
    std::string cancelBehindMarker(const std::shared_ptr<TurnOrder>& order,
                                   asio::cancellation_signal& cancel,
                                   const std::shared_ptr<Outcome>& call);

    std::shared_ptr<std::promise<void>> databaseGate_;
    std::shared_future<void> databaseOpened_;
    std::shared_ptr<Outcome> databaseHeld_;
    std::shared_ptr<std::atomic<bool>> databaseTaken_;
};

} // namespace pelko::test_support
