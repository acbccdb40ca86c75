#include "core-storage/sqlite/sqlite_timing.h"

#include <sqlite3.h>

namespace pelko::storage {

namespace detail {

struct SQLiteSpan::State {};

std::unique_ptr<CoreSQLiteStatementTiming> captureStatementTiming() {
    return nullptr;
}

void recordSQLiteVersion() {}

SQLiteSpan::SQLiteSpan(CoreSQLiteStage) {}
SQLiteSpan::SQLiteSpan(CoreSQLiteStage, const CoreSQLiteStatementTiming*) {}
SQLiteSpan::~SQLiteSpan() = default;
void SQLiteSpan::record(bool) {}

bool sqliteSuccess(int code) {
    return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE;
}

} // namespace detail
} // namespace pelko::storage
