// The relay connection's inbox, gates, operations table, closing holder and the completion of
// a relay send.
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/relay/core_relay_connection.h"
#include "core-client/relay/core_relay_send.h"
#include "core/async/cancellation.h"
#include "core/async/one_shot.h"
#include "core/async/task.h"
#include "core/async/testing/run_coroutine.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/relay/core_relay_connection_failure.h"

#include <array>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>
#include <stdexcept>

namespace pelko {
namespace {

namespace asio = boost::asio;

// What a spawned coroutine left behind. done is set on success and on failure alike, so a null
// error means success only once done is true.
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    Bytes frame;
};

// Gives the case of a LocalCoreError, and nothing for a null pointer or an error of another type.
// Comparing the result with a case therefore also checks the error's type.
std::optional<LocalCoreError::Case> localCase(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const LocalCoreError& e) {
        return e.errorCase();
    } catch (...) {
    }
    return std::nullopt;
}

// Runs all handlers that are ready, and those they make ready in turn, without waiting for timers.
// Afterwards each coroutine has either ended or is waiting for something the test has yet to do.
// The restart is needed because a context that ran out of work stays stopped.
void drain(asio::io_context& io) {
    io.restart();
    io.poll();
}

// Spawns a coroutine that takes one frame and writes the result to out, which must outlive it. The
// read starts only when the context runs, so callers drain before they look. Dropping the returned
// handle does not stop the reader; it is kept only where a test cancels it.
async::TaskHandle<void> reader(asio::io_context& io, std::shared_ptr<CoreRelayInbox> inbox,
                               Outcome& out) {
    auto read = [inbox, &out]() -> async::Awaitable<void> {
        try {
            out.frame = co_await inbox->next();
        } catch (...) {
            out.error = std::current_exception();
        }
        out.done = true;
    };
    return async::spawnTask(io.get_executor(), async::emptyContext(), read);
}

TEST(RelayInbox, FailingReachesTheWaitingReaderAndDropsQueuedFrames) {
    asio::io_context io;
    // Kept in a variable so that the checks can compare exception pointers, which are equal only
    // when they refer to the same exception object.
    const auto given = std::make_exception_ptr(std::runtime_error("hub down"));
    struct Case {
        const char* name;
        bool waiting;     // a reader waits when the inbox fails
        int queuedFrames; // frames queued before the failure
    } cases[] = {{"a waiting reader", true, 0}, {"queued frames", false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inbox = CoreRelayInbox::make();
        for (int i = 0; i < c.queuedFrames; ++i)
            inbox->push(Bytes(10, static_cast<std::uint8_t>(i)));
        Outcome first;
        if (c.waiting) {
            reader(io, inbox, first);
            drain(io);
            EXPECT_TRUE(inbox->hasWaiter());
        }
        inbox->fail(given);
        inbox->fail(std::make_exception_ptr(LocalCoreError::timedOut())); // the first one stays
        // The three frames of 10 bytes in the second row are gone from both counts, the frames and
        // the bytes.
        EXPECT_EQ(inbox->queuedFrames(), 0u);
        EXPECT_EQ(inbox->queuedBytes(), 0);
        Outcome later;
        // A reader that comes after the failure gets the stored error too, and neither waits nor
        // sees the dropped frames.
        reader(io, inbox, later);
        drain(io);
        if (c.waiting) {
            EXPECT_TRUE(first.done);
            EXPECT_EQ(first.error, given);
        }
        EXPECT_TRUE(later.done);
        EXPECT_EQ(later.error, given);
        inbox->push(Bytes(5, 1)); // dropped without error
        EXPECT_EQ(inbox->queuedFrames(), 0u);
    }
}

TEST(RelayInbox, PushesGoToTheReaderOrTheQueueWithinTheirBounds) {
    asio::io_context io;
    auto inbox = CoreRelayInbox::make();
    Outcome waiting;
    reader(io, inbox, waiting);
    drain(io);
    // With a reader waiting, the frame goes to it and never counts as queued, as the zero below
    // shows.
    inbox->push(Bytes{1, 2, 3});
    drain(io);
    EXPECT_EQ(waiting.frame, (Bytes{1, 2, 3}));
    EXPECT_EQ(inbox->queuedFrames(), 0u);

    // Fills the queue by count: 64 frames of one byte each are far below the limit in bytes.
    for (std::size_t i = 0; i < 64; ++i)
        inbox->push(Bytes(1, static_cast<std::uint8_t>(i)));
    EXPECT_EQ(inbox->queuedFrames(), 64u);
    // Tells whether the push was refused for lack of room. When it returns false the frame has
    // been pushed, and a failure with another case also counts as false.
    auto full = [&](Bytes frame) {
        try {
            inbox->push(std::move(frame));
        } catch (const CoreRelayConnectionFailure& failure) {
            return failure.errorCase() == CoreRelayConnectionFailure::Case::receiveBufferFull;
        }
        return false;
    };
    EXPECT_TRUE(full(Bytes(1, 0)));
    // The refused 65th frame does no harm to the inbox: a reader still gets the oldest one, pushed
    // with i = 0.
    Outcome oldest;
    reader(io, inbox, oldest);
    drain(io);
    EXPECT_EQ(oldest.frame, Bytes(1, 0));

    auto bytes = CoreRelayInbox::make();
    // A second inbox reaches the other limit with only two frames: 4,194,294 + 10 = 4,194,304
    // bytes. The limit itself is still allowed and one byte more is not.
    bytes->push(Bytes(4'194'304 - 10, 0));
    bytes->push(Bytes(10, 0)); // exactly 4 MiB
    auto bytesFull = [&] {
        try {
            bytes->push(Bytes(1, 0));
        } catch (const CoreRelayConnectionFailure&) {
            return true;
        }
        return false;
    };
    EXPECT_TRUE(bytesFull());
    // The refused byte was not added to the count.
    EXPECT_EQ(bytes->queuedBytes(), 4'194'304);
}

TEST(RelayInbox, ASecondReaderIsRefusedAndACancelledReaderClosesTheInbox) {
    asio::io_context io;
    auto inbox = CoreRelayInbox::make();
    Outcome first, second;
    auto task = reader(io, inbox, first);
    drain(io);
    // The first reader is already waiting, and an inbox takes one at a time. The second is turned
    // away at once, and the first goes on waiting undisturbed.
    reader(io, inbox, second);
    drain(io);
    EXPECT_EQ(localCase(second.error), LocalCoreError::Case::invalidEnvelope);
    EXPECT_FALSE(first.done);

    // Cancelling the only reader closes the whole inbox. The reader sees the disconnected case and
    // not a cancellation, just as if the inbox had been closed under it.
    task.cancel();
    drain(io);
    EXPECT_TRUE(first.done);
    EXPECT_EQ(localCase(first.error), LocalCoreError::Case::disconnected);
    EXPECT_TRUE(inbox->isClosed());
}

TEST(RelayGate, ClosingSendsTheWaitersAwayInOrderAndTheHolderKeepsIt) {
    asio::io_context io;
    auto gate = CoreRelayGate::make();
    std::vector<int> order;
    // Starts with no value in each place, so a waiter that got through the gate without an error
    // would fail the check below.
    std::vector<std::optional<LocalCoreError::Case>> results(3);
    bool holderIn = false;
    // Takes the gate and never releases it, so whoever comes later has to wait.
    auto holder = [gate, &holderIn]() -> async::Awaitable<void> {
        co_await gate->acquire();
        holderIn = true;
    };
    async::spawnTask(io.get_executor(), async::emptyContext(), holder);
    drain(io);
    ASSERT_TRUE(holderIn);
    for (int i = 0; i < 3; ++i) {
        auto wait = [gate, i, &order, &results]() -> async::Awaitable<void> {
            try {
                co_await gate->acquire();
            } catch (...) {
                results[static_cast<std::size_t>(i)] = localCase(std::current_exception());
            }
            order.push_back(i);
        };
        async::spawnTask(io.get_executor(), async::emptyContext(), wait);
        // Draining after each spawn puts the waiters in the queue one by one, which is what makes
        // the expected order 0, 1, 2 certain.
        drain(io);
    }
    EXPECT_EQ(gate->waitingCount(), 3u);
    gate->close();
    drain(io);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (const auto& result : results)
        EXPECT_EQ(result, LocalCoreError::Case::disconnected);
    EXPECT_TRUE(gate->isOccupied()); // the holder keeps it
    Outcome late;
    // After close a newcomer is refused at once, although the gate is still occupied and others
    // would earlier have waited.
    auto enterLate = [gate, &late]() -> async::Awaitable<void> {
        try {
            co_await gate->acquire();
        } catch (...) {
            late.error = std::current_exception();
        }
        late.done = true;
    };
    async::spawnTask(io.get_executor(), async::emptyContext(), enterLate);
    drain(io);
    EXPECT_EQ(localCase(late.error), LocalCoreError::Case::disconnected);
}

TEST(RelayGate, LeavingPassesTheGateAndTheThirtyThirdWaiterIsRefused) {
    asio::io_context io;
    auto gate = CoreRelayGate::make();
    int entered = 0;
    std::vector<std::optional<LocalCoreError::Case>> refused;
    // Whoever gets in does not release the gate. The test calls release() itself, so each release
    // lets exactly one more in.
    auto enter = [gate, &entered, &refused]() -> async::Awaitable<void> {
        try {
            co_await gate->acquire();
            ++entered;
        } catch (...) {
            refused.push_back(localCase(std::current_exception()));
        }
    };
    // The holder, 32 waiters and a 33rd that is refused.
    for (std::size_t i = 0; i < 34; ++i) {
        async::spawnTask(io.get_executor(), async::emptyContext(), enter);
        drain(io);
    }
    EXPECT_EQ(entered, 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], LocalCoreError::Case::invalidEnvelope);
    // The gate passes straight to a waiter without becoming free in between: it is still occupied,
    // and 31 of the 32 waiters are left.
    gate->release();
    drain(io);
    EXPECT_EQ(entered, 2);
    EXPECT_TRUE(gate->isOccupied());
    EXPECT_EQ(gate->waitingCount(), 31u);
    gate->close(); // the waiters hold the gate: send them away
    drain(io);
    // The one refused for lack of room and the 31 sent away by close make 32. The two that entered
    // are not among them.
    EXPECT_EQ(refused.size(), 32u);
}

TEST(RelayOperations, WaitUntilIdleCloseAndFinish) {
    asio::io_context io;
    auto operations = CoreRelayOperations::make();
    bool idle = false;
    auto wait = [operations, &idle]() -> async::Awaitable<void> {
        co_await operations->waitUntilIdle();
        idle = true;
    };
    async::spawnTask(io.get_executor(), async::emptyContext(), wait);
    drain(io);
    EXPECT_TRUE(idle); // an empty table returns at once

    // Three operations that do not stop when cancelled: each ends when the test says so.
    constexpr int kOperations = 3;
    // These arrays are declared outside the loop because the coroutines keep pointers into them
    // and finish only after it.
    std::array<std::shared_ptr<async::OneShot<int>>, kOperations> finishing;
    std::array<bool, kOperations> sawCancellation{};
    std::array<Outcome, kOperations> outcomes;
    for (int i = 0; i < kOperations; ++i) {
        finishing[i] = std::make_shared<async::OneShot<int>>();
        // The empty cancellation slot keeps a cancel from ending the wait, so the body goes on
        // until its shot is resumed. The state object taken before the wait still shows that a
        // cancel arrived, and that is what gets recorded.
        auto body = [shot = finishing[i], seen = &sawCancellation[i]]() -> async::Awaitable<int> {
            const auto state = co_await asio::this_coro::cancellation_state;
            const int value = co_await shot->wait(
                asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
            *seen = async::cancellationRequested(state);
            co_return value;
        };
        auto run = [operations, body, &io, out = &outcomes[i]]() -> async::Awaitable<void> {
            try {
                co_await operations->run(io.get_executor(), body);
            } catch (...) {
                out->error = std::current_exception();
            }
            out->done = true;
        };
        async::spawnTask(io.get_executor(), async::emptyContext(), run);
    }
    drain(io);
    EXPECT_EQ(operations->activeCount(), 3u);
    // The flag is still true from the empty table, so it is cleared before the same coroutine
    // waits again, now with three operations running.
    idle = false;
    async::spawnTask(io.get_executor(), async::emptyContext(), wait);
    drain(io);
    EXPECT_FALSE(idle);

    // Closing asks the running operations to stop but does not forget them. The count stays at 3
    // until the bodies end, and so does the wait for idle.
    operations->close();
    EXPECT_TRUE(operations->isClosed());
    drain(io);
    EXPECT_EQ(operations->activeCount(), 3u); // operations run until they end
    Outcome refused;
    auto late = [operations, &io, &refused]() -> async::Awaitable<void> {
        // This body would return at once, so if the closed table ran it there would be no error
        // and the check below would fail.
        auto body = []() -> async::Awaitable<int> { co_return 1; };
        try {
            co_await operations->run(io.get_executor(), body);
        } catch (...) {
            refused.error = std::current_exception();
        }
        refused.done = true;
    };
    async::spawnTask(io.get_executor(), async::emptyContext(), late);
    drain(io);
    ASSERT_TRUE(refused.done);
    EXPECT_EQ(localCase(refused.error), LocalCoreError::Case::disconnected);

    // Two of three have ended, so the waiter must still be waiting. The last one ends the wait.
    finishing[0]->resume(1);
    finishing[1]->resume(2);
    drain(io);
    EXPECT_FALSE(idle);
    finishing[2]->resume(3);
    drain(io);
    EXPECT_TRUE(idle);
    for (int i = 0; i < kOperations; ++i) {
        EXPECT_TRUE(outcomes[i].done);
        EXPECT_TRUE(sawCancellation[i]) << "close cancels operation " << i;
    }
    EXPECT_EQ(operations->activeCount(), 0u);
}

TEST(RelayOperations, RunIsCancelledByClose) {
    asio::io_context io;
    auto operations = CoreRelayOperations::make();
    Outcome out;
    auto body = []() -> async::Awaitable<int> {
        // The hour is never waited out. Unlike the bodies above, this wait can be cancelled, so
        // close ends it within the next drain.
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await timer.async_wait(asio::use_awaitable);
        co_return 1;
    };
    auto run = [operations, body, &io, &out]() -> async::Awaitable<void> {
        try {
            co_await operations->run(io.get_executor(), body);
        } catch (...) {
            out.error = std::current_exception();
        }
        out.done = true;
    };
    async::spawnTask(io.get_executor(), async::emptyContext(), run);
    drain(io);
    EXPECT_EQ(operations->activeCount(), 1u);
    operations->close();
    drain(io);
    EXPECT_TRUE(out.done);
    // An operation that was running when the table closed ends with a cancellation, while one
    // started after close gets the disconnected case.
    EXPECT_TRUE(async::isCancellation(out.error));
    EXPECT_EQ(operations->activeCount(), 0u);
}

TEST(RelayOperations, ACancelledCallerWaitsForTheBodyAndGetsItsOutcome) {
    asio::io_context io;
    auto operations = CoreRelayOperations::make();
    auto gate = CoreRelayGate::make();
    auto finishing = std::make_shared<async::OneShot<int>>();
    bool bodySawCancellation = false;
    // A body that does not stop when cancelled: it ends when the test says so, with a value.
    auto body = [finishing, &bodySawCancellation]() -> async::Awaitable<int> {
        // Holds off the cancel in the same way as in the first operations test: the wait cannot be
        // cancelled, and the state is read once it is over.
        const auto state = co_await asio::this_coro::cancellation_state;
        const int value = co_await finishing->wait(
            asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
        bodySawCancellation = async::cancellationRequested(state);
        co_return value;
    };
    std::optional<int> got;
    Outcome out;
    // Held around the operation as a relay connection holds its read or write gate.
    auto caller = [operations, gate, body, &io, &got, &out]() -> async::Awaitable<void> {
        co_await gate->acquire();
        try {
            got = co_await operations->run(io.get_executor(), body);
        } catch (...) {
            out.error = std::current_exception();
        }
        // Reached after a value and after an error alike. Because run() returns only when the body
        // has ended, the gate is never given up while the body is still at work.
        gate->release();
        out.done = true;
    };
    auto task = async::spawnTask(io.get_executor(), async::emptyContext(), caller);
    drain(io);
    ASSERT_EQ(operations->activeCount(), 1u);
    // The cancel goes to the caller, not to the table. It is passed on to the body, and the caller
    // stays in run() with the gate held.
    task.cancel();
    drain(io);
    EXPECT_FALSE(out.done) << "the caller left before the body ended";
    EXPECT_TRUE(gate->isOccupied());
    EXPECT_EQ(operations->activeCount(), 1u);

    finishing->resume(300);
    drain(io);
    ASSERT_TRUE(out.done);
    EXPECT_FALSE(out.error);
    // The body ended with a value, so the caller gets that value and no error, even though it was
    // cancelled before.
    EXPECT_EQ(got, 300);
    EXPECT_TRUE(bodySawCancellation) << "the caller's cancellation reaches the body";
    EXPECT_FALSE(gate->isOccupied());
    EXPECT_EQ(operations->activeCount(), 0u);
}

TEST(RelayConnection, CloseRunsOneClosingTaskWithTheDeadline) {
    asio::io_context io;
    std::uint64_t now = 5'000;
    // A clock under the test's control: the time is whatever now holds at the moment of the call,
    // and the coroutine beside it returns at once, so nothing waits for real time.
    CoreRelayCloseClock clock{[&] { return now; },
                              [](std::uint64_t) -> async::Awaitable<void> { co_return; }};
    auto inbox = CoreRelayInbox::make();
    CoreRelayConnection connection(io.get_executor(), inbox, clock);
    Outcome reading;
    reader(io, inbox, reading);
    drain(io);
    std::vector<std::uint64_t> bodies;
    // The time is 5,000 when close is first called, and the body is given 6,000 as its deadline,
    // which is 1,000 later.
    auto first = connection.close([&](std::uint64_t deadline) -> async::Awaitable<void> {
        bodies.push_back(deadline);
        co_return;
    });
    // The clock moves on between the two calls. A deadline worked out afresh would be 10,000, but
    // closing() still reports 6,000 at the end.
    now = 9'000;
    // This body must not run. If it did, its 0 would show up in bodies. The second call only gets
    // a handle that is done when the first closing is.
    auto second = connection.close([&](std::uint64_t) -> async::Awaitable<void> {
        bodies.push_back(0);
        co_return;
    });
    drain(io);
    EXPECT_EQ(bodies, (std::vector<std::uint64_t>{6'000}));
    EXPECT_TRUE(first.isDone());
    EXPECT_TRUE(second.isDone());
    // Closing the connection also closes the inbox it was given, which sends the waiting reader
    // away.
    EXPECT_EQ(localCase(reading.error), LocalCoreError::Case::disconnected);
    EXPECT_TRUE(connection.reads()->isClosed());
    EXPECT_TRUE(connection.writes()->isClosed());
    EXPECT_TRUE(connection.operations()->isClosed());
    EXPECT_EQ(connection.closing().deadline(), 6'000u);
}

TEST(RelaySend, CompletionEndsTheSpansThenResumesTheSender) {
    // queued and submitted hold the outcome expected of each span, and no value means that the
    // span must not exist. A send that was never admitted has no submitted span, and one without a
    // collector has neither.
    struct Case {
        const char* name;
        bool timed;
        bool admitted;
        std::exception_ptr error;
        std::optional<runtime_timing::Outcome> queued;
        std::optional<runtime_timing::Outcome> submitted;
    } cases[] = {
        {"still queued, failure", true, false, std::make_exception_ptr(std::runtime_error("x")),
         runtime_timing::Outcome::failure, std::nullopt},
        {"in a batch, failure", true, true, std::make_exception_ptr(std::runtime_error("x")),
         runtime_timing::Outcome::success, runtime_timing::Outcome::failure},
        {"in a batch, cancelled", true, true, std::make_exception_ptr(Cancelled()),
         runtime_timing::Outcome::success, runtime_timing::Outcome::cancelled},
        {"success", true, true, nullptr, runtime_timing::Outcome::success,
         runtime_timing::Outcome::success},
        {"no collector", false, true, std::make_exception_ptr(std::runtime_error("x")),
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        // Made even for the row that does not use it, so that its list of metrics can be checked
        // to be empty.
        auto collector = std::make_shared<CoreTimingCollector>();
        async::TaskContext context;
        if (c.timed)
            context.collector = collector;
        auto send = CoreRelaySend::make(Bytes(8, 1), Bytes{1, 2, 3}, context);
        // Admission ends the queue span with success and begins the submitted one. A later failure
        // therefore counts against the submitted span only, as the rows for a batch expect.
        if (c.admitted)
            send->admit();
        Outcome out;
        auto wait = [send, &out]() -> async::Awaitable<void> {
            try {
                co_await send->wait();
            } catch (...) {
                out.error = std::current_exception();
            }
            out.done = true;
        };
        async::spawnTask(io.get_executor(), async::emptyContext(), wait);
        drain(io);
        // The sender stays suspended, admitted or not, until finish() is called.
        EXPECT_FALSE(out.done);
        send->finish(c.error);
        drain(io);
        EXPECT_TRUE(out.done);
        EXPECT_EQ(out.error == nullptr, c.error == nullptr);
        if (c.error) {
            EXPECT_EQ(out.error, c.error); // the same error, a cancellation included
        }
        EXPECT_EQ(send->queued().has_value(), c.queued.has_value());
        EXPECT_EQ(send->submitted().has_value(), c.submitted.has_value());
        EXPECT_TRUE(!send->queued() || send->queued()->finished());
        EXPECT_TRUE(!send->submitted() || send->submitted()->finished());
        std::vector<std::pair<runtime_timing::Stage, runtime_timing::Outcome>> got;
        for (const auto& metric : collector->metrics()) {
            EXPECT_EQ(metric.sample.attempts, 1u);
            got.emplace_back(metric.stage, metric.outcome);
        }
        std::vector<std::pair<runtime_timing::Stage, runtime_timing::Outcome>> expected;
        if (c.queued)
            expected.emplace_back(runtime_timing::Stage::carrierQueue, *c.queued);
        if (c.submitted)
            expected.emplace_back(runtime_timing::Stage::carrierSubmit, *c.submitted);
        // Compares the order as well: where both spans exist, the queue comes before the
        // submission.
        EXPECT_EQ(got, expected);
    }
}

} // namespace
} // namespace pelko
