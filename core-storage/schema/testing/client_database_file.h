#pragma once

// A client database in a temporary folder, made with the client schema, for the tests of the
// stores that read its tables. Rows are put in with plain statements on the same connection.
//
//   ClientDatabaseFile file;
//   file.execute("INSERT INTO logical_drafts(target,text,revision) VALUES(?,?,?)", {...});
//   auto draft = draft_storage::draft(file.database(), session);

#include "core-storage/schema/core_client_schema.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/testing/temp_dir.h"
#include "core/identity/core_identity.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::storage::testing {

class ClientDatabaseFile {
  public:
    ClientDatabaseFile()
        : database_(CoreSQLite::openDatabase(folder_.path() / "client.sqlite", std::nullopt,
                                             checkIdentity)) {}

    CoreSQLite& database() { return *database_; }

    // Runs one statement that must finish without a row.
    void execute(std::string_view sql, const CoreSQLiteValues& values = {}) {
        {
            auto statement = database_->prepare(sql, values);
            EXPECT_FALSE(database_->step(statement)) << sql;
        }
        database_->releaseSharedLock();
    }

  private:
    test_support::TempDir folder_{"pelko-client-db"};
    std::unique_ptr<CoreSQLite> database_;
};

// Every row of every table as quoted SQL values, for proving that a refused write changed
// nothing at all.
inline std::string dumpTables(CoreSQLite& database) {
    auto texts = [&](std::string_view sql, const CoreSQLiteValues& values = {}) {
        std::vector<std::string> out;
        auto statement = database.prepare(sql, values);
        while (database.step(statement))
            out.push_back(toString(database.columnBytes(statement, 0)));
        return out;
    };
    std::string dump;
    for (const auto& table : texts("SELECT name FROM sqlite_master WHERE type='table' AND name "
                                   "NOT LIKE 'sqlite_%' ORDER BY name")) {
        std::string row;
        for (const auto& column : texts("SELECT name FROM pragma_table_info(CAST(? AS TEXT))",
                                        {CoreSQLiteValue::text(table)}))
            row += (row.empty() ? "quote(\"" : "||','||quote(\"") + column + "\")";
        dump += table + ":\n";
        for (const auto& line : texts("SELECT " + row + " FROM \"" + table + "\" ORDER BY 1"))
            dump += line + "\n";
    }
    database.releaseSharedLock();
    return dump;
}

inline CoreIdentity identityFilled(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    return CoreIdentity(raw);
}

inline CoreSessionTarget targetFilled(std::uint8_t host, std::uint8_t session,
                                      std::uint8_t incarnation) {
    return CoreSessionTarget(identityFilled(host), identityFilled(session),
                             identityFilled(incarnation));
}

} // namespace pelko::storage::testing
