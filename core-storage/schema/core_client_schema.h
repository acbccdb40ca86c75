#pragma once

// The client database's one schema: application id "PLKC" (0x504C4B43) at header bytes 68..71
// and user version 2. `checkIdentity` is the configure step of opening a client database: it
// recognises an empty file, a file of ours at version 1 or 2, or anything else (`incompatible`,
// left untouched: not even switched to WAL), then applies the durable configuration and creates
// or migrates the schema, each in one durable transaction.
//
//   auto db = CoreSQLite::openDatabase(path, std::nullopt, checkIdentity);

#include "core-storage/sqlite/core_sqlite.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pelko::storage {

inline constexpr std::uint32_t kClientApplicationId = 0x504C4B43;
inline constexpr std::uint64_t kClientSchemaVersion = 2;

void checkIdentity(CoreSQLite& connection);
void createSchema(CoreSQLite& connection);
void migrateSchema(CoreSQLite& connection);

// The statements that create the version 2 schema, in the order they run.
std::span<const std::string_view> clientSchemaStatements();
// The statements that take a version 1 file to version 2, in the order they run.
std::span<const std::string_view> clientMigrationStatements(std::uint64_t fromVersion);

} // namespace pelko::storage
