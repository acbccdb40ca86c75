#pragma once

// A span measures one named stage of work inside one task, into the task's collector.
//
//   // synchronous code, handed the caller's context:
//   auto rows = CoreTimingSpan::measure(context, runtime_timing::Stage::sqlStep,
//                                       [&] { return statement.step(); });
//   // a coroutine:
//   co_await CoreTimingSpan::measureAsync(runtime_timing::Stage::encryptionHandshake,
//                                         handshake());
//   // by hand:
//   if (auto span = CoreTimingSpan::begin(context, Stage::frameSeal)) { ...; span->record(success);
//   }
//
// Without a collector in the context nothing is recorded and nothing is allocated: the body runs
// directly. The body's result and error pass through unchanged; a failed body is recorded as
// `failure`, or `cancelled` for task cancellation.

#include "core/async/task_context.h"
#include "core/base/uuid.h"
#include "core/diagnostics/core_runtime_timing.h"

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelko {

class CoreTimingCollector;

class CoreTimingSpan {
  public:
    // A span from the context's values, or none when no collector is current.
    static std::optional<CoreTimingSpan> begin(const async::TaskContext& context,
                                               runtime_timing::Stage stage);

    // Values captured earlier (a prepared statement, a queued send); the parent correlation
    // comes from `context`, the task opening the span.
    CoreTimingSpan(std::shared_ptr<CoreTimingCollector> collector,
                   runtime_timing::Operation operation, runtime_timing::Stage stage,
                   std::optional<Uuid> correlation, const async::TaskContext& context);

    // A moved-from span is finished: only one of the two can record.
    CoreTimingSpan(CoreTimingSpan&& other) noexcept;
    CoreTimingSpan& operator=(CoreTimingSpan&& other) noexcept;
    CoreTimingSpan(const CoreTimingSpan&) = delete;
    CoreTimingSpan& operator=(const CoreTimingSpan&) = delete;

    // Closes the span; later calls do nothing.
    void record(runtime_timing::Outcome outcome);

    const std::shared_ptr<CoreTimingCollector>& collector() const { return collector_; }
    runtime_timing::Operation operation() const { return operation_; }
    const std::optional<Uuid>& correlation() const { return correlation_; }
    const std::optional<Uuid>& parentCorrelation() const { return parentCorrelation_; }
    runtime_timing::Stage stage() const { return stage_; }
    runtime_timing::Instant start() const { return start_; }
    bool finished() const { return finished_; }

    template <class Body>
    static auto measure(const async::TaskContext& context, runtime_timing::Stage stage, Body&& body)
        -> std::invoke_result_t<Body&> {
        if (!context.collector)
            return body();
        auto span = begin(context, stage);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                body();
                span->record(runtime_timing::Outcome::success);
            } else {
                auto result = body();
                span->record(runtime_timing::Outcome::success);
                return result;
            }
        } catch (...) {
            span->record(runtime_timing::outcome(std::current_exception()));
            throw;
        }
    }

    // One native call of the conversation replica, timed under the stage its caller names.
    template <class Body>
    static auto measureReplicaCall(const async::TaskContext& context, runtime_timing::Stage stage,
                                   Body&& body) -> std::invoke_result_t<Body&> {
        return measure(context, stage, std::forward<Body>(body));
    }

    // The same for an asynchronous body, run on the caller's executor with the caller's context.
    template <class T>
    static async::Awaitable<T> measureAsync(runtime_timing::Stage stage, async::Awaitable<T> body) {
        async::TaskContextPtr context = co_await async::currentContext();
        if (!context->collector)
            co_return co_await std::move(body);
        auto span = begin(*context, stage);
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(body);
                span->record(runtime_timing::Outcome::success);
                co_return;
            } else {
                T result = co_await std::move(body);
                span->record(runtime_timing::Outcome::success);
                co_return result;
            }
        } catch (...) {
            error = std::current_exception();
        }
        span->record(runtime_timing::outcome(error));
        std::rethrow_exception(error);
    }

  private:
    std::shared_ptr<CoreTimingCollector> collector_;
    runtime_timing::Operation operation_;
    std::optional<Uuid> correlation_;
    std::optional<Uuid> parentCorrelation_;
    runtime_timing::Stage stage_;
    runtime_timing::Instant start_;
    bool finished_ = false;
};

} // namespace pelko
