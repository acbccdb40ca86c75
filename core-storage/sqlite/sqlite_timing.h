#pragma once

// Timing of the SQLite layer: spans per statement (prepare, step, reset, clear bindings,
// finalize) against the values captured when the statement was prepared, and spans around the
// commit and the directory barrier. Dormant unless the bound task context carries a collector.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/async/task_context.h"
#include "core/diagnostics/core_runtime_timing.h"
#include "core/diagnostics/core_timing_span.h"

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace pelko::storage {

using CoreSQLiteStage = runtime_timing::Stage;

// The collector, operation and correlation current when a statement was prepared.
struct CoreSQLiteStatementTiming {
    async::TaskContextPtr context;
};

namespace detail {

// None when the context carries no collector.
std::unique_ptr<CoreSQLiteStatementTiming>
captureStatementTiming(const async::TaskContextPtr& context);

// Records the SQLite library version into the context's trace, when there is one.
void recordSQLiteVersion(const async::TaskContext* context);

// One open span; `record` closes it once. Inert without a collector.
class SQLiteSpan {
  public:
    // Against the current task's values.
    SQLiteSpan(CoreSQLiteStage stage, const async::TaskContext* context);
    // Against the values a statement captured; the parent correlation comes from `context`
    // (the task opening the span) or, without one, from the preparing task.
    SQLiteSpan(CoreSQLiteStage stage, const CoreSQLiteStatementTiming* captured,
               const async::TaskContext* context);
    ~SQLiteSpan();
    SQLiteSpan(const SQLiteSpan&) = delete;
    SQLiteSpan& operator=(const SQLiteSpan&) = delete;
    void record(bool success);
    void record(const std::exception_ptr& error);

  private:
    std::optional<CoreTimingSpan> span_;
};

// A SQLite result code counts as a failed span unless it is OK, ROW or DONE.
bool sqliteSuccess(int code);

template <class Body>
decltype(auto) measureSQLite(CoreSQLiteStage stage, const async::TaskContext* context,
                             Body&& body) {
    SQLiteSpan span(stage, context);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            span.record(true);
        } else {
            decltype(auto) result = body();
            span.record(true);
            return result;
        }
    } catch (...) {
        span.record(std::current_exception());
        throw;
    }
}

} // namespace detail
} // namespace pelko::storage
