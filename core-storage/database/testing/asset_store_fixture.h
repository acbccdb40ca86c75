#pragma once

// A client database with attachment records, stored commands and cached files put in directly,
// for the tests of the attachment operations.

#include "core-storage/assets/asset_operations.h"
#include "core-storage/assets/testing/asset_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/schema/testing/client_database_file.h"
#include "core/json/json_writer.h"

#include <string>

namespace pelko::storage::testing {

class AssetStoreTest : public DatabaseTest {
  protected:
    // Writes the record's row as it is, unchecked, as a damaged or older file would hold it.
    void storeRaw(const CoreAssetRecord& record) {
        storeRaw(record.target, record.assetID, record);
    }
    void storeRaw(const CoreSessionTarget& at, const CoreIdentity& id,
                  const CoreAssetRecord& record) {
        exec("INSERT INTO client_assets(target,id,record) VALUES(?,?,?) ON CONFLICT(target,id) "
             "DO UPDATE SET record=excluded.record",
             {rows::blob(at.data()), rows::blob(id.data()), rows::blob(record.encode())});
    }

    void reserve(const CorePendingCommand& command) {
        ASSERT_TRUE(turn(
            [&](CoreConversationDatabase& d) { return commands::reserveCommand(d, command); }));
    }
    // Puts a stored command in `state` with `written` bytes sent, as the file may hold it
    // whichever way it got there.
    CorePendingCommand settle(CorePendingCommand command, CoreCommand::State state,
                              std::uint64_t written = 0) {
        command.lifecycle.state = state;
        command.lifecycle.written = written;
        exec("UPDATE client_commands SET record=? WHERE id=?",
             {rows::blob(json::writeBytes(command.toJSON())),
              rows::blob(std::string_view(command.id.string()))});
        return command;
    }

    std::optional<CoreAssetRecord> stored(const CoreAssetRecord& record) {
        return turn([&](CoreConversationDatabase& d) {
            return assets::assetRecord(d, record.assetID, record.target);
        });
    }

    // Caches a verified file the way a finished download leaves it.
    void cache(const CoreAssetDescriptor& descriptor, ByteView file) {
        turn([&](CoreConversationDatabase& d) {
            assets::beginAssetDownload(d, descriptor);
            assets::completeAssetDownload(d, file, descriptor);
        });
    }

    std::string dump() {
        return turn([](CoreConversationDatabase& d) { return dumpTables(connectionOf(d)); });
    }
};

} // namespace pelko::storage::testing
