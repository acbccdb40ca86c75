#pragma once

// The plain SQLite file the replica benchmarks' baselines write: the client database's pragmas
// (WAL, synchronous=FULL, full syncs) and its two replica tables, cursors and events, opened
// serialised as the database actor opens its file.
//
//   sqlite3* db = pelko::bench::openPlainReplicaFile(folder / "plain.sqlite");
//   pelko::bench::runSQL(db, "BEGIN IMMEDIATE");

#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>

namespace pelko::bench {

inline void checkSQLite(int result, sqlite3* db) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

inline void runSQL(sqlite3* db, const char* sql) {
    checkSQLite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
}

inline sqlite3* openPlainReplicaFile(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    checkSQLite(sqlite3_open_v2(file.c_str(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                                    SQLITE_OPEN_NOFOLLOW,
                                nullptr),
                db);
    runSQL(db, "PRAGMA journal_mode=WAL");
    runSQL(db, "PRAGMA synchronous=FULL");
    runSQL(db, "PRAGMA fullfsync=ON");
    runSQL(db, "PRAGMA checkpoint_fullfsync=ON");
    runSQL(db, "CREATE TABLE cursors(target BLOB PRIMARY KEY CHECK(length(target)=48),sequence "
               "INTEGER NOT NULL CHECK(sequence>=0))");
    runSQL(db,
           "CREATE TABLE events(target BLOB NOT NULL,sequence INTEGER NOT NULL,message BLOB NOT "
           "NULL CHECK(length(message)=16),kind INTEGER NOT NULL,data BLOB NOT NULL,PRIMARY "
           "KEY(target,sequence))");
    return db;
}

} // namespace pelko::bench
