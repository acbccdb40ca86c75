/*
 * Checks how asset records and commands are saved to and read back from the client tables,
 * including rows that hold the wrong record or broken JSON. Saving is a compare-and-save: the
 * caller passes the new record with the copy it believes is stored, and a refusal must leave the
 * database as it was. Fixture helpers put rows in place directly, `turn` runs the operation under
 * test, and `errorCaseOf` turns a thrown error into a value that a table of cases can name. Cases
 * in one test share a database, so the loops remove their rows between cases.
 */
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/asset_store_fixture.h"
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_message.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace pelko::storage {
namespace {

using namespace testing;
using Case = CoreAssetErrorCase;
using test_support::errorCaseOf;

// Declared before the descriptor built from it: globals in one source file are initialised in
// order, so swapping the two would describe a file not yet constructed.
const Bytes kFile = assetBytes(3000);
const CoreAssetDescriptor kDescriptor = describedFile(kFile, 1);

// Each call draws a new random id, so a test keeps one result and derives its variants from that;
// a second call would not give an equal record.
CoreAssetRecord imported() {
    return CoreAssetRecord::hostImport(kDescriptor.assetID(), kDescriptor.target(), "/srv/plan.txt",
                                       Uuid::random());
}

// The import once the host described its file.
CoreAssetRecord describedImport(const CoreAssetRecord& import, const CoreAssetDescriptor& with) {
    // Descriptor, transfer and pending command change together. The table saves this over the
    // plain import as an allowed step, with the import itself as the expected copy.
    auto record = import;
    record.descriptor = with;
    record.transfer = CoreAssetTransfer(with);
    record.pendingCommandID.reset();
    return record;
}

// Takes the record by value, so the edit works on a copy and the caller's original can still serve
// as the stored or expected side.
CoreAssetRecord edited(CoreAssetRecord record, const std::function<void(CoreAssetRecord&)>& edit) {
    edit(record);
    return record;
}

using AssetRecordStoreTest = AssetStoreTest;

TEST_F(AssetRecordStoreTest, CompareAndSaveKeepsEveryRuleOfTheStoredRecord) {
    const auto staged = CoreAssetRecord::describing(kDescriptor);
    const auto bound =
        edited(readyRecord(kDescriptor), [](auto& r) { r.messageCommandID = Uuid::random(); });
    const auto import = imported();
    const auto otherName = describedFile(kFile, 1, kAssetSession, "other.txt");
    // An empty `stored` means no row exists, an empty `expected` means the caller believes there
    // is none, and an empty `error` means the save must succeed.
    struct Row {
        const char* name;
        std::optional<CoreAssetRecord> stored;
        CoreAssetRecord saved;
        std::optional<CoreAssetRecord> expected;
        std::optional<Case> error;
    };
    // A wrong expected copy gives storageConflict, even when the saved record equals the stored
    // one. With a matching copy, changing the message binding, the source or a set descriptor
    // gives changedAsset. Discard fields are apart: adding one through this save, or saving over a
    // record that has one, is a storageConflict although the expected copy matches.
    const Row table[] = {
        {"a first save with none expected", std::nullopt, staged, std::nullopt, std::nullopt},
        {"a second save with none expected", staged, staged, std::nullopt, Case::storageConflict},
        {"one expected where none is stored", std::nullopt, staged, staged, Case::storageConflict},
        {"expected differs in the transfer's offset", staged, staged,
         edited(staged, [](auto& r) { r.transfer->offset = 1; }), Case::storageConflict},
        {"expected differs in the pending command", import, import,
         edited(import, [](auto& r) { r.pendingCommandID = Uuid::random(); }),
         Case::storageConflict},
        {"the stored record saved again", staged, staged, staged, std::nullopt},
        {"sets the message binding", readyRecord(kDescriptor), bound, readyRecord(kDescriptor),
         Case::changedAsset},
        {"clears the message binding", bound, readyRecord(kDescriptor), bound, Case::changedAsset},
        {"binds to another message", bound,
         edited(bound, [](auto& r) { r.messageCommandID = Uuid::random(); }), bound,
         Case::changedAsset},
        {"keeps the message binding", bound, bound, bound, std::nullopt},
        {"adds a discard command", staged,
         edited(staged, [](auto& r) { r.discardCommandID = Uuid::random(); }), staged,
         Case::storageConflict},
        {"adds a discard date", staged,
         edited(staged, [](auto& r) { r.discardedAt = json::Date{5}; }), staged,
         Case::storageConflict},
        {"stored with a discard command",
         edited(staged, [](auto& r) { r.discardCommandID = Uuid::random(); }), staged,
         edited(staged, [](auto& r) { r.discardCommandID = Uuid::random(); }),
         Case::storageConflict},
        {"changes the source", import, edited(import, [](auto& r) { r.source = "/srv/other"; }),
         import, Case::changedAsset},
        {"sets a descriptor once", import, describedImport(import, kDescriptor), import,
         std::nullopt},
        {"changes a stored descriptor", describedImport(import, kDescriptor),
         describedImport(import, otherName), describedImport(import, kDescriptor),
         Case::changedAsset},
        {"a record that fails its check", std::nullopt,
         edited(staged, [](auto& r) { r.transfer.reset(); }), std::nullopt, Case::changedAsset},
    };
    for (const auto& row : table) {
        exec("DELETE FROM client_assets");
        if (row.stored)
            storeRaw(*row.stored);
        // The expected copy is what the stored row holds, byte for byte, in the cases where the
        // discard fields make it a record no save may replace.
        const std::string before = dump();
        // The error is kept as a value so that successes and refusals go through the same
        // comparison below.
        const auto error = errorCaseOf<CoreAssetError>([&] {
            turn([&](CoreConversationDatabase& d) {
                assets::updateAssetRecord(d, row.saved, row.expected);
            });
        });
        // The error alone would not show a write made before the refusal, so a refused save also
        // compares the whole dump. A successful one reads the record back.
        EXPECT_EQ(error, row.error) << row.name;
        if (row.error)
            EXPECT_EQ(dump(), before) << row.name;
        else
            EXPECT_EQ(stored(row.saved), row.saved) << row.name;
    }
}

TEST_F(AssetRecordStoreTest, ListingHoldsTheOpenRecordsAndFailsAsAWholeOnABadRow) {
    const auto first = readyRecord(describedFile(kFile, 1));
    const auto second = CoreAssetRecord::describing(describedFile(kFile, 2));
    const auto discarding = edited(readyRecord(describedFile(kFile, 3)),
                                   [](auto& r) { r.discardCommandID = Uuid::random(); });
    const auto discarded = edited(readyRecord(describedFile(kFile, 4)),
                                  [](auto& r) { r.discardedAt = json::Date{9}; });
    const auto bound = edited(readyRecord(describedFile(kFile, 5)),
                              [](auto& r) { r.messageCommandID = Uuid::random(); });
    // Stored in the id order 1, 4, 2, 5, 3. The listing leaves out 4, already discarded, and 5,
    // bound to a message, but keeps 3, whose discard is reserved and not finished.
    for (const auto& record : {first, discarded, second, bound, discarding})
        storeRaw(record);
    auto listing = [&] {
        return turn(
            [](CoreConversationDatabase& d) { return assets::assetRecords(d, kAssetSession); });
    };
    EXPECT_EQ(listing(), (std::vector<CoreAssetRecord>{first, second, discarding}));

    // A row whose JSON names another target, one that fails its check and one that does not
    // decode each fail the listing rather than drop out of it.
    const auto elsewhere = CoreAssetRecord::describing(describedFile(
        kFile, 6, CoreSessionTarget(kAssetSession.host, kAssetSession.session, assetID(9))));
    // `stored` is raw bytes rather than a record, since one case is JSON that no record could
    // encode to.
    struct Row {
        const char* name;
        Bytes stored;
        std::optional<Case> error; // none: the JSON coder's error
    };
    // The second case sets the offset one past the transfer's size. Its record also has id 2 while
    // the row is keyed 6, yet invalidProgress is expected, so the record's own check decides the
    // error.
    const Row table[] = {
        {"another target's record", elsewhere.encode(), Case::changedAsset},
        {"a record that fails its check",
         edited(second, [](auto& r) { r.transfer->offset = r.transfer->size + 1; }).encode(),
         Case::invalidProgress},
        {"JSON that does not decode", toBytes("{\"assetID\":"), std::nullopt},
    };
    for (const auto& row : table) {
        // The key is this session and id 6 in each case, so the listing for the session reaches
        // the row whatever its JSON says.
        exec("INSERT INTO client_assets(target,id,record) VALUES(?,?,?)",
             {rows::blob(kAssetSession.data()), rows::blob(assetID(6).data()),
              rows::blob(ByteView(row.stored))});
        if (row.error) {
            EXPECT_EQ(errorCaseOf<CoreAssetError>(listing), row.error) << row.name;
        } else {
            // A CoreAssetError is caught inside the statement and reported there, so it cannot
            // pass for the Error expected here; another type leaves the block and reaches
            // EXPECT_THROW.
            EXPECT_THROW(
                try { listing(); } catch (const CoreAssetError&) {
                    ADD_FAILURE() << row.name << ": not the coder's error";
                },
                Error)
                << row.name;
        }
        // Without this the next insert would meet the same key, and the last listing would still
        // fail.
        exec("DELETE FROM client_assets WHERE id=?", {rows::blob(assetID(6).data())});
    }
    // With the bad row gone the same three records return, so the failed listings changed nothing
    // they hold.
    EXPECT_EQ(listing(), (std::vector<CoreAssetRecord>{first, second, discarding}));
}

TEST_F(AssetRecordStoreTest, ReadsOfAMissingRowOrAnotherRowsRecord) {
    EXPECT_EQ(stored(readyRecord(kDescriptor)), std::nullopt);
    const auto other = readyRecord(describedFile(kFile, 2));
    // Files the record of id 2 under the key of id 1. Reading id 1 must then report changedAsset
    // instead of handing back another asset's record.
    storeRaw(kAssetSession, kDescriptor.assetID(), other);
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { stored(readyRecord(kDescriptor)); }),
              Case::changedAsset);
}

TEST_F(AssetRecordStoreTest, StoredCommandsAreFoundByTheUpperCaseTextOfTheirId) {
    const auto command = discardCommand(readyRecord(kDescriptor));
    reserve(command);
    auto find = [&](const Uuid& id) {
        // The lookup runs in a read scope opened inside the turn.
        return turn([&](CoreConversationDatabase& d) {
            return d.readInScope([&] { return assets::storedCommand(d, id); });
        });
    };
    EXPECT_EQ(find(command.id), command);
    EXPECT_EQ(find(Uuid::random()), std::nullopt);

    // A row keyed by the lower-case text is another key.
    auto lower = command;
    // A fresh id keeps this row apart from the command reserved above, so a match could come from
    // this row alone.
    lower.id = Uuid::random();
    std::string text = lower.id.string();
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The JSON holds the same id as the one searched for; just the key's letter case differs,
    // which shows that the lookup goes by the key and not by the record.
    exec("INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
         {rows::blob(std::string_view(text)), rows::blob(lower.host.data()),
          rows::blob(json::writeBytes(lower.toJSON()))});
    EXPECT_EQ(find(lower.id), std::nullopt);
}

} // namespace
} // namespace pelko::storage
