#pragma once

// Timing of the SQLite layer: spans per statement (prepare, step, reset, clear bindings,
// finalize) against the context captured when the statement was prepared, and spans around
// the commit and the directory barrier. Dormant unless the current task carries a collector.

#include "core-storage/sqlite/core_sqlite.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace pelko::storage {

enum class CoreSQLiteStage {
    sqlCommit,
    directoryBarrier,
    uncertaintyCertification,
    sqlPrepare,
    sqlStep,
    sqlFinalize,
    sqlReset,
    sqlClearBindings,
};

// The collector, operation and correlation current when a statement was prepared.
struct CoreSQLiteStatementTiming {};

namespace detail {

// None when no collector is current.
std::unique_ptr<CoreSQLiteStatementTiming> captureStatementTiming();

// Records the SQLite library version into the current trace, when there is one.
void recordSQLiteVersion();

// One open span; `record` closes it once. Inert without a collector.
class SQLiteSpan {
  public:
    // Against the current task's values.
    explicit SQLiteSpan(CoreSQLiteStage stage);
    // Against the values a statement captured.
    SQLiteSpan(CoreSQLiteStage stage, const CoreSQLiteStatementTiming* captured);
    ~SQLiteSpan();
    SQLiteSpan(const SQLiteSpan&) = delete;
    SQLiteSpan& operator=(const SQLiteSpan&) = delete;
    void record(bool success);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// A SQLite result code counts as a failed span unless it is OK, ROW or DONE.
bool sqliteSuccess(int code);

template <class Body> decltype(auto) measureSQLite(CoreSQLiteStage stage, Body&& body) {
    SQLiteSpan span(stage);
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
        span.record(false);
        throw;
    }
}

} // namespace detail
} // namespace pelko::storage
