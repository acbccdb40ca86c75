/*
 * Tests the two ways of timing work: a span measures one piece of code, and a call follows work
 * from a submitter to an executor and back. Both find their collector, operation and correlations
 * in the task context, and do nothing but run the body when it has no collector. A call goes
 * through make, enter, end and complete, which give its admission, body and resume stages. The
 * same call feeds the store's timing model if the collector has one. Most tests use a fake clock,
 * moved by hand inside the bodies, so that durations come out exact.
 */
#include "core/async/actor.h"
#include "core/async/task.h"
#include "core/diagnostics/core_timing_call.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/tests/fake_clock.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using runtime_timing::Boundary;
using runtime_timing::Operation;
using runtime_timing::Outcome;
using runtime_timing::Stage;
using TimingSpanCallKind = CoreWorkCounters::Kind;
namespace asio = boost::asio;

// Runs a coroutine to its end on the calling thread and returns its value or rethrows its error.
// The completion handler takes a T even when there is an error, so T has to be default
// constructible.
template <class T> T runOnIo(asio::io_context& io, async::Awaitable<T> body) {
    std::promise<T> promise;
    auto future = promise.get_future();
    asio::co_spawn(io, std::move(body), [&](std::exception_ptr e, T v) {
        if (e)
            promise.set_exception(e);
        else
            promise.set_value(std::move(v));
    });
    io.run();
    // An io_context that has run out of work stays stopped, and another run() would return at
    // once. Restarting it lets a test pass the same context in again.
    io.restart();
    return future.get();
}

// The initializers depend on the order of the members: the collector takes the trace and the
// clock's function, and the context takes the collector. The collector is given no store here, so
// calls in these tests produce no store samples.
struct TimingTest : ::testing::Test {
    test_support::FakeClock clock;
    std::shared_ptr<CoreTimingTrace> trace = std::make_shared<CoreTimingTrace>(64);
    std::shared_ptr<CoreTimingCollector> collector =
        CoreTimingCollector::make(nullptr, trace, clock.function());
    async::TaskContext context = [this] {
        async::TaskContext c;
        c.collector = collector;
        c.operation = Operation::command;
        // Two random correlations let a test tell whether the trace records carry the task's own
        // values and do not mix up the two.
        c.correlation = Uuid::random();
        c.parentCorrelation = Uuid::random();
        return c;
    }();

    CoreTimingCollector::Sample sample(Operation o, Stage s, Outcome u) {
        return collector->sample(o, s, u);
    }
    std::uint64_t count(TimingSpanCallKind k) { return collector->work().snapshot().value(k); }
};

// Code can be instrumented without checking whether timing is on: without a collector the bodies
// still run and their results come back, but no span or call is created. The fixture's collector
// is not in the empty context, so it has to stay untouched.
TEST_F(TimingTest, NothingHappensWithoutACollector) {
    async::TaskContext empty;
    EXPECT_FALSE(CoreTimingSpan::begin(empty, Stage::sqlStep).has_value());
    EXPECT_EQ(CoreTimingSpan::measure(empty, Stage::sqlStep, [] { return 4; }), 4);
    EXPECT_EQ(CoreTimingCall::enterCurrent(empty, Boundary::reserve, nullptr), nullptr);
    asio::io_context io;
    auto seenCall = runOnIo<bool>(io, [&]() -> async::Awaitable<bool> {
        // No context is bound around this submission, so the submitted work must find no call in
        // its own context either.
        co_return co_await CoreTimingCall::submit(Boundary::reserve,
                                                  [&]() -> async::Awaitable<bool> {
                                                      auto ctx = co_await async::currentContext();
                                                      co_return ctx->call != nullptr;
                                                  }());
    }());
    EXPECT_FALSE(seenCall);
    EXPECT_TRUE(collector->metrics().empty());
    EXPECT_EQ(count(TimingSpanCallKind::spansStarted), 0u);
}

TEST_F(TimingTest, SpanRecordsOnceWithTheTaskValues) {
    auto span = CoreTimingSpan::begin(context, Stage::frameSeal);
    ASSERT_TRUE(span);
    // 300'000 ns lies between 100'001 and 500'000, which is bin 1.
    clock.now += 300'000;
    span->record(Outcome::success);
    // The first outcome stands. If a second record counted, a span closed both by its body and by
    // a cleanup path would appear twice, and spansFinished would exceed spansStarted.
    span->record(Outcome::failure); // no second sample
    auto s = sample(Operation::command, Stage::frameSeal, Outcome::success);
    EXPECT_EQ(s.attempts, 1u);
    EXPECT_EQ(s.sumNanoseconds, 300'000u);
    EXPECT_EQ(s.bins[1], 1u);
    EXPECT_EQ(sample(Operation::command, Stage::frameSeal, Outcome::failure).attempts, 0u);
    EXPECT_EQ(count(TimingSpanCallKind::spansStarted), 1u);
    EXPECT_EQ(count(TimingSpanCallKind::spansFinished), 1u);
    auto records = trace->snapshot().records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].correlation, context.correlation);
    EXPECT_EQ(records[0].parentCorrelation, context.parentCorrelation);
    EXPECT_EQ(records[0].stage, Stage::frameSeal);
}

// Measuring has to be transparent to errors: the sample is filed under the outcome that fits the
// error, and the same error then reaches the caller. The synchronous and the coroutine form are
// both checked, with separate stages so that their counts cannot mix.
TEST_F(TimingTest, MeasuredErrorsPassThroughWithTheirOutcome) {
    struct Case {
        std::exception_ptr error;
        Outcome outcome;
    };
    const Case cases[] = {
        {std::make_exception_ptr(Cancelled{}), Outcome::cancelled},
        {std::make_exception_ptr(std::runtime_error("disk")), Outcome::failure},
    };
    asio::io_context io;
    for (const auto& c : cases) {
        EXPECT_THROW(CoreTimingSpan::measure(context, Stage::sqlStep,
                                             [&]() -> int { std::rethrow_exception(c.error); }),
                     std::exception);
        EXPECT_EQ(sample(Operation::command, Stage::sqlStep, c.outcome).attempts, 1u);

        auto bound = std::make_shared<async::TaskContext>(context);
        auto body = [&]() -> async::Awaitable<int> {
            std::rethrow_exception(c.error);
            // This statement is never reached, but without a co_return the lambda would not be a
            // coroutine and would throw when called, before anything was being measured.
            co_return 0;
        };
        auto measured = [&]() -> async::Awaitable<int> {
            co_return co_await CoreTimingSpan::measureAsync(Stage::frameOpen, body());
        };
        bool rethrown = false;
        try {
            // Unlike measure, measureAsync is given no context, so one has to be bound around it
            // for it to find the collector.
            runOnIo<int>(io, async::withContext<int>(bound, measured()));
        } catch (const Cancelled&) {
            rethrown = c.outcome == Outcome::cancelled;
        } catch (const std::runtime_error& e) {
            rethrown = std::string(e.what()) == "disk";
        }
        EXPECT_TRUE(rethrown);
        EXPECT_EQ(sample(Operation::command, Stage::frameOpen, c.outcome).attempts, 1u);
    }
}

// A span is handed out even when its start could not be read. The attempt is therefore still
// counted, and the missing duration shows up as unavailable in both the sample and the trace
// instead of as a false zero.
TEST_F(TimingTest, ClockFailureAtSpanStartIsUnavailable) {
    clock.scripted.push_back(std::nullopt);
    auto span = CoreTimingSpan::begin(context, Stage::sqlPrepare);
    span->record(Outcome::success);
    auto s = sample(Operation::command, Stage::sqlPrepare, Outcome::success);
    EXPECT_EQ(s.attempts, 1u);
    EXPECT_EQ(s.unavailable, 1u);
    EXPECT_EQ(trace->snapshot().unavailable, 1u);
}

// The body runs on another strand, as real executors do. The clock moves 1'000 ns before the
// boundary is entered, then 2'000 ns and 500 ns inside it, so admission is 1'000 and the body
// 2'500, the nested span included.
TEST_F(TimingTest, ReserveCallUnderCommandAndSpansInsideUnderReservation) {
    asio::io_context io;
    auto bound = std::make_shared<async::TaskContext>(context);
    async::Strand actor = async::makeStrand(io.get_executor());
    int owner = 0;
    auto executorSide = [&]() -> async::Awaitable<int> {
        return async::runOn(actor, [&]() -> async::Awaitable<int> {
            auto ctx = co_await async::currentContext();
            clock.now += 1'000; // admission
            // The context read on the actor carries the call made by submit, and runBoundary
            // enters that call because the boundary matches.
            co_return CoreTimingCall::runBoundary(*ctx, Boundary::reserve, &owner, [&] {
                clock.now += 2'000; // body
                // The span gets the same context as the boundary, yet its sample lands under
                // reservation: while the reserve body runs, that operation takes the place of the
                // submitter's command.
                return CoreTimingSpan::measure(*ctx, Stage::sqlStep, [&] {
                    clock.now += 500;
                    return 42;
                });
            });
        });
    };
    auto submitter = [&]() -> async::Awaitable<int> {
        int v = co_await CoreTimingCall::submit(Boundary::reserve, executorSide());
        co_return v;
    };
    EXPECT_EQ(runOnIo<int>(io, async::withContext<int>(bound, submitter())), 42);

    auto admission = sample(Operation::command, Stage::reserveAdmission, Outcome::success);
    auto body = sample(Operation::command, Stage::reserveBody, Outcome::success);
    auto resume = sample(Operation::command, Stage::reserveResume, Outcome::success);
    EXPECT_EQ(admission.attempts, 1u);
    EXPECT_EQ(admission.sumNanoseconds, 1'000u);
    EXPECT_EQ(body.sumNanoseconds, 2'500u);
    // The clock does not move after the body, so resume lasts zero nanoseconds; it still has to be
    // a measured attempt and not an unavailable one.
    EXPECT_EQ(resume.attempts, 1u);
    EXPECT_EQ(resume.unavailable, 0u);
    EXPECT_EQ(sample(Operation::reservation, Stage::sqlStep, Outcome::success).attempts, 1u);
    EXPECT_EQ(sample(Operation::command, Stage::sqlStep, Outcome::success).attempts, 0u);
    EXPECT_EQ(count(TimingSpanCallKind::callsStarted), 1u);
    EXPECT_EQ(count(TimingSpanCallKind::callsReturned), 1u);
    // The call's stages and the nested span have to share the submitter's correlations, or the
    // records of one task could not be joined up afterwards.
    for (const auto& record : trace->snapshot().records) {
        EXPECT_EQ(record.correlation, context.correlation);
        EXPECT_EQ(record.parentCorrelation, context.parentCorrelation);
    }
}

// Steps through the calls by hand, without coroutines, to reach orders that submit and runBoundary
// would seldom produce. Each part uses its own boundary, so the samples of one part do not disturb
// the next.
TEST_F(TimingTest, CallStateMachine) {
    // Completed without ever being entered: three unavailable samples and trace records.
    auto never = CoreTimingCall::make(collector, Operation::status, Boundary::status, context);
    never->complete(Outcome::success);
    // An unentered call still reports each of its three stages, so the attempts of a boundary's
    // stages stay equal and the loss is visible in the unavailable counts.
    for (auto stage : {Stage::statusAdmission, Stage::statusBody, Stage::statusResume}) {
        auto s = sample(Operation::status, stage, Outcome::success);
        EXPECT_EQ(s.attempts, 1u);
        EXPECT_EQ(s.unavailable, 1u);
    }
    EXPECT_EQ(trace->snapshot().unavailable, 3u);
    never->complete(Outcome::failure); // second complete does nothing
    never->enter(nullptr);             // nor does enter after complete
    EXPECT_FALSE(never->isEntered());
    // The repeated complete must not count the call as returned a second time.
    EXPECT_EQ(count(TimingSpanCallKind::callsReturned), 1u);

    // The executor's failure wins over the submitter's success.
    auto failed = CoreTimingCall::make(collector, Operation::command, Boundary::message, context);
    failed->enter(nullptr);
    failed->end(Outcome::failure);
    failed->complete(Outcome::success);
    // Admission is filed under failure as well, although it was over before the body failed. The
    // call therefore has to hold its stages back until the final outcome is known.
    for (auto stage : {Stage::messageAdmission, Stage::messageBody, Stage::messageResume}) {
        EXPECT_EQ(sample(Operation::command, stage, Outcome::failure).attempts, 1u);
        EXPECT_EQ(sample(Operation::command, stage, Outcome::success).attempts, 0u);
    }

    // Completed while entered: body and resume are unavailable.
    auto entered = CoreTimingCall::make(collector, Operation::feed, Boundary::socket, context);
    entered->enter(nullptr);
    entered->end(Outcome::success); // still records the body below
    entered->complete(Outcome::cancelled);
    EXPECT_EQ(sample(Operation::feed, Stage::socketBody, Outcome::success).unavailable, 0u);
    auto enteredOnly = CoreTimingCall::make(collector, Operation::feed, Boundary::cursor, context);
    enteredOnly->enter(nullptr);
    // With no end, the call has a time for submission and one for entry. Admission can be measured
    // from these two, while body and resume both lack the instant at which the body ended.
    enteredOnly->complete(Outcome::cancelled);
    EXPECT_EQ(sample(Operation::feed, Stage::cursorAdmission, Outcome::cancelled).unavailable, 0u);
    EXPECT_EQ(sample(Operation::feed, Stage::cursorBody, Outcome::cancelled).unavailable, 1u);
    EXPECT_EQ(sample(Operation::feed, Stage::cursorResume, Outcome::cancelled).unavailable, 1u);
}

// A context can still carry the call of one boundary when code of another is reached. That code
// must not enter the call, or the wait would be charged to the wrong executor; its body runs all
// the same, untimed by this call.
TEST_F(TimingTest, ExecutorOfAnotherBoundaryDoesNotEnter) {
    auto call = CoreTimingCall::make(collector, Operation::command, Boundary::cursor, context);
    async::TaskContext carrying = context;
    carrying.call = call;
    EXPECT_EQ(CoreTimingCall::enterCurrent(carrying, Boundary::events, nullptr), nullptr);
    EXPECT_FALSE(call->isEntered());
    EXPECT_EQ(CoreTimingCall::runBoundary(carrying, Boundary::events, nullptr, [] { return 1; }),
              1);
    // The call was never entered, so completing it leaves its admission without an end.
    call->complete(Outcome::success);
    EXPECT_EQ(sample(Operation::command, Stage::cursorAdmission, Outcome::success).unavailable, 1u);
}

// Cancels work that is waiting inside a boundary. The timer's wait ends with an error, and the
// body has to be filed as cancelled and not as failed.
TEST_F(TimingTest, CancelledSubmissionIsRecordedCancelled) {
    asio::io_context io;
    auto bound = std::make_shared<async::TaskContext>(context);
    auto executor = [&]() -> async::Awaitable<void> {
        co_await CoreTimingCall::runBoundaryAsync(
            Boundary::socket, [&]() -> async::Awaitable<void> {
                asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
                co_await timer.async_wait(asio::use_awaitable);
            }());
    };
    auto submitter = [&]() -> async::Awaitable<void> {
        co_await CoreTimingCall::submit(Boundary::socket, executor());
    };
    auto task = async::spawnTask(io.get_executor(), bound, submitter);
    // poll() runs what is ready without blocking, which brings the coroutine as far as its timer.
    // Cancelling sooner could end the task before it entered the boundary, and there would be no
    // running body to check.
    io.poll();
    task.cancel();
    // Lets the cancelled coroutines unwind and record. If the cancellation did not reach the
    // timer, this would block for the full hour.
    io.run();
    EXPECT_EQ(sample(Operation::command, Stage::socketBody, Outcome::cancelled).attempts, 1u);
    EXPECT_EQ(sample(Operation::command, Stage::socketBody, Outcome::failure).attempts, 0u);
}

// Rebinding the operation serves the samples alone, so it is skipped for a context without a
// collector. The unmeasured task keeps the default operation, other.
TEST_F(TimingTest, WithOperationBindsOnlyWhenMeasuring) {
    asio::io_context io;
    auto operationSeen = [&]() -> async::Awaitable<Operation> {
        auto ctx = co_await async::currentContext();
        co_return ctx->operation;
    };
    auto measured = std::make_shared<async::TaskContext>(context);
    auto run = [&](async::TaskContextPtr bound) {
        return runOnIo<Operation>(
            io, async::withContext<Operation>(
                    bound, runtime_timing::withOperation(Operation::preflight, operationSeen())));
    };
    EXPECT_EQ(run(measured), Operation::preflight);
    auto unmeasured = std::make_shared<async::TaskContext>();
    EXPECT_EQ(run(unmeasured), Operation::other);
}

TEST(StoreTimingThroughCalls, AdmissionSamples) {
    // The clock starts at 1 ms because the trace does not accept a start of 0. Starting there
    // would make the read's own admission unavailable and raise the count of 8 checked below.
    test_support::FakeClock clock = test_support::startingAt(1'000'000);
    auto store = std::make_shared<CoreStoreTiming>(clock.function());
    auto collector =
        CoreTimingCollector::make(store, std::make_shared<CoreTimingTrace>(8), clock.function());
    async::TaskContext context;
    context.collector = collector;
    context.operation = Operation::feed;
    int database = 0;
    constexpr std::uint64_t kMs = 1'000'000;

    // make also submits the operation to the store. On the clock, the read is submitted at 1 ms
    // and the persist at 2 ms; the persist runs from 3 to 9 ms and the read enters at 11 ms. The
    // read thus waits 10 ms, 6 of them behind the persist.
    auto read = CoreTimingCall::make(collector, Operation::feed, Boundary::events, context);
    clock.now += kMs;
    auto persist = CoreTimingCall::make(collector, Operation::command, Boundary::persist, context);
    clock.now += kMs;
    // Both calls enter with the same address, which the store uses as its owner; a different one
    // would make the snapshot invalid.
    persist->enter(&database);
    clock.now += 6 * kMs;
    persist->end(Outcome::success);
    persist->complete(Outcome::success);
    clock.now += 2 * kMs;
    read->enter(&database);
    read->end(Outcome::success);
    read->complete(Outcome::success);

    auto sample = [&](Operation o, Stage s) { return collector->sample(o, s, Outcome::success); };
    EXPECT_EQ(sample(Operation::feed, Stage::storeAdmission).sumNanoseconds, 10 * kMs);
    EXPECT_EQ(sample(Operation::feed, Stage::storePersistOverlap).sumNanoseconds, 6 * kMs);
    // No overlap with a read is still a measurement: it counts as an attempt with a sum of zero.
    EXPECT_EQ(sample(Operation::feed, Stage::storeReadOverlap).attempts, 1u);
    EXPECT_EQ(sample(Operation::feed, Stage::storeReadOverlap).sumNanoseconds, 0u);
    EXPECT_EQ(sample(Operation::feed, Stage::storeUnattributedAdmission).sumNanoseconds, 4 * kMs);
    // The persist's store samples go under replicaPersist, whatever the submitter's operation.
    EXPECT_EQ(sample(Operation::replicaPersist, Stage::storeAdmission).sumNanoseconds, kMs);
    // The call's own stages stay under the submitter's operation, command; the persist's store
    // stages do not.
    EXPECT_EQ(sample(Operation::command, Stage::persistBody).sumNanoseconds, 6 * kMs);
    // Store samples have no instants: each counts one unavailable trace record.
    EXPECT_EQ(collector->trace()->snapshot().unavailable, 8u);
    auto s = store->snapshot();
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.completed, (CoreStoreTiming::Pair{1, 1}));
}

// Shows that a bound context follows a task onto another strand and ends with the coroutine it was
// bound around. It uses real threads and the default clock, so it checks the number of attempts
// and no durations.
TEST(TaskContextTiming, ChildSeesCollectorAndCorrelationAcrossStrands) {
    asio::thread_pool pool(4);
    async::Strand caller = async::makeStrand(pool.get_executor());
    async::Strand database = async::makeStrand(pool.get_executor());
    auto collector = CoreTimingCollector::make();
    auto correlation = Uuid::random();
    struct Seen {
        std::shared_ptr<CoreTimingCollector> collector;
        std::optional<Uuid> correlation;
        // Set by asking the strand itself. With four pool threads, comparing thread ids would
        // prove nothing, since a strand may move between threads.
        bool onExpectedStrand;
    };
    auto inner = [&]() -> async::Awaitable<Seen> {
        return async::runOn(database, [&]() -> async::Awaitable<Seen> {
            auto ctx = co_await async::currentContext();
            CoreTimingSpan::measure(*ctx, Stage::sqlStep, [] {});
            co_return Seen{ctx->collector, ctx->correlation, database.running_in_this_thread()};
        });
    };
    auto outer = [&]() -> async::Awaitable<std::pair<Seen, Seen>> {
        // The binding is made from the current context with two fields changed. It applies to
        // inner() alone, so the context read after it must show no collector.
        auto ctx = (co_await async::currentContext())->with([&](async::TaskContext& c) {
            c.collector = collector;
            c.correlation = correlation;
        });
        auto there = co_await async::withContext(ctx, inner());
        auto after = co_await async::currentContext();
        co_return std::pair{
            there, Seen{after->collector, after->correlation, caller.running_in_this_thread()}};
    };
    std::promise<std::pair<Seen, Seen>> promise;
    asio::co_spawn(caller, outer(), [&](std::exception_ptr e, std::pair<Seen, Seen> v) {
        if (e)
            promise.set_exception(e);
        else
            promise.set_value(v);
    });
    // The test's own thread is not part of the pool. It waits here while the pool does the work,
    // which keeps the locals captured by reference alive until the result is in.
    auto [there, after] = promise.get_future().get();
    EXPECT_EQ(there.collector, collector);
    EXPECT_EQ(there.correlation, correlation);
    EXPECT_TRUE(there.onExpectedStrand);
    EXPECT_EQ(after.collector, nullptr); // the binding ended with its body
    EXPECT_TRUE(after.onExpectedStrand); // back on the caller's strand
    EXPECT_EQ(collector->sample(Operation::other, Stage::sqlStep, Outcome::success).attempts, 1u);
}

} // namespace
} // namespace pelko
