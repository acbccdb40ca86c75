/*
 * Checks that listing the attachment records of a target follows insertion order and leaves other
 * targets out, with rows written by plain SQL so that the listing is tested apart from the
 * module's own upsert.
 */
#include "core-storage/assets/asset_records.h"
#include "core-storage/schema/testing/client_database_file.h"

#include <gtest/gtest.h>

namespace pelko::storage {
namespace {

using testing::ClientDatabaseFile;
using testing::identityFilled;
using testing::targetFilled;
using V = CoreSQLiteValue;

TEST(asset_storage, RecordsOfATargetReadBackInRowidOrder) {
    ClientDatabaseFile file;
    const auto at = targetFilled(1, 2, 3);
    CoreAssetRecord first;
    first.assetID = identityFilled(9);
    first.target = at;
    first.source = "/tmp/a.png";
    first.descriptor =
        CoreAssetDescriptor(at, first.assetID, Bytes(32, 0xab), 7, "a.png", "image/png");
    first.transfer = CoreAssetTransfer(*first.descriptor);
    // sorts before the first by key, not by rowid
    CoreAssetRecord second =
        CoreAssetRecord::hostImport(identityFilled(8), at, "/tmp/b.png", Uuid::random());
    // Its target differs from `at` in the last fill alone, 4 against 3, so a lookup that compared
    // part of the target would return three records.
    CoreAssetRecord elsewhere = CoreAssetRecord::hostImport(
        identityFilled(7), targetFilled(1, 2, 4), "/tmp/c.png", Uuid::random());
    for (const auto& record : {first, second, elsewhere}) {
        file.execute("INSERT INTO client_assets(target,id,record) VALUES(?,?,?)",
                     {V::bytes(record.target.data()), V::bytes(record.assetID.data()),
                      V::bytes(record.encode())});
    }
    const auto records = asset_storage::assetRecords(file.database(), at);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], first);
    EXPECT_EQ(records[1], second);
    // A target without rows gives an empty list, not an error, even though its first and third
    // fills match stored ones.
    EXPECT_TRUE(asset_storage::assetRecords(file.database(), targetFilled(1, 9, 3)).empty());
}

} // namespace
} // namespace pelko::storage
