#pragma once

// A client of the fake host over a real Unix socket, with its own client database.

#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/testing/run_coroutine.h"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <gtest/gtest.h>

namespace pelko::test_support {

namespace asio = boost::asio;

// What a coroutine ended with: "ok", a LocalCoreError's case name, "cancelled", or the
// error's type.
struct Outcome {
    std::optional<std::string> value;
    bool done() const { return value.has_value(); }
};

inline std::string outcomeOf(const std::exception_ptr& error) {
    if (!error)
        return "ok";
    try {
        std::rethrow_exception(error);
    } catch (const LocalCoreError& e) {
        return std::string(rawValue(e.kind())) +
               (e.refusalCode().empty() ? "" : ":" + e.refusalCode());
    } catch (const Cancelled&) {
        return "cancelled";
    } catch (const CoreLocalHostReplaced&) {
        return "replaced";
    } catch (const Error& e) {
        return std::string(e.domain());
    } catch (...) {
        return "other";
    }
}

class ClientFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        database_ = runCoroutine(io_, [&] {
            return storage::CoreConversationDatabase::open(pool_.get_executor(),
                                                           folder_.path() / "client.sqlite");
        });
        client_ = makeClient();
    }
    void TearDown() override {
        openDatabase();
        if (client_)
            runCoroutine(io_, [&] { return client_->disconnect(); });
        // Work started without a waiter (a released session's disconnect) ends here, before the
        // executors it holds go away.
        io_.restart();
        io_.poll();
    }

    std::shared_ptr<LocalCoreClient> makeClient(LocalCoreSocketOptions options = {}) {
        if (options.exchangeTimeout == std::chrono::seconds(10))
            options.exchangeTimeout = std::chrono::seconds(3);
        return LocalCoreClient::forSocketPath(io_.get_executor(), host_.path(), database_, options);
    }

    template <class Make> auto run(Make make) { return runCoroutine(io_, make); }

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
    // Runs the io_context until `ready()` or a few seconds passed.
    template <class Ready> void runUntil(Ready ready) {
        io_.restart();
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ready() && std::chrono::steady_clock::now() < limit)
            io_.run_for(std::chrono::milliseconds(5));
    }
    void runFor(std::chrono::milliseconds span) {
        io_.restart();
        io_.run_for(span);
    }

    std::string failureOf(const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            return outcomeOf(std::current_exception());
        }
        return "ok";
    }

    // Holds the client database's executor until openDatabase(): work queued behind it waits.
    void closeDatabase() {
        databaseGate_ = std::make_shared<std::promise<void>>();
        databaseOpened_ = databaseGate_->get_future().share();
        databaseTaken_ = std::make_shared<std::atomic<bool>>(false);
        databaseHeld_ = start([this] {
            const std::shared_future<void>* opened = &databaseOpened_;
            auto hold = [opened, taken = databaseTaken_](storage::CoreConversationDatabase&) {
                taken->store(true);
                opened->wait();
            };
            return database_->run(hold);
        });
    }
    bool databaseClosed() const { return databaseGate_ != nullptr; }
    // Whether the hold of closeDatabase() has reached the database's executor yet.
    bool databaseTaken() const { return databaseTaken_ && databaseTaken_->load(); }
    void openDatabase() {
        if (auto gate = std::exchange(databaseGate_, nullptr)) {
            gate->set_value();
            runUntil([&] { return databaseHeld_->done(); });
        }
    }

    LocalCoreClient::State state() {
        return run([&] { return client_->state(); });
    }

    static FakeHost::Action delayed(FakeHost::Action action, std::chrono::milliseconds by) {
        action.delay = by;
        return action;
    }

    FakeHost host_;
    TempDir folder_{"pelko-client"};
    asio::io_context io_;
    asio::thread_pool pool_{2};
    std::shared_ptr<storage::CoreConversationDatabase> database_;
    std::shared_ptr<LocalCoreClient> client_;

  private:
    std::shared_ptr<std::promise<void>> databaseGate_;
    std::shared_future<void> databaseOpened_;
    std::shared_ptr<Outcome> databaseHeld_;
    std::shared_ptr<std::atomic<bool>> databaseTaken_;
};

} // namespace pelko::test_support
