// Cost of spans and timed calls with and without a collector. Every benchmark reports
// "allocs/iter": the program replaces operator new to count heap allocations, which shows that
// the path without a collector allocates nothing.

#include "bench/support/goal_summary.h"
#include "core/async/task_context.h"
#include "core/diagnostics/core_timing_call.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <new>

namespace {

// Counts for the whole program, on every thread. Relaxed order is enough, as only the total is
// read. It is initialized at compile time, so allocations made by static constructors find it
// ready.
std::atomic<std::uint64_t> gAllocations{0};

} // namespace

// The replacements pair malloc with free themselves; g++ cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for size zero, but operator new must return a real pointer, so zero
    // becomes one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Forwards to the form above, so an array allocation is counted once.
    return operator new(size);
}
// Memory from the replaced operator new comes from malloc, so each matching delete, sized or not,
// has to end in free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace pelko;
using runtime_timing::Boundary;
using runtime_timing::Stage;
namespace asio = boost::asio;

// An empty collector means timing is off, and that is the only difference between the two variants
// of each benchmark.
async::TaskContext contextWith(bool collector) {
    async::TaskContext context;
    if (collector)
        context.collector = CoreTimingCollector::make();
    return context;
}

// Declare it after the set-up and just before the loop: it notes the count when made and reports
// the difference when destroyed. The average divides by the iterations, so 3,000 allocations in
// 1,000 iterations show as 3.
struct AllocationCounter {
    benchmark::State& state;
    std::uint64_t start = gAllocations.load();
    ~AllocationCounter() {
        // Read before the counter is stored, since adding it to the map may itself allocate.
        auto used = gAllocations.load() - start;
        state.counters["allocs/iter"] =
            benchmark::Counter(static_cast<double>(used), benchmark::Counter::kAvgIterations);
    }
};

void BM_Span(benchmark::State& state) {
    auto context = contextWith(state.range(0) != 0);
    int value = 0;
    AllocationCounter count{state};
    for (auto _ : state) {
        // Each result feeds the next call, so the measured work cannot be dropped or moved out of
        // the loop.
        value = CoreTimingSpan::measure(context, Stage::sqlStep, [&] { return value + 1; });
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_Span)->ArgName("collector")->Arg(0)->Arg(1);

void BM_TimedCallExecutorSide(benchmark::State& state) {
    auto context = contextWith(state.range(0) != 0);
    int owner = 0;
    int value = 0;
    AllocationCounter count{state};
    for (auto _ : state) {
        // The submitter's half is included so that each iteration is one whole call.
        std::shared_ptr<CoreTimingCall> call;
        if (context.collector) {
            call = CoreTimingCall::make(context.collector, context.operation, Boundary::reserve,
                                        context);
            // runBoundary gets the call through the context. Each iteration replaces the previous
            // one, and without a collector the field stays empty.
            context.call = call;
        }
        value = CoreTimingCall::runBoundary(context, Boundary::reserve, &owner,
                                            [&] { return value + 1; });
        if (call)
            call->complete(runtime_timing::Outcome::success);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_TimedCallExecutorSide)->ArgName("collector")->Arg(0)->Arg(1);

async::Awaitable<int> body(int v) {
    co_return v + 1;
}

async::Awaitable<void> submitLoop(benchmark::State& state) {
    int value = 0;
    // Warm Asio's frame recycling before counting.
    value = co_await CoreTimingCall::submit(Boundary::status, body(value));
    // A local of the coroutine, so it reports when the loop's coroutine ends, while the benchmark
    // state is still alive.
    AllocationCounter count{state};
    for (auto _ : state) {
        value = co_await CoreTimingCall::submit(Boundary::status, body(value));
        benchmark::DoNotOptimize(value);
    }
}

void BM_TimedCallSubmit(benchmark::State& state) {
    asio::io_context io;
    auto context = std::make_shared<async::TaskContext>(contextWith(state.range(0) != 0));
    auto executor = async::withContextExecutor(io.get_executor(), context);
    // Only queues the coroutine, which starts in run() on this same thread. run() returns when no
    // work is left, so the reference to the state stays valid throughout.
    asio::co_spawn(executor, submitLoop(state), asio::detached);
    io.run();
}
BENCHMARK(BM_TimedCallSubmit)->ArgName("collector")->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv) {
    // No goals are given, so no ratio between benchmarks is checked here.
    return pelko::bench::runWithGoals(argc, argv, {});
}
