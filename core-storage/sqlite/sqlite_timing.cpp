#include "core-storage/sqlite/sqlite_timing.h"

#include <sqlite3.h>

namespace pelko::storage::detail {

std::unique_ptr<CoreSQLiteStatementTiming>
captureStatementTiming(const std::shared_ptr<const async::TaskContext>&) {
    return nullptr;
}

void recordSQLiteVersion(const async::TaskContext*) {}

SQLiteSpan::SQLiteSpan(CoreSQLiteStage, const async::TaskContext*) {}
SQLiteSpan::SQLiteSpan(CoreSQLiteStage, const CoreSQLiteStatementTiming*,
                       const async::TaskContext*) {}
SQLiteSpan::~SQLiteSpan() = default;
void SQLiteSpan::record(bool) {}
void SQLiteSpan::record(const std::exception_ptr&) {}

bool sqliteSuccess(int code) {
    return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE;
}

} // namespace pelko::storage::detail
