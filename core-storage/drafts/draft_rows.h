#pragma once

// Small helpers shared by the statements of the draft tables.

#include "core-storage/sqlite/core_database_error.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/utf8.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace pelko::storage::draft_rows {

// Drops an idle claim once a reader's statement is done, as every runner of the store does.
struct Finished {
    CoreSQLite& database;
    ~Finished() { database.releaseSharedLock(); }
};

// True when the query returns a row.
inline bool exists(CoreSQLite& database, const char* sql,
                   std::initializer_list<CoreSQLiteValue> values) {
    Finished finished{database};
    auto statement = database.prepare(sql, values);
    return database.step(statement);
}

// Runs a write once; a row back is `storage`.
inline void write(CoreSQLite& database, const char* sql,
                  std::initializer_list<CoreSQLiteValue> values) {
    auto statement = database.prepare(sql, values);
    database.stepToDone(statement);
}

// As `write`, with `text` bound last where SQLite reads it in place: a draft's text can be
// large, and neither a value of its own nor SQLite needs a copy of it for one step.
inline void writeWithText(CoreSQLite& database, const char* sql,
                          std::initializer_list<CoreSQLiteValue> values, std::string_view text) {
    auto statement = database.prepare(sql, values);
    database.bindBorrowed(statement, static_cast<int>(values.size()) + 1, asBytes(text));
    database.stepToDone(statement);
}

// Bytes as text, copied whole rather than byte by byte.
inline std::string text(ByteView bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A text column that must be UTF-8; anything else is `storage`. NULL reads as empty.
inline std::string utf8Column(CoreSQLite& database, CoreSQLiteStatement& statement, int column) {
    std::string text = database.columnText(statement, column);
    if (!isValidUTF8(text))
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    return text;
}

} // namespace pelko::storage::draft_rows
