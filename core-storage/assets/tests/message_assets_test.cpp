/*
 * Tests how a message command is recorded on the attachments it carries: a success with a repeat,
 * a table of refusals and an attachment that has no record. A test case fills a fresh database by
 * plain SQL, derives the command's digest from text, target and descriptors, makes the call and
 * reads the records back. The refusals start from the same command and records and change one
 * thing per row, so the expected error belongs to that change.
 */
#include "core-storage/assets/asset_records.h"
#include "core-storage/schema/testing/client_database_file.h"
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_message.h"
#include "core/json/json_values.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace pelko::storage {
namespace {

using testing::ClientDatabaseFile;
using testing::identityFilled;
using testing::targetFilled;
using V = CoreSQLiteValue;

const CoreSessionTarget kTarget = targetFilled(1, 2, 3);
const std::string kText = "see the plan";

// Content digest, size and name are the same for every id, so two descriptors differ in their id
// alone.
CoreAssetDescriptor descriptorOf(std::uint8_t id) {
    return CoreAssetDescriptor(kTarget, identityFilled(id), Bytes(32, 0xab), 100, "plan.txt",
                               "text/plain");
}

// The digest covers kText, so a test that passes another text to the call no longer matches the
// command.
CorePendingCommand messageCommand(const std::vector<CoreAssetDescriptor>& attachments) {
    const auto digest = CoreAssetMessage::digest(kText, kTarget, attachments);
    CoreCommand lifecycle;
    lifecycle.state = CoreCommand::State::uncertain;
    return CorePendingCommand(Uuid::random(), kTarget.host, kTarget, "session.message",
                              Bytes(digest.begin(), digest.end()), lifecycle);
}

// `change` runs after the defaults are set and before the record is encoded, so it can override
// them. The id column follows the changed record, while the target column stays kTarget.
void storeRecord(ClientDatabaseFile& file, std::uint8_t id,
                 std::function<void(CoreAssetRecord&)> change = {}) {
    CoreAssetRecord record;
    record.assetID = identityFilled(id);
    record.target = kTarget;
    record.descriptor = descriptorOf(id);
    // An empty std::function tests false, and calling one would throw bad_function_call; table
    // rows that give {} rely on this test.
    if (change)
        change(record);
    file.execute(
        "INSERT INTO client_assets(target,id,record) VALUES(?,?,?)",
        {V::bytes(kTarget.data()), V::bytes(record.assetID.data()), V::bytes(record.encode())});
}

// One entry per listed record in listing order, with nullopt for a record that is bound to no
// command.
std::vector<std::optional<Uuid>> boundCommands(ClientDatabaseFile& file) {
    std::vector<std::optional<Uuid>> bound;
    for (const auto& record : CoreAssetStorage::assetRecords(file.database(), kTarget))
        bound.push_back(record.messageCommandID);
    return bound;
}

TEST(RecordMessageAssets, BindsEveryAttachmentToTheCommand) {
    ClientDatabaseFile file;
    storeRecord(file, 1);
    storeRecord(file, 2);
    const std::vector<CoreAssetDescriptor> attachments{descriptorOf(1), descriptorOf(2)};
    const auto command = messageCommand(attachments);
    CoreAssetStorage::recordMessageAssets(file.database(), attachments, kText, command);
    EXPECT_EQ(boundCommands(file), (std::vector<std::optional<Uuid>>{command.id, command.id}));
    // Binding again to the same command is allowed: a retry after an unknown outcome.
    EXPECT_NO_THROW(
        CoreAssetStorage::recordMessageAssets(file.database(), attachments, kText, command));
}

TEST(RecordMessageAssets, RefusalsWriteNothing) {
    const std::vector<CoreAssetDescriptor> attachments{descriptorOf(1), descriptorOf(2)};
    // `command` alters the command after its digest was computed, `second` alters the record of
    // attachment 2 before it is stored, and an empty function leaves its part alone. `text` is
    // what the call receives.
    struct Row {
        const char* name;
        std::function<void(CorePendingCommand&)> command;
        std::function<void(CoreAssetRecord&)> second;
        std::string text;
        CoreAssetErrorCase error;
    };
    // In the "another text" row the digest was made for "see the plan" while the call gets "see
    // the plan!", so the recomputed digest differs and changedAsset is expected.
    const Row rows[] = {
        {"no target",
         [](auto& c) { c.target.reset(); },
         {},
         kText,
         CoreAssetErrorCase::invalidProgress},
        {"another operation",
         [](auto& c) { c.operation = "session.input"; },
         {},
         kText,
         CoreAssetErrorCase::invalidProgress},
        {"not uncertain",
         [](auto& c) { c.lifecycle.state = CoreCommand::State::pending; },
         {},
         kText,
         CoreAssetErrorCase::invalidProgress},
        {"already written",
         [](auto& c) { c.lifecycle.written = 1; },
         {},
         kText,
         CoreAssetErrorCase::invalidProgress},
        {"another text", {}, {}, "see the plan!", CoreAssetErrorCase::changedAsset},
        {"second bound elsewhere",
         {},
         [](auto& r) { r.messageCommandID = Uuid::random(); },
         kText,
         CoreAssetErrorCase::storageConflict},
        {"second discarded",
         {},
         [](auto& r) { r.discardedAt = json::Date{3}; },
         kText,
         CoreAssetErrorCase::storageConflict},
    };
    for (const auto& row : rows) {
        // A new database per row keeps the records of one case out of the next.
        ClientDatabaseFile file;
        storeRecord(file, 1);
        storeRecord(file, 2, row.second);
        const auto before = CoreAssetStorage::assetRecords(file.database(), kTarget);
        auto command = messageCommand(attachments);
        if (row.command)
            row.command(command);
        try {
            CoreAssetStorage::recordMessageAssets(file.database(), attachments, row.text, command);
            // ADD_FAILURE does not leave the test, so the comparison after the catch still runs
            // and the remaining rows are still tried.
            ADD_FAILURE() << row.name << ": no error";
        } catch (const CoreAssetError& error) {
            EXPECT_EQ(error.errorCase(), row.error) << row.name;
        }
        // The first attachment is unaltered in every row, so a binding written to it before the
        // second was refused would show up here as a difference.
        EXPECT_EQ(CoreAssetStorage::assetRecords(file.database(), kTarget), before) << row.name;
    }
}

TEST(RecordMessageAssets, AnAttachmentWithoutARecordIsAConflict) {
    ClientDatabaseFile file;
    storeRecord(file, 1);
    // Id 1 has a record and id 5 was not stored, so the conflict comes from the second attachment.
    const std::vector<CoreAssetDescriptor> attachments{descriptorOf(1), descriptorOf(5)};
    try {
        CoreAssetStorage::recordMessageAssets(file.database(), attachments, kText,
                                              messageCommand(attachments));
        ADD_FAILURE() << "no error";
    } catch (const CoreAssetError& error) {
        EXPECT_EQ(error.errorCase(), CoreAssetErrorCase::storageConflict);
    }
    // The single stored record must still be unbound: the failure of the second attachment may not
    // leave the first one bound.
    EXPECT_EQ(boundCommands(file), (std::vector<std::optional<Uuid>>{std::nullopt}));
}

} // namespace
} // namespace pelko::storage
