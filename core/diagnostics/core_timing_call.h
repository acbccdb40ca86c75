#pragma once

// A timed call measures one request across a boundary: admission (submitted → body start),
// body (start → end, measured by the executor) and resume (end → the submitter resuming).
//
//   // submitter (e.g. the local host client reserving a command):
//   auto id = co_await CoreTimingCall::submit(Boundary::reserve, database.reserve(command));
//
//   // executor side, inside the actor that runs the body (owner = the actor):
//   co_return co_await async::runOn(strand_, [this]() -> async::Awaitable<Id> {
//       auto context = co_await async::currentContext();
//       co_return CoreTimingCall::runBoundary(*context, Boundary::reserve, this, [&] {
//           return reserveNow();            // synchronous transaction body
//       });
//   });
//   // or, for an asynchronous body with no owner:
//   co_await CoreTimingCall::runBoundaryAsync(Boundary::socket, writeFrame());
//
// submit binds the call and the boundary's operation into the task context of the body, so the
// executor finds it there (across strand hops). Without a collector nothing is measured and
// nothing is allocated. Results and errors pass through unchanged.
//
// Lock order: the call's lock, then (one at a time) the counters', the collector's, the trace's
// or the store timing's lock.

#include "core/async/task_context.h"
#include "core/base/uuid.h"
#include "core/diagnostics/core_runtime_timing.h"
#include "core/diagnostics/core_store_timing.h"

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelko {

class CoreTimingCollector;

class CoreTimingCall {
  public:
    using Outcome = runtime_timing::Outcome;
    using Boundary = runtime_timing::Boundary;

    // Creation: correlations from `context`, `submitted` now, store submission for store
    // boundaries when the collector has a store timing.
    CoreTimingCall(std::shared_ptr<CoreTimingCollector> collector,
                   runtime_timing::Operation operation, Boundary boundary,
                   const async::TaskContext& context);
    static std::shared_ptr<CoreTimingCall> make(std::shared_ptr<CoreTimingCollector> collector,
                                                runtime_timing::Operation operation,
                                                Boundary boundary,
                                                const async::TaskContext& context);
    CoreTimingCall(const CoreTimingCall&) = delete;
    CoreTimingCall& operator=(const CoreTimingCall&) = delete;

    Boundary boundary() const { return boundary_; }
    runtime_timing::Operation operation() const { return operation_; }
    const std::shared_ptr<CoreTimingCollector>& collector() const { return collector_; }
    const std::optional<Uuid>& correlation() const { return correlation_; }
    const std::optional<Uuid>& parentCorrelation() const { return parentCorrelation_; }

    // The three steps, each taking the call's lock...
    void enter(const void* owner);
    void end(Outcome outcome);
    void complete(Outcome outcome);
    // ... and for a caller that already holds lock().
    void enterHoldingLock(const void* owner);
    void endHoldingLock(Outcome outcome);
    void completeHoldingLock(Outcome outcome);
    std::mutex& lock() const { return mutex_; }

    bool isEntered() const;
    bool isEnded() const;
    bool isCompleted() const;

    // Executor side: the context's call, entered, when it belongs to `boundary`; otherwise none.
    static std::shared_ptr<CoreTimingCall> enterCurrent(const async::TaskContext& context,
                                                        Boundary boundary, const void* owner);

    template <class Body>
    static auto runBoundary(const async::TaskContext& context, Boundary boundary, const void* owner,
                            Body&& body) -> std::invoke_result_t<Body&> {
        auto call = enterCurrent(context, boundary, owner);
        if (!call)
            return body();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                body();
                call->end(Outcome::success);
            } else {
                auto result = body();
                call->end(Outcome::success);
                return result;
            }
        } catch (...) {
            call->end(runtime_timing::outcome(std::current_exception()));
            throw;
        }
    }

    template <class T>
    static async::Awaitable<T> runBoundaryAsync(Boundary boundary, async::Awaitable<T> body) {
        async::TaskContextPtr context = co_await async::currentContext();
        auto call = enterCurrent(*context, boundary, nullptr);
        if (!call)
            co_return co_await std::move(body);
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(body);
                call->end(Outcome::success);
                co_return;
            } else {
                T result = co_await std::move(body);
                call->end(Outcome::success);
                co_return result;
            }
        } catch (...) {
            error = std::current_exception();
        }
        call->end(runtime_timing::outcome(error));
        std::rethrow_exception(error);
    }

    // Submitter side: runs `body` as a timed call at `boundary`.
    template <class T>
    static async::Awaitable<T> submit(Boundary boundary, async::Awaitable<T> body) {
        async::TaskContextPtr context = co_await async::currentContext();
        if (!context->collector)
            co_return co_await std::move(body);
        auto call = make(context->collector, context->operation, boundary, *context);
        async::TaskContextPtr bound = context->with([&](async::TaskContext& c) {
            c.call = call;
            c.operation = runtime_timing::boundaryOperation(boundary, context->operation);
        });
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await async::withContext(std::move(bound), std::move(body));
                call->complete(Outcome::success);
                co_return;
            } else {
                T result = co_await async::withContext(std::move(bound), std::move(body));
                call->complete(Outcome::success);
                co_return result;
            }
        } catch (...) {
            error = std::current_exception();
        }
        call->complete(runtime_timing::outcome(error));
        std::rethrow_exception(error);
    }

  private:
    void recordStoreHoldingLock(Outcome outcome);

    const Boundary boundary_;
    const std::shared_ptr<CoreTimingCollector> collector_;
    const runtime_timing::Operation operation_;
    const std::optional<Uuid> correlation_;
    const std::optional<Uuid> parentCorrelation_;
    mutable std::mutex mutex_;
    runtime_timing::Instant submitted_;
    bool entered_ = false;
    bool ended_ = false;
    bool completed_ = false;
    runtime_timing::Instant bodyStart_;
    runtime_timing::Instant bodyEnd_;
    Outcome bodyOutcome_ = Outcome::failure;
    std::shared_ptr<CoreStoreTiming> store_;
    std::optional<CoreStoreTiming::Submission> storeSubmission_;
    std::optional<CoreStoreTiming::Entry> storeEntry_;
};

} // namespace pelko
