/*
 * Checks the steps that take a stored asset out of the open list: binding it to a message,
 * reserving and settling a discard through the host, and discarding a staged file locally. The
 * operations compare the caller's record and command with the stored ones, so each test first
 * stores both, then runs the step in a turn. Refused steps are checked by their error case and, in
 * most tests, by equal dumps from before and after. A discard has an order to keep: the command is
 * stored, the record reserves it, the command settles, and then the record follows the command's
 * outcome.
 */
#include "core-storage/assets/asset_operations.h"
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
using State = CoreCommand::State;
using test_support::errorCaseOf;

// The digest in a message command is taken over this text, so passing any other text to the
// binding breaks the match.
const std::string kText = "see the plan";
const Bytes kAssetTransitionsFile = assetBytes(100);

CoreAssetDescriptor descriptorOf(std::uint8_t id) {
    return describedFile(kAssetTransitionsFile, id);
}

// The digest covers the text, the session and the attachments together. A command therefore fits
// just the message it was built for, and tests must pass the same attachments to the binding.
CorePendingCommand messageCommand(const std::vector<CoreAssetDescriptor>& attachments,
                                  std::string_view text = kText) {
    const auto digest = asset_message::digest(text, kAssetSession, attachments);
    return reservedCommand(kAssetSession, "session.message", Bytes(digest.begin(), digest.end()));
}

CoreAssetRecord assetTransitionsEdited(CoreAssetRecord record,
                                       const std::function<void(CoreAssetRecord&)>& edit) {
    // Table rows leave an edit as {} when nothing changes, and calling an empty std::function
    // would throw.
    if (edit)
        edit(record);
    return record;
}

// Adds a binding done in a single turn and a way to read the resulting bindings back.
class AssetTransitionsTest : public AssetStoreTest {
  protected:
    void bind(const std::vector<CoreAssetDescriptor>& attachments, std::string_view text,
              const CorePendingCommand& command) {
        turn([&](CoreConversationDatabase& d) {
            assets::bindAssetsToMessage(d, attachments, text, command);
        });
    }
    // The ready record serves just to find the row. Every id given must have a stored record,
    // because the optional is dereferenced unchecked.
    std::vector<std::optional<Uuid>> boundCommands(const std::vector<std::uint8_t>& ids) {
        std::vector<std::optional<Uuid>> bound;
        for (auto id : ids)
            bound.push_back(stored(readyRecord(descriptorOf(id)))->messageCommandID);
        return bound;
    }
};

TEST_F(AssetTransitionsTest, BindsEveryAttachmentToTheCommand) {
    storeRaw(readyRecord(descriptorOf(1)));
    storeRaw(readyRecord(descriptorOf(2)));
    const std::vector<CoreAssetDescriptor> attachments{descriptorOf(1), descriptorOf(2)};
    const auto command = messageCommand(attachments);
    reserve(command);
    bind(attachments, kText, command);
    // An empty entry would be a record left unbound; both must carry this command's id.
    EXPECT_EQ(boundCommands({1, 2}), (std::vector<std::optional<Uuid>>{command.id, command.id}));
    // Binding again to the same command is allowed: a retry after an unknown outcome.
    const auto before = dump();
    // The records now differ from their unbound form, but they name this same command, so the call
    // is accepted and the dump stays equal.
    EXPECT_NO_THROW(bind(attachments, kText, command));
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(turn([](CoreConversationDatabase& d) {
                    return assets::assetRecords(d, kAssetSession);
                }).empty())
        << "bound records are no longer open";
}

TEST_F(AssetTransitionsTest, BindingRefusalsWriteNothing) {
    const std::vector<CoreAssetDescriptor> attachments{descriptorOf(1), descriptorOf(2)};
    // `command` edits the caller's command and `second` edits the stored record of the second
    // attachment; either may be empty.
    struct Row {
        const char* name;
        std::function<void(CorePendingCommand&)> command;
        std::function<void(CoreAssetRecord&)> second;
        std::string text;
        Case error;
        bool stored = true; // the command is in client_commands as given
    };
    // The command's form is judged before its stored copy: the first four edits also make it
    // differ from the stored command, yet they give invalidProgress. A changed total passes that
    // check and is caught by the comparison, as storageConflict.
    const Row table[] = {
        {"no target", [](auto& c) { c.target.reset(); }, {}, kText, Case::invalidProgress},
        {"another operation",
         [](auto& c) { c.operation = "session.input"; },
         {},
         kText,
         Case::invalidProgress},
        {"not uncertain",
         [](auto& c) { c.lifecycle.state = State::pending; },
         {},
         kText,
         Case::invalidProgress},
        {"already written",
         [](auto& c) { c.lifecycle.written = 1; },
         {},
         kText,
         Case::invalidProgress},
        {"another text", {}, {}, "see the plan!", Case::changedAsset},
        {"command not stored", {}, {}, kText, Case::storageConflict, false},
        {"stored command differs",
         [](auto& c) { c.lifecycle.total = 9; },
         {},
         kText,
         Case::storageConflict},
        {"second still uploading",
         {},
         [](auto& r) { r.transfer = CoreAssetTransfer(*r.descriptor); },
         kText,
         Case::storageConflict},
        {"second bound elsewhere",
         {},
         [](auto& r) { r.messageCommandID = Uuid::random(); },
         kText,
         Case::storageConflict},
        {"second discarding",
         {},
         [](auto& r) { r.discardCommandID = Uuid::random(); },
         kText,
         Case::storageConflict},
        {"second discarded",
         {},
         [](auto& r) { r.discardedAt = json::Date{3}; },
         kText,
         Case::storageConflict},
        {"second of another descriptor",
         {},
         [](auto& r) {
             // Same id and same bytes under another file name, so the row is found but its
             // descriptor is not the one attached.
             r = readyRecord(describedFile(kAssetTransitionsFile, 2, kAssetSession, "other.txt"));
         },
         kText,
         Case::storageConflict},
    };
    for (const auto& row : table) {
        exec("DELETE FROM client_assets");
        // The first attachment is fit to bind in every case and the trouble lies in the command,
        // the text or the second record. A binding that wrote the first before checking the second
        // would show in the dump.
        storeRaw(readyRecord(descriptorOf(1)));
        storeRaw(assetTransitionsEdited(readyRecord(descriptorOf(2)), row.second));
        auto command = messageCommand(attachments);
        // The command is stored before the row's edit is applied, so the edit reaches just the
        // copy handed to the binding. The case where the stored command differs depends on this
        // order.
        if (row.stored)
            reserve(command);
        if (row.command)
            row.command(command);
        const auto before = dump();
        EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { bind(attachments, row.text, command); }),
                  row.error)
            << row.name;
        EXPECT_EQ(dump(), before) << row.name;
    }
}

TEST_F(AssetTransitionsTest, AnAttachmentWithoutARecordIsAConflict) {
    storeRaw(readyRecord(descriptorOf(1)));
    const std::vector<CoreAssetDescriptor> attachments{descriptorOf(1), descriptorOf(5)};
    const auto command = messageCommand(attachments);
    reserve(command);
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { bind(attachments, kText, command); }),
              Case::storageConflict);
    // The first attachment had a good record, but the missing one stops the whole binding, so the
    // first stays unbound.
    EXPECT_EQ(boundCommands({1}), (std::vector<std::optional<Uuid>>{std::nullopt}));
}

TEST_F(AssetTransitionsTest, SettlingADiscardFollowsItsCommand) {
    // `discardWhenUnsent` is the caller's choice for a command that failed with nothing written;
    // `discarded` is the outcome expected when no error is.
    struct Row {
        const char* name;
        State state;
        std::uint64_t written;
        bool discardWhenUnsent;
        std::optional<Case> error;
        bool discarded;
    };
    // Dispatched discards the file even with the flag off. Failed with 0 bytes written follows the
    // flag. Failed with 1 byte written gives discardPending although the flag is on, as do
    // pending, partial and uncertain, since the host may have received the command.
    const Row table[] = {
        {"dispatched", State::dispatched, 0, false, std::nullopt, true},
        {"failed unsent", State::failed, 0, false, std::nullopt, false},
        {"failed unsent, host holds none", State::failed, 0, true, std::nullopt, true},
        {"failed with bytes written", State::failed, 1, true, Case::discardPending, false},
        {"pending", State::pending, 0, true, Case::discardPending, false},
        {"partial", State::partial, 1, true, Case::discardPending, false},
        {"uncertain", State::uncertain, 0, true, Case::discardPending, false},
    };
    for (const auto& row : table) {
        exec("DELETE FROM client_assets");
        const auto descriptor = descriptorOf(1);
        const auto ready = readyRecord(descriptor);
        storeRaw(ready);
        // Cached content is not cleared between cases. The second case keeps its file, and the
        // third caches the same one again before discarding it.
        cache(descriptor, kAssetTransitionsFile);
        const auto command = discardCommand(ready);
        reserve(command);
        // Both the record and its command must already be stored, as the reservation checks one
        // and then ties it to the other.
        turn([&](CoreConversationDatabase& d) { assets::reserveAssetDiscard(d, ready, command); });
        // Reserving changed the row, so `ready` is now out of date; settling needs this newer
        // copy, which carries the discard command's id.
        const auto reserved = *stored(ready);
        ASSERT_EQ(reserved.discardCommandID, command.id) << row.name;
        const auto settledCommand = settle(command, row.state, row.written);
        // Taken after the command was settled, so the comparison covers the asset step alone.
        const auto before = dump();
        std::optional<CoreAssetRecord> result;
        const auto error = errorCaseOf<CoreAssetError>([&] {
            result = turn([&](CoreConversationDatabase& d) {
                return assets::settleAssetDiscard(d, reserved, settledCommand,
                                                  row.discardWhenUnsent);
            });
        });
        EXPECT_EQ(error, row.error) << row.name;
        // Read before the branches because both outcomes check it: a discard removes the content,
        // while a failed one leaves it.
        auto cached = turn(
            [&](CoreConversationDatabase& d) { return assets::cachedAssetContent(d, descriptor); });
        if (row.error) {
            EXPECT_EQ(dump(), before) << row.name;
            continue;
        }
        EXPECT_EQ(stored(ready), result) << row.name;
        if (row.discarded) {
            // The discard date and the removal of the content belong to one step, so both are
            // checked. The count over the whole table also catches content left under another key.
            EXPECT_TRUE(result->discardedAt) << row.name;
            EXPECT_EQ(cached, std::nullopt) << row.name;
            EXPECT_EQ(count("SELECT COUNT(*) FROM client_asset_content"), 0u) << row.name;
            // The same copy again is stale.
            EXPECT_EQ(errorCaseOf<CoreAssetError>([&] {
                          turn([&](CoreConversationDatabase& d) {
                              assets::settleAssetDiscard(d, reserved, settledCommand,
                                                         row.discardWhenUnsent);
                          });
                      }),
                      Case::storageConflict)
                << row.name;
        } else {
            // Equality with `ready` means the discard command's id was cleared as well; if it
            // stayed, the new reservation below would be refused.
            EXPECT_EQ(*result, ready) << row.name << ": back as before the discard";
            EXPECT_EQ(cached, kAssetTransitionsFile) << row.name;
            // A new discard can be reserved.
            const auto again = discardCommand(ready);
            // The failed command is not used again: a retry has a command of its own, stored first
            // like the earlier one.
            reserve(again);
            EXPECT_NO_THROW(turn([&](CoreConversationDatabase& d) {
                assets::reserveAssetDiscard(d, ready, again);
            })) << row.name;
        }
    }
}

TEST_F(AssetTransitionsTest, ReservingADiscardChecksTheRecordAndItsCommands) {
    const auto descriptor = descriptorOf(1);
    const auto ready = readyRecord(descriptor);
    const Uuid uploadID = Uuid::random();
    auto beginning = CoreAssetRecord::describing(descriptor);
    // The transfer and the record both name `uploadID`, and the loop stores a command under that
    // id, so the record points at an upload whose outcome is still open.
    beginning.transfer = beginning.transfer->reserving(CoreAssetOperation::begin, 0, uploadID);
    beginning.pendingCommandID = uploadID;
    // `stored` is the row as it stands, and `command` edits the discard command. An empty edit
    // leaves the default, which is a matching copy or a valid command.
    struct Row {
        const char* name;
        CoreAssetRecord stored;
        std::function<void(CoreAssetRecord&)> stale; // the caller's copy differs so
        std::function<void(CorePendingCommand&)> command;
        Case error;
    };
    // The open upload is the one case that gives discardPending; the others are conflicts. The
    // command cases change one field each: the operation, the digest, the total or the session.
    const Row table[] = {
        {"a stale copy of the record",
         ready,
         [&](auto& r) { r = CoreAssetRecord::describing(descriptor); },
         {},
         Case::storageConflict},
        {"a record bound to a message",
         assetTransitionsEdited(ready, [](auto& r) { r.messageCommandID = Uuid::random(); }),
         {},
         {},
         Case::storageConflict},
        {"an upload command still uncertain", beginning, {}, {}, Case::discardPending},
        {"a discard already reserved",
         assetTransitionsEdited(ready, [](auto& r) { r.discardCommandID = Uuid::random(); }),
         {},
         {},
         Case::storageConflict},
        {"a command of another operation",
         ready,
         {},
         [](auto& c) { c.operation = "asset.import"; },
         Case::storageConflict},
        {"a command with another digest",
         ready,
         {},
         [](auto& c) { c.digest = Bytes(32, 7); },
         Case::storageConflict},
        {"a command with a payload",
         ready,
         {},
         [](auto& c) { c.lifecycle.total = 1; },
         Case::storageConflict},
        {"a command of another session",
         ready,
         {},
         [](auto& c) { c.target->session = assetID(8); },
         Case::storageConflict},
    };
    for (const auto& row : table) {
        exec("DELETE FROM client_assets");
        // The upload command has the same id in each case, so its earlier row must go before it is
        // stored again.
        exec("DELETE FROM client_commands");
        storeRaw(row.stored);
        auto upload = reservedCommand(kAssetSession, "asset.begin", Bytes(32, 1));
        upload.id = uploadID;
        reserve(upload);
        auto command = discardCommand(ready);
        // Here the edit comes before the command is stored, unlike in the binding test. The stored
        // and given commands agree, so the refusal must come from what the command says.
        if (row.command)
            row.command(command);
        reserve(command);
        // With no stale edit this equals the stored record, which leaves the record's state or the
        // command as the reason for refusal.
        const auto given = assetTransitionsEdited(row.stored, row.stale);
        const auto before = dump();
        EXPECT_EQ(errorCaseOf<CoreAssetError>([&] {
                      turn([&](CoreConversationDatabase& d) {
                          assets::reserveAssetDiscard(d, given, command);
                      });
                  }),
                  row.error)
            << row.name;
        EXPECT_EQ(dump(), before) << row.name;
    }
    // A command already sent is not one as reserved.
    exec("DELETE FROM client_assets");
    storeRaw(ready);
    const auto discard = discardCommand(ready);
    reserve(discard);
    // settle also updates the stored command, so the copy passed on matches the store and is
    // refused for its dispatched state.
    const auto sent = settle(discard, State::dispatched);
    EXPECT_EQ(
        errorCaseOf<CoreAssetError>([&] {
            turn([&](CoreConversationDatabase& d) { assets::reserveAssetDiscard(d, ready, sent); });
        }),
        Case::storageConflict);
}

TEST_F(AssetTransitionsTest, OnlyAStagedFileIsDiscardedWithoutTheHost) {
    const auto descriptor = descriptorOf(1);
    // Saving the verified bytes gives both the stored content and the record that is discarded at
    // the end.
    const auto staged = turn([&](CoreConversationDatabase& d) {
        return assets::saveVerifiedAsset(d, descriptor, kAssetTransitionsFile);
    });
    // Saving a whole file need not leave parts, so one is added by hand; otherwise the last count
    // could be 0 without the discard removing anything.
    exec("INSERT INTO client_asset_parts(target,id,offset,data) VALUES(?,?,0,X'00')",
         {rows::blob(kAssetSession.data()), rows::blob(descriptor.assetID().data())});

    auto importCommand = reservedCommand(kAssetSession, "asset.import", Bytes(32, 2));
    reserve(importCommand);
    // The import's command is settled, so the refusal below cannot be put down to a command still
    // open.
    settle(importCommand, State::dispatched);
    const auto import =
        CoreAssetRecord::hostImport(assetID(2), kAssetSession, "/srv/a", importCommand.id);
    storeRaw(import);
    const auto before = dump();
    // Runs while the staged file is still stored, so the equal dumps also show that a refused
    // discard leaves another asset alone.
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] {
                  turn([&](CoreConversationDatabase& d) { assets::discardStagedAsset(d, import); });
              }),
              Case::storageConflict);
    EXPECT_EQ(dump(), before);

    // No command is passed: a staged file needs no answer from the host, and the record gets its
    // discard date in this one step.
    const auto result =
        turn([&](CoreConversationDatabase& d) { return assets::discardStagedAsset(d, staged); });
    EXPECT_TRUE(result.discardedAt);
    EXPECT_EQ(stored(staged), result);
    // Both the whole content and the hand-made part must be gone, not just the record marked.
    EXPECT_EQ(count("SELECT COUNT(*) FROM client_asset_content"), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM client_asset_parts"), 0u);
}

} // namespace
} // namespace pelko::storage
