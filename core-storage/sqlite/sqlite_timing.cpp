/*
 * Opens and closes timing spans for SQLite work, and does nothing where no collector is bound.
 * `captureStatementTiming` keeps the preparing task's context for the statement, so a later span
 * still goes to that collector and operation even if another task runs it. A span left empty by
 * its constructor makes both `record` overloads no-ops.
 */
#include "core-storage/sqlite/sqlite_timing.h"

#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_trace.h"

#include <sqlite3.h>

namespace pelko::storage::detail {

using Outcome = runtime_timing::Outcome;

std::unique_ptr<CoreSQLiteStatementTiming>
captureStatementTiming(const async::TaskContextPtr& context) {
    if (!context || !context->collector)
        return nullptr;
    return std::make_unique<CoreSQLiteStatementTiming>(CoreSQLiteStatementTiming{context});
}

void recordSQLiteVersion(const async::TaskContext* context) {
    if (context && context->collector && context->collector->trace())
        context->collector->trace()->recordSQLiteVersion(sqlite3_libversion_number());
}

SQLiteSpan::SQLiteSpan(CoreSQLiteStage stage, const async::TaskContext* context) {
    if (context && context->collector)
        span_ = CoreTimingSpan::begin(*context, stage);
}

SQLiteSpan::SQLiteSpan(CoreSQLiteStage stage, const CoreSQLiteStatementTiming* captured,
                       const async::TaskContext* context) {
    if (!captured || !captured->context || !captured->context->collector)
        return;
    const async::TaskContext& preparing = *captured->context;
    // With task A preparing and task B stepping, collector, operation and correlation come from A,
    // while the last argument names B as the parent.
    span_.emplace(preparing.collector, preparing.operation, stage, preparing.correlation,
                  context ? *context : preparing);
}

SQLiteSpan::~SQLiteSpan() = default;

void SQLiteSpan::record(bool success) {
    if (span_)
        span_->record(success ? Outcome::success : Outcome::failure);
}

void SQLiteSpan::record(const std::exception_ptr& error) {
    if (span_)
        span_->record(runtime_timing::outcome(error));
}

bool sqliteSuccess(int code) {
    return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE;
}

} // namespace pelko::storage::detail
