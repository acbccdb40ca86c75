/*
 * Drives a small actor through its two ways in: `hop`, which runs a coroutine body, and `turn`,
 * which runs a plain function that is handed the actor. The tests check how long the actor and the
 * body live, which task context a turn sees, and what happens to a turn whose caller is cancelled
 * while it is queued. The single-threaded tests create an operation first and run it on a local
 * io_context afterwards, so references can be dropped in between. The queued-caller test needs a
 * second thread, because it keeps the strand busy by blocking it.
 */
#include "core/async/actor.h"
#include "core/async/tests/queued_caller.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace pelko::async {
namespace {

class Counter : public Actor<Counter> {
  public:
    static std::shared_ptr<Counter> make(const asio::any_io_executor& executor) {
        // The constructor is private, so `std::make_shared` could not call it.
        return std::shared_ptr<Counter>(new Counter(executor));
    }

    // The body captures a raw `this` and suspends before it counts, so `hop` has to hold the actor
    // across the suspension and not just until the body starts. The first call on a fresh actor
    // yields 1.
    Awaitable<int> bump() {
        return hop([this]() -> Awaitable<int> {
            auto executor = co_await asio::this_coro::executor;
            co_await asio::post(executor, asio::use_awaitable); // other turns may run here
            co_return ++count_;
        });
    }

    // Occupies the strand until `until` is ready.
    Awaitable<void> block(std::promise<void>* started, std::shared_future<void>* until) {
        // `until->wait()` blocks the thread itself rather than suspending the coroutine, so no
        // other turn can slip in. Both pointers must stay valid until the body ends, and each
        // promise serves one call, since a second `set_value` throws.
        return hop([started, until]() -> Awaitable<void> {
            started->set_value();
            until->wait();
            co_return;
        });
    }

    // A hop whose body owns `held`, the last reference to it.
    Awaitable<void> hopHolding(std::shared_ptr<void> held) {
        auto body = [held]() -> Awaitable<void> { co_return; };
        // Drops the parameter's reference, so that once this function returns only the body kept
        // by `hop` still owns the object.
        held.reset();
        return hop(body);
    }

    Awaitable<int> read() {
        return turn([](Counter& c) {
            c.seenContexts.push_back(c.turnContext());
            return c.countInTurn();
        });
    }

    int countInTurn() const {
        assertOnStrand();
        return count_;
    }

    std::vector<TaskContextPtr> seenContexts;
    // Gets one entry per call of the hook, including the call that clears the context when a turn
    // ends.
    std::vector<TaskContextPtr> handedOn;

  private:
    // Lets the base class call the private `turnContextChanged`.
    friend class Actor<Counter>;
    explicit Counter(const asio::any_io_executor& executor) : Actor(executor) {}
    void turnContextChanged() { handedOn.push_back(turnContext()); }

    int count_ = 0;
};

// Returns the operation's value, or lets its exception leave through `io.run()`, because the
// completion handler rethrows it.
template <class T> T runToEnd(asio::io_context& io, Awaitable<T> operation) {
    std::optional<T> result;
    asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e, T value) {
        if (e)
            std::rethrow_exception(e);
        result = std::move(value);
    });
    io.run();
    // `run` leaves the context stopped when it is out of work; without the restart a later `run`
    // on it would return at once.
    io.restart();
    return *result;
}

// Most actors have nothing to hand a turn's context to and define no hook.
class Plain : public Actor<Plain> {
  public:
    static std::shared_ptr<Plain> make(const asio::any_io_executor& executor) {
        return std::shared_ptr<Plain>(new Plain(executor));
    }
    Awaitable<int> read() {
        return turn([](Plain& p) { return p.turnContext() ? 1 : 0; });
    }

  private:
    explicit Plain(const asio::any_io_executor& executor) : Actor(executor) {}
};

TEST(Actor, AnActorWithoutAContextHookTakesTurns) {
    asio::io_context io;
    auto plain = Plain::make(io.get_executor());
    auto bound = emptyContext()->with([](TaskContext& c) { c.correlation = Uuid::random(); });
    EXPECT_EQ(runToEnd(io, withContext(bound, plain->read())), 1);
}

TEST(Actor, AHopKeepsTheActorAliveUntilItsBodyEnds) {
    asio::io_context io;
    auto counter = Counter::make(io.get_executor());
    std::weak_ptr<Counter> watch = counter;
    auto pending = counter->bump();
    counter.reset();
    // Nothing has run yet, so the reference that keeps the actor alive is held by `pending`
    // itself.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(runToEnd(io, std::move(pending)), 1);
    EXPECT_TRUE(watch.expired());
}

// What a body's captures release when they go may still need the actor.
TEST(Actor, AHopReleasesItsBodyBeforeTheActor) {
    struct Probe {
        // Weak, so that the probe does not itself prolong the life it measures.
        std::weak_ptr<Counter> actor;
        bool* actorAliveAtEnd;
        ~Probe() { *actorAliveAtEnd = !actor.expired(); }
    };
    asio::io_context io;
    auto counter = Counter::make(io.get_executor());
    bool actorAliveAtEnd = false;
    auto probe = std::make_shared<Probe>();
    probe->actor = counter;
    probe->actorAliveAtEnd = &actorAliveAtEnd;
    // The test gives up its own reference here, so the probe ends with the body. If the actor went
    // first, `expired()` would be true and the flag would stay false.
    auto pending = counter->hopHolding(std::move(probe));
    std::weak_ptr<Counter> watch = counter;
    counter.reset();
    asio::co_spawn(io, std::move(pending), asio::detached);
    io.run();
    EXPECT_TRUE(actorAliveAtEnd);
    EXPECT_TRUE(watch.expired());
}

TEST(Actor, ATurnCarriesTheCallersContextAndHandsItOn) {
    asio::io_context io;
    auto counter = Counter::make(io.get_executor());
    auto bound = emptyContext()->with([](TaskContext& c) { c.correlation = Uuid::random(); });
    EXPECT_EQ(runToEnd(io, withContext(bound, counter->read())), 0);
    ASSERT_EQ(counter->seenContexts.size(), 1u);
    EXPECT_EQ(counter->seenContexts[0], bound);
    EXPECT_EQ(counter->turnContext(), nullptr); // none outside a turn
    // A single turn calls the hook twice: with the caller's context on the way in and with null on
    // the way out.
    EXPECT_EQ(counter->handedOn, (std::vector<TaskContextPtr>{bound, nullptr}));
}

// The strand is busy when the caller asks; the caller is cancelled before its turn comes: the
// turn never runs and the caller gets Cancelled.
TEST(Actor, ATurnWhoseCallerWasCancelledBeforeItStartedDoesNotRun) {
    asio::thread_pool pool(1);
    auto counter = Counter::make(pool.get_executor());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> busy;
    asio::io_context io;
    asio::co_spawn(io, counter->block(&busy, &released), asio::detached);
    io.poll();
    // Without this wait the read could reach the strand before `block` does and would then run
    // normally.
    busy.get_future().wait();

    const std::string end = endOfCallerCancelledWhileQueued(
        io, [&] { return counter->read(); }, release);
    // Returns only when the blocked body has ended, so `release` must be fulfilled by now. No turn
    // can still be pending when `seenContexts` is read below.
    pool.join();
    EXPECT_EQ(end, "Cancelled");
    EXPECT_TRUE(counter->seenContexts.empty());
}

TEST(ActorDeathTest, InTurnMethodsStopTheProcessOutsideATurn) {
    // This style runs the test again from its start in the child process, so the read below
    // happens there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    asio::io_context io;
    auto counter = Counter::make(io.get_executor());
    EXPECT_EQ(runToEnd(io, counter->read()), 0); // inside a turn: fine
    EXPECT_DEATH(counter->countInTurn(), "countInTurn.* ran outside its actor's turn");
}

} // namespace
} // namespace pelko::async
