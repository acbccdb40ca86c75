#include "core-client/local_client/testing/client_fixture.h"

#include "core-client/sessions/core_request_trace.h"
#include "core-storage/database/core_conversation_database.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>
#include <thread>

namespace pelko::test_support {

std::string outcomeOf(const std::exception_ptr& error) {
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

void traceRequests() {
    CoreRequestTrace::shared().clear();
    CoreRequestTrace::shared().enable();
}

std::vector<std::string> untraced(const std::vector<FakeHost::Request>& requests) {
    const std::vector<CoreRequestTrace::Entry> entries = CoreRequestTrace::shared().entries();
    std::vector<std::string> missing;
    for (const auto& request : requests) {
        const std::optional<Uuid> id = Uuid::parse(request.id);
        const bool found =
            id && std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
                return entry.operation == request.op &&
                       entry.correlation == CoreRequestTrace::correlationText(*id);
            });
        if (!found)
            missing.push_back(request.op + " " + request.id);
    }
    return missing;
}

void ClientFixture::SetUp() {
    database_ = openDatabaseAt(folder_.path() / "client.sqlite");
    client_ = makeClient();
}

std::shared_ptr<storage::CoreConversationDatabase>
ClientFixture::openDatabaseAt(const std::filesystem::path& file) {
    return runCoroutine(
        io_, [&] { return storage::CoreConversationDatabase::open(pool_.get_executor(), file); });
}

void ClientFixture::TearDown() {
    openDatabase();
    if (client_)
        runCoroutine(io_, [&] { return client_->disconnect(); });
    // Work started without a waiter (a released session's disconnect) ends here, before the
    // executors it holds go away. Such work may still wait on the database's threads or on the
    // host, so the loop runs until it has nothing left to do rather than only what is ready
    // now (a disconnect left waiting keeps its client in a cycle that is never freed); a few
    // seconds at most.
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
}

std::shared_ptr<LocalCoreClient> ClientFixture::makeClient(LocalCoreSocketOptions options) {
    if (options.exchangeTimeout == std::chrono::seconds(10))
        options.exchangeTimeout = std::chrono::seconds(3);
    return LocalCoreClient::forSocketPath(io_.get_executor(), host_.path(), database_, options);
}

void ClientFixture::runTurn(const std::function<void(storage::CoreConversationDatabase&)>& body) {
    run([&] { return database_->run(body); });
}

void ClientFixture::runFor(std::chrono::milliseconds span) {
    io_.restart();
    io_.run_for(span);
}

// The database is held while the call queues its first turn; a marker turn queued behind that
// one says when it has run.
std::shared_ptr<ClientFixture::TurnOrder> ClientFixture::holdDatabaseForOrder() {
    auto order = std::make_shared<TurnOrder>();
    order->hold = start([this, order] {
        auto hold = [order](storage::CoreConversationDatabase&) {
            while (!order->released)
                std::this_thread::yield();
        };
        return database_->run(hold);
    });
    return order;
}

std::string ClientFixture::cancelBehindMarker(const std::shared_ptr<TurnOrder>& order,
                                              asio::cancellation_signal& cancel,
                                              const std::shared_ptr<Outcome>& call) {
    // The call runs until it waits for its turn behind the hold; only then is the marker queued,
    // so it comes after the call's turn however many steps the call takes to reach it.
    io_.restart();
    io_.poll();
    auto marker = start([this, order] {
        auto mark = [order](storage::CoreConversationDatabase&) { order->marked = true; };
        return database_->run(mark);
    });
    io_.restart();
    io_.poll();
    if (call->done())
        return "answered before its turn was held";
    // The cancellation comes from a handler of the call's own loop, so it is delivered there and
    // then, while the call's answer waits behind the handler.
    bool turnsRan = false;
    asio::post(io_, [&] {
        order->released = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!order->marked && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        turnsRan = order->marked;
        cancel.emit(asio::cancellation_type::terminal);
    });
    runUntil([&] { return call->done() && order->hold->done() && marker->done(); });
    if (!turnsRan)
        return "the turns behind the hold did not run";
    return call->value.value_or("not ended");
}

std::string ClientFixture::failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        return outcomeOf(std::current_exception());
    }
    return "ok";
}

void ClientFixture::closeDatabase() {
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

void ClientFixture::openDatabase() {
    if (auto gate = std::exchange(databaseGate_, nullptr)) {
        gate->set_value();
        runUntil([&] { return databaseHeld_->done(); });
    }
}

LocalCoreClient::State ClientFixture::state() {
    return run([&] { return client_->state(); });
}

FakeHost::Action ClientFixture::delayed(FakeHost::Action action, std::chrono::milliseconds by) {
    action.delay = by;
    return action;
}

} // namespace pelko::test_support
