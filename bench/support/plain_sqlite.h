#pragma once

// A bare SQLite connection with the client database's pragmas, for the baselines that run the
// statements a store makes by hand in the same number of durable transactions:
//
//   pelko::bench::PlainSQLite plain(copyOfTheFile);
//   plain.run("BEGIN IMMEDIATE");
//   auto* row = plain.step("SELECT record FROM client_assets WHERE target=? AND id=?", {...});
//   plain.commitDurably();

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelko::bench {

// Folds the log of a file the actor prepared into the file, then copies it for a plain loop,
// which must not share the actor's file; neither side then pays for that checkpoint in its first
// measured commit.
inline void copyForPlainLoop(const std::filesystem::path& actorFile,
                             const std::filesystem::path& plainFile) {
    sqlite3* plain = nullptr;
    sqlite3_open_v2(actorFile.c_str(), &plain, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(plain, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(plain);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::filesystem::path from = actorFile.string() + suffix;
        if (std::filesystem::exists(from))
            std::filesystem::copy_file(from, plainFile.string() + suffix);
    }
}

class PlainSQLite {
  public:
    explicit PlainSQLite(std::string path) : path_(std::move(path)) {
        check(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                              nullptr));
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                                   "PRAGMA fullfsync=ON", "PRAGMA checkpoint_fullfsync=ON"})
            run(pragma);
    }
    ~PlainSQLite() {
        for (auto& [text, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    PlainSQLite(const PlainSQLite&) = delete;
    PlainSQLite& operator=(const PlainSQLite&) = delete;

    void run(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
    // The commit the actor makes durable: with synchronous=FULL SQLite syncs the log itself,
    // and the actor adds nothing while the log stays the same file.
    void commitDurably() { run("COMMIT"); }

    // Binds blobs and integers in order, steps once and leaves the statement on its row.
    sqlite3_stmt* step(const char* sql, std::initializer_list<storage::CoreSQLiteValue> values) {
        return next(bound(sql, values));
    }
    // As `step`, with `text` bound after `values` where the caller holds it, not copied.
    sqlite3_stmt* stepWithText(const char* sql,
                               std::initializer_list<storage::CoreSQLiteValue> values,
                               std::string_view text) {
        sqlite3_stmt* statement = bound(sql, values);
        sqlite3_bind_blob(statement, static_cast<int>(values.size()) + 1, text.data(),
                          static_cast<int>(text.size()), SQLITE_STATIC);
        return next(statement);
    }
    // The statement's next row, as `hasRow` then tells.
    sqlite3_stmt* next(sqlite3_stmt* statement) {
        const int result = sqlite3_step(statement);
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        last_ = result;
        return statement;
    }
    bool hasRow() const { return last_ == SQLITE_ROW; }
    static Bytes blob(sqlite3_stmt* statement, int column) {
        const ByteView bytes = view(statement, column);
        return Bytes(bytes.begin(), bytes.end());
    }
    // The same bytes in place, valid until the statement steps or resets.
    static ByteView view(sqlite3_stmt* statement, int column) {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
        return ByteView(data, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }

  private:
    // The statement of `sql`, reset, with `values` bound in order from 1.
    sqlite3_stmt* bound(const char* sql, std::initializer_list<storage::CoreSQLiteValue> values) {
        sqlite3_stmt*& statement = statements_[sql];
        if (!statement)
            check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
        sqlite3_reset(statement);
        int index = 1;
        for (const auto& value : values) {
            if (value.isInteger())
                sqlite3_bind_int64(statement, index++,
                                   static_cast<sqlite3_int64>(value.integerValue()));
            else
                sqlite3_bind_blob(statement, index++, value.byteValue().data(),
                                  static_cast<int>(value.byteValue().size()), SQLITE_TRANSIENT);
        }
        return statement;
    }

    void check(int result) {
        if (result != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    std::string path_;
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
    int last_ = SQLITE_DONE;
};

} // namespace pelko::bench
