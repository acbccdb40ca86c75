// The cost of one hand-off through the shared async layer, the step under every actor call: a
// turn (a synchronous body on an actor's strand), a blocking call onto a pool, and a coroutine
// hop, each awaited by a caller on its own strand. The actor sits on the caller's io_context
// (one thread: the hand-off's own work, no wake-up) or on a second io_context with its own
// thread (each hand-off wakes the other side).
#include "core/async/actor.h"
#include "core/async/engine.h"
#include "core/async/run_on.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {

namespace async = pelko::async;
namespace asio = boost::asio;

class Counter : public async::Actor<Counter> {
  public:
    static std::shared_ptr<Counter> make(const asio::any_io_executor& executor) {
        return std::shared_ptr<Counter>(new Counter(executor));
    }
    async::Awaitable<int> bump() {
        return turn([](Counter& c) { return ++c.count_; });
    }
    async::Awaitable<int> bumpInHop() {
        return hop([this]() -> async::Awaitable<int> { co_return ++count_; });
    }

  private:
    explicit Counter(const asio::any_io_executor& executor) : Actor(executor) {}
    int count_ = 0;
};

enum class Kind { turn, hop, blocking };

// Where the target runs: 0 on the caller's own io_context, 1 on another thread.
template <Kind kind> void handOff(benchmark::State& state) {
    asio::io_context io;
    asio::io_context other;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep;
    std::thread otherThread;
    const bool apart = state.range(0) != 0;
    if (apart) {
        keep.emplace(other.get_executor());
        otherThread = std::thread([&] { other.run(); });
    }
    asio::thread_pool pool(1);
    async::Strand blocking = async::makeStrand(pool.get_executor());
    auto counter = Counter::make(apart ? other.get_executor() : io.get_executor());
    auto caller = [&]() -> async::Awaitable<void> {
        int sum = 0;
        for (auto _ : state) {
            if constexpr (kind == Kind::turn)
                sum += co_await counter->bump();
            else if constexpr (kind == Kind::hop)
                sum += co_await counter->bumpInHop();
            else
                sum += co_await async::runBlocking(blocking, [] { return 1; });
        }
        benchmark::DoNotOptimize(sum);
    };
    asio::co_spawn(async::makeStrand(io.get_executor()), caller, asio::detached);
    io.run();
    keep.reset();
    if (otherThread.joinable())
        otherThread.join();
    pool.join();
}

void BM_Turn(benchmark::State& state) {
    handOff<Kind::turn>(state);
}
void BM_CoroutineHop(benchmark::State& state) {
    handOff<Kind::hop>(state);
}
void BM_Blocking(benchmark::State& state) {
    handOff<Kind::blocking>(state);
}

} // namespace

// PELKO_BENCH_ITERATIONS fixes the iteration count, so that two runs under callgrind with
// different counts give the instructions of one hand-off.
int main(int argc, char** argv) {
    const char* fixed = std::getenv("PELKO_BENCH_ITERATIONS");
    auto add = [fixed](const char* name, void (*fn)(benchmark::State&), int arg) {
        auto* bench = benchmark::RegisterBenchmark(name, fn)->Arg(arg);
        if (fixed)
            bench->Iterations(std::atoll(fixed));
    };
    add("BM_Turn", BM_Turn, 0);
    add("BM_Turn", BM_Turn, 1);
    add("BM_CoroutineHop", BM_CoroutineHop, 0);
    add("BM_CoroutineHop", BM_CoroutineHop, 1);
    add("BM_Blocking", BM_Blocking, 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
