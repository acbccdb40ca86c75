#pragma once

// The client database's one schema: application id "PLKC" (0x504C4B43) at header bytes 68..71
// and user version 3. `checkIdentity` is the configure step of opening a client database: it
// recognises an empty file, a file of ours at version 1 to 3, or anything else (`incompatible`,
// left untouched: not even switched to WAL; a newer version's file is refused so too), then
// applies the durable configuration and creates or migrates the schema, one version a durable
// transaction.
//
//   auto db = CoreSQLite::openDatabase(path, std::nullopt, checkIdentity);

#include "core-storage/sqlite/core_sqlite.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace pelko::storage {

inline constexpr std::uint32_t kClientApplicationId = 0x504C4B43;
inline constexpr std::uint64_t kClientSchemaVersion = 3;

void checkIdentity(CoreSQLite& connection);
void createSchema(CoreSQLite& connection);
void migrateSchema(CoreSQLite& connection);

// The statements that create the version 3 schema, in the order they run.
std::span<const std::string_view> clientSchemaStatements();
// The statements that take a file at `fromVersion` to the next version, in the order they run;
// none for the current version or one this build does not know.
std::span<const std::string_view> clientMigrationStatements(std::uint64_t fromVersion);

} // namespace pelko::storage
