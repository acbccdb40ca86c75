// A synchronous body (a turn, a blocking call) is one hand-off to its target and one back: what
// its caller sees of it, and what must hold while the caller's frame may end at any moment.

#include "core/async/actor.h"
#include "core/async/engine.h"
#include "core/async/run_on.h"
#include "core/async/task.h"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelko::async {
namespace {

class Log : public Actor<Log> {
  public:
    static std::shared_ptr<Log> make(const asio::any_io_executor& executor) {
        return std::shared_ptr<Log>(new Log(executor));
    }
    // Called by a turn already running on the strand: the nested turn runs at once.
    Awaitable<void> nested() {
        return hop([this]() -> Awaitable<void> {
            asio::post(strand(), [this] { entries.push_back("queued before"); });
            co_await turn([](Log& log) { log.entries.push_back("nested turn"); });
            entries.push_back("caller resumed");
        });
    }
    Awaitable<std::string> echo(std::string text) {
        auto body = [text](Log& log) {
            log.assertOnStrand();
            return text;
        };
        return turn(body);
    }
    std::vector<std::string> entries;

  private:
    explicit Log(const asio::any_io_executor& executor) : Actor(executor) {}
};

// No default constructor, no copy: the result travels by move only.
struct Token {
    explicit Token(int v) : value(std::make_unique<int>(v)) {}
    std::unique_ptr<int> value;
};

TEST(SynchronousCall, KeepsTheCallersWorkCountedAndMovesAResultWithoutDefault) {
    asio::thread_pool pool(1);
    asio::io_context io;
    std::optional<Token> got;
    auto caller = [&]() -> Awaitable<void> {
        auto slow = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return Token(7);
        };
        got.emplace(co_await runBlocking(pool.get_executor(), slow));
    };
    asio::co_spawn(io, caller, asio::detached);
    io.run(); // returns only once the caller has resumed: nothing else keeps `io` busy
    pool.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got->value, 7);
}

TEST(SynchronousCall, ANestedTurnRunsAtOnceAndResumesItsCallerBehindQueuedWork) {
    asio::io_context io;
    auto log = Log::make(io.get_executor());
    asio::co_spawn(io, log->nested(), asio::detached);
    io.run();
    EXPECT_EQ(log->entries,
              (std::vector<std::string>{"nested turn", "queued before", "caller resumed"}));
}

TEST(SynchronousCall, ABodysErrorReachesTheCallerAndAnAbortedOneAsCancelled) {
    asio::io_context io;
    Strand strand = makeStrand(io.get_executor());
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* end;
    };
    const Case cases[] = {
        {"runtime_error", [] { throw std::runtime_error("bad row"); }, "runtime_error: bad row"},
        {"aborted operation",
         [] { throw boost::system::system_error(asio::error::operation_aborted); }, "Cancelled"},
        {"Cancelled", [] { throw Cancelled{}; }, "Cancelled"},
        {"returns", [] {}, "returned"},
    };
    for (const auto& c : cases) {
        std::string end = "none";
        auto caller = [&]() -> Awaitable<void> {
            try {
                co_await runBlocking(strand, c.body);
                end = "returned";
            } catch (const Cancelled&) {
                end = "Cancelled";
            } catch (const std::runtime_error& e) {
                end = std::string("runtime_error: ") + e.what();
            }
        };
        asio::co_spawn(io, caller, asio::detached);
        io.run();
        io.restart();
        EXPECT_EQ(end, c.end) << c.name;
    }
}

// The caller's frame and task end the moment it resumes, on another thread than the body's,
// while cancellation races the start: under TSan, the target side must touch nothing of theirs
// once the completion is posted.
TEST(SynchronousCall, TheCallerEndingAsItResumesRacesNothingOfTheTargetSide) {
    Engine engine(EngineOptions{.ioThreads = 2, .blockingThreads = 2});
    constexpr int kRounds = 2000;
    std::atomic<int> ends{0};
    const std::string text(100, 'x');
    for (int round = 0; round < kRounds; ++round) {
        auto log = Log::make(round % 2 ? engine.blockingExecutor() : engine.executor());
        Strand blocking = engine.makeBlockingStrand();
        auto body = [log, blocking, &ends, &text, round]() -> Awaitable<void> {
            try {
                if (round % 4 < 2) {
                    std::string echoed = co_await log->echo(text);
                    EXPECT_EQ(echoed, text);
                } else {
                    auto read = [&text](const TaskContext&) { return std::string(text); };
                    std::string read_ = co_await runBlocking(blocking, read);
                    EXPECT_EQ(read_, text);
                }
            } catch (const Cancelled&) {
            }
            ++ends;
        };
        auto task = spawnTask(engine.makeStrand(), emptyContext(), body);
        log.reset();
        if (round % 3 == 0)
            task.cancel();
        while (!task.isDone())
            std::this_thread::yield();
    }
    EXPECT_EQ(ends.load(), kRounds);
}

// A caller's io_context goes as soon as its run() returns, while the pool thread that posted the
// completion may still be inside that post: the caller's work stays counted until the post is
// over, so run() cannot return before (under TSan, a context destroyed under a post shows).
TEST(SynchronousCall, TheCallersContextMayGoTheMomentItsRunReturns) {
    asio::thread_pool pool(2);
    int sum = 0;
    for (int round = 0; round < 500; ++round) {
        asio::io_context io;
        auto caller = [&]() -> Awaitable<void> {
            sum += co_await runBlocking(pool.get_executor(), [] { return 1; });
        };
        asio::co_spawn(io, caller, asio::detached);
        io.run();
    }
    pool.join();
    EXPECT_EQ(sum, 500);
}

// An owner may also run its io_context only until its caller is done and drop it then, whatever
// work is still counted (as a test running one coroutine to its end does): the caller goes on
// only once the pool thread has let go of the context, so the context never goes under the post.
TEST(SynchronousCall, TheCallersContextMayGoTheMomentTheCallerIsDone) {
    asio::thread_pool pool(2);
    int sum = 0;
    for (int round = 0; round < 500; ++round) {
        asio::io_context io;
        bool done = false;
        auto caller = [&]() -> Awaitable<void> {
            sum += co_await runBlocking(pool.get_executor(), [] { return 1; });
            done = true;
        };
        asio::co_spawn(io, caller, asio::detached);
        while (!done)
            io.run_one();
    }
    pool.join();
    EXPECT_EQ(sum, 500);
}

} // namespace
} // namespace pelko::async
