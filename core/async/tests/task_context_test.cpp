/*
 * Follows a TaskContext as a coroutine enters a rebinding, hops to another strand, starts a task
 * of its own or calls into the blocking pool. The bodies record what currentContext gives at each
 * point, and the tests compare it with what was bound outside. The context travels with the
 * executor, which is why one test inspects the ContextExecutor wrapper directly. runToEnd starts a
 * body and hands its result or exception back to the test through a promise.
 */
#include "core/async/actor.h"
#include "core/async/engine.h"
#include "core/async/task_context.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <future>
#include <gtest/gtest.h>

namespace pelko::async {
namespace {

using Operation = runtime_timing::Operation;

// Runs a coroutine to its end and returns its value or throws its exception. Pass the driver that
// belongs to `ex`: an io_context is run on the calling thread, while a pool has threads of its own
// and is only waited for. T needs a default constructor, because on failure Asio passes an empty T
// beside the exception.
template <class T>
T runToEnd(asio::any_io_executor ex, Awaitable<T> body, asio::thread_pool* pool,
           asio::io_context* io) {
    std::promise<T> promise;
    auto future = promise.get_future();
    asio::co_spawn(ex, std::move(body), [&](std::exception_ptr e, T v) {
        if (e)
            promise.set_exception(e);
        else
            promise.set_value(std::move(v));
    });
    // Has to come before get(): no other thread runs this io_context, so get() would block
    // forever.
    if (io)
        io->run();
    if (pool)
        future.wait();
    return future.get();
}

struct Seen {
    std::optional<Uuid> correlation;
    std::optional<Uuid> parent;
    Operation operation;
    // Whether the recording code ran on the strand expected at that point, which is the actor's
    // for the hop and the caller's for the rest.
    bool onStrand;
};

TEST(TaskContext, ChildSeesParentValuesAcrossAHopAndBack) {
    asio::thread_pool pool(4);
    Strand caller = makeStrand(pool.get_executor());
    Strand actor = makeStrand(pool.get_executor());
    const Uuid correlation = Uuid::random();
    const Uuid parent = Uuid::random();

    auto body = [&]() -> Awaitable<std::vector<Seen>> {
        // Filled from several pool threads without a lock: each step is awaited before the next
        // one goes on, so only one coroutine touches it at a time.
        std::vector<Seen> seen;
        auto ctx = co_await currentContext();
        // with() gives a new context and leaves ctx as it was. The operation set here differs from
        // the one expected outside the rebinding, so a lost binding would show in that field too.
        auto bound = ctx->with([&](TaskContext& c) {
            c.correlation = correlation;
            c.parentCorrelation = parent;
            c.operation = static_cast<Operation>(3);
        });
        co_await withContext(bound, [&]() -> Awaitable<void> {
            // Hop onto the other actor's strand ...
            co_await runOn(actor, [&]() -> Awaitable<void> {
                auto inner = co_await currentContext();
                seen.push_back({inner->correlation, inner->parentCorrelation, inner->operation,
                                actor.running_in_this_thread()});
                // ... and from there to a task it starts itself.
                auto ex = co_await inheriting(caller);
                // Awaited, so this record is made before the one after the hop. The caller's
                // strand is free to run the task, because the coroutine that came from it is
                // suspended meanwhile.
                co_await asio::co_spawn(
                    ex,
                    [&]() -> Awaitable<void> {
                        auto grandchild = co_await currentContext();
                        seen.push_back({grandchild->correlation, grandchild->parentCorrelation,
                                        grandchild->operation, caller.running_in_this_thread()});
                    },
                    asio::use_awaitable);
            });
            // ... and back on the caller's strand with the same values.
            auto back = co_await currentContext();
            seen.push_back({back->correlation, back->parentCorrelation, back->operation,
                            caller.running_in_this_thread()});
        }());
        auto after = co_await currentContext();
        seen.push_back({after->correlation, after->parentCorrelation, after->operation,
                        caller.running_in_this_thread()});
        co_return seen;
    };

    auto seen = runToEnd<std::vector<Seen>>(caller, body(), &pool, nullptr);
    // Stops the test here if a record is missing, as the checks below index all four.
    ASSERT_EQ(seen.size(), 4u);
    // The first three records come from the hop, the task started from it and the return to the
    // caller, all inside the rebinding.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].correlation, correlation) << i;
        EXPECT_EQ(seen[i].parent, parent) << i;
        EXPECT_EQ(seen[i].operation, static_cast<Operation>(3)) << i;
        EXPECT_TRUE(seen[i].onStrand) << i;
    }
    // The rebinding ended with its body: the outer (empty) values are back.
    EXPECT_EQ(seen[3].correlation, std::nullopt);
    EXPECT_EQ(seen[3].operation, static_cast<Operation>(7));
    EXPECT_TRUE(seen[3].onStrand);
}

// Attaching a context wraps the executor once; attaching none (or the empty one) gives back the
// bare executor, which carries the empty context all the same, so a task carrying nothing makes
// no wrapper per hop.
TEST(TaskContext, AttachingNoContextGivesTheBareExecutor) {
    asio::io_context io;
    const asio::any_io_executor bare = makeStrand(io.get_executor());
    const TaskContextPtr first =
        emptyContext()->with([](TaskContext& c) { c.correlation = Uuid::random(); });
    const TaskContextPtr second =
        emptyContext()->with([](TaskContext& c) { c.correlation = Uuid::random(); });
    // An executor that already has a wrapper, used as the input of the last two rows.
    const asio::any_io_executor carrying = withContextExecutor(bare, first);
    struct Row {
        const char* name;
        asio::any_io_executor executor;
        TaskContextPtr context;
        bool wrapped;
        // A null context is expected to read back as the empty one.
        TaskContextPtr expected;
    } rows[] = {
        {"bare, none", bare, nullptr, false, emptyContext()},
        {"bare, empty", bare, emptyContext(), false, emptyContext()},
        {"bare, a context", bare, first, true, first},
        {"carrying, empty", carrying, emptyContext(), false, emptyContext()},
        {"carrying, another", carrying, second, true, second},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const asio::any_io_executor result = withContextExecutor(row.executor, row.context);
        // target() gives null unless the executor holds exactly this type, so it tells a wrapped
        // executor from a bare one.
        const auto* wrapper = result.target<ContextExecutor>();
        EXPECT_EQ(wrapper != nullptr, row.wrapped);
        // Compares pointers and not contents, so emptyContext() must keep giving the same object.
        // In the last row, second has to replace first.
        EXPECT_EQ(contextOf(result), row.expected);
        // Never a wrapper around a wrapper: the strand is always one step away.
        const asio::any_io_executor& inner = wrapper ? wrapper->inner() : result;
        EXPECT_EQ(inner, bare);
    }

    // A hop of a task that carries nothing runs its body on the bare strand.
    Strand actor = makeStrand(io.get_executor());
    bool bareInBody = false;
    auto body = [&]() -> Awaitable<int> {
        co_await runOn(actor, [&]() -> Awaitable<void> {
            const asio::any_io_executor executor = co_await asio::this_coro::executor;
            // The strand check matters as well: a body that never hopped would also see a bare
            // executor with the empty context.
            bareInBody = executor.target<ContextExecutor>() == nullptr &&
                         contextOf(executor) == emptyContext() && actor.running_in_this_thread();
        });
        co_return 0;
    };
    runToEnd<int>(io.get_executor(), body(), nullptr, &io);
    EXPECT_TRUE(bareInBody);
}

TEST(TaskContext, NestedRebindingRestoresEachOuterValue) {
    asio::io_context io;
    const Uuid outer = Uuid::random();
    const Uuid inner = Uuid::random();
    auto body = [&]() -> Awaitable<std::vector<std::optional<Uuid>>> {
        std::vector<std::optional<Uuid>> trail;
        // Reads the context at the moment it is awaited, not when it is called, since a
        // coroutine's body does not start before that.
        auto record = [&]() -> Awaitable<void> {
            trail.push_back((co_await currentContext())->correlation);
        };
        co_await record();
        auto base = co_await currentContext();
        co_await withContext(
            base->with([&](TaskContext& c) { c.correlation = outer; }), [&]() -> Awaitable<void> {
                co_await record();
                auto mid = co_await currentContext();
                // The record() passed here is created under the outer binding but starts inside
                // the inner one, so it logs inner.
                co_await withContext(mid->with([&](TaskContext& c) { c.correlation = inner; }),
                                     record());
                co_await record();
            }());
        co_await record();
        co_return trail;
    };
    auto trail =
        runToEnd<std::vector<std::optional<Uuid>>>(io.get_executor(), body(), nullptr, &io);
    // One entry per record() call: before any binding, in the outer one, in the inner one, back in
    // the outer one, and after both.
    std::vector<std::optional<Uuid>> expected{std::nullopt, outer, inner, outer, std::nullopt};
    EXPECT_EQ(trail, expected);
}

TEST(TaskContext, ErrorsPassThroughARebindingAndAHop) {
    asio::io_context io;
    Strand actor = makeStrand(io.get_executor());
    auto body = [&]() -> Awaitable<int> {
        auto ctx = co_await currentContext();
        try {
            // The error has to cross two layers, first the hop back from the actor's strand and
            // then the end of the rebinding, and arrive with its type and text intact.
            co_await withContext(ctx, runOn(actor, []() -> Awaitable<int> {
                                     throw std::runtime_error("boom");
                                     co_return 1;
                                 }));
        } catch (const std::runtime_error& e) {
            // 7 means the right error arrived; 0 stands for a different text here and for no error
            // at all below.
            co_return std::string(e.what()) == "boom" ? 7 : 0;
        }
        co_return 0;
    };
    EXPECT_EQ(runToEnd<int>(io.get_executor(), body(), nullptr, &io), 7);
}

TEST(Engine, RunBlockingCarriesTheContextToThePool) {
    Engine engine({1, 2});
    Strand db = engine.makeBlockingStrand();
    Strand actor = engine.makeStrand();
    const Uuid correlation = Uuid::random();
    auto body = [&]() -> Awaitable<int> {
        auto ctx =
            (co_await currentContext())->with([&](TaskContext& c) { c.correlation = correlation; });
        // The body is a plain function and cannot await currentContext, so it takes the context as
        // a parameter. It yields 5 if the correlation arrived and -1 if not.
        co_return co_await withContext(ctx, runBlocking(db, [&](const TaskContext& c) {
                                           EXPECT_TRUE(db.running_in_this_thread());
                                           return c.correlation == correlation ? 5 : -1;
                                       }));
    };
    std::promise<int> promise;
    asio::co_spawn(actor, body(), [&](std::exception_ptr e, int v) {
        if (e)
            promise.set_exception(e);
        else
            promise.set_value(v);
    });
    // The engine's own threads run the coroutine. Blocking here keeps the body and the strands it
    // refers to alive until the result is in.
    EXPECT_EQ(promise.get_future().get(), 5);
}

} // namespace
} // namespace pelko::async
