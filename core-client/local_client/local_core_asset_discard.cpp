// Giving an attachment up before it is sent with a message. One that never left this device is
// deleted here; any other is discarded on the host by one "asset.discard" sent at most once, and
// its record changes only when the command's receipt says what the host did.

#include "core-client/local_client/local_core_assets.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/commands/saved_session_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_policy.h"

#include <exception>

namespace pelko::local_client::assets {

using async::Awaitable;
using State = CoreCommand::State;

namespace {

// Dispatched and failed are the final states here. Any other state, such as uncertain, still needs
// the host's receipt.
bool settled(const CorePendingCommand& command) {
    return command.lifecycle.state == State::dispatched || command.lifecycle.state == State::failed;
}

// Looks the command up by its id together with the host. An empty result means that no such
// command is saved.
Awaitable<std::optional<CorePendingCommand>> savedCommand(LocalCoreClient& client, Uuid id,
                                                          CoreIdentity host) {
    co_return co_await client.database()->run([&id, &host](storage::CoreConversationDatabase& d) {
        return storage::saved_sessions::savedCommand(d, id, host);
    });
}

// The one place where a command's outcome is written to the record. `hostConfirmedAbsent` is true
// only when the host answered a discard with "AssetNotFound".
Awaitable<CoreAssetRecord> applyDiscard(LocalCoreClient& client, CoreAssetRecord record,
                                        CorePendingCommand command, bool hostConfirmedAbsent) {
    co_return co_await client.database()->run(
        [&record, &command, hostConfirmedAbsent](storage::CoreConversationDatabase& d) {
            return storage::assets::settleAssetDiscard(d, record, command, hostConfirmedAbsent);
        });
}

// The saved command as the host's receipt now stands, after at most one 3,000 ms wait; nothing
// is asked of a command already settled.
Awaitable<std::optional<CorePendingCommand>> currentCommand(LocalCoreClient& client, Uuid id,
                                                            CoreIdentity host) {
    auto saved = co_await savedCommand(client, id, host);
    if (!saved || settled(*saved))
        co_return saved;
    // One lookup only, so the command may come back still unsettled, and the callers must allow
    // for that.
    co_return (
        co_await sessions::lookUpReceipt(client, std::move(*saved), kReceiptWaitMilliseconds))
        .command;
}

// Takes up a discard sent earlier without ever sending another. A record that names no discard
// command, or one whose command is not saved, ends as `discardPending`.
Awaitable<CoreAssetRecord> settleDiscardCommand(LocalCoreClient& client, CoreAssetRecord record) {
    if (!record.discardCommandID)
        fail(CoreAssetErrorCase::discardPending);
    auto command = co_await currentCommand(client, *record.discardCommandID, record.target.host);
    if (!command)
        fail(CoreAssetErrorCase::discardPending);
    // The command is passed on even if it is still unsettled, because the storage operation
    // decides what its state means for the record.
    co_return co_await applyDiscard(client, std::move(record), std::move(*command), false);
}

// A discard never overtakes the upload step the record still waits for.
Awaitable<void> awaitUploadCommand(LocalCoreClient& client, const CoreAssetRecord& record) {
    if (!record.pendingCommandID)
        co_return;
    // Waits at most once. If the upload command is missing, belongs to another session or is still
    // uncertain afterwards, the discard stops here with `discardPending` and nothing has been
    // sent.
    auto command = co_await currentCommand(client, *record.pendingCommandID, record.target.host);
    if (!command || command->target != record.target || !settled(*command))
        fail(CoreAssetErrorCase::discardPending);
}

// Refused before dispatch or answered by the host: either way the saved command tells.
bool discardFindsNoAsset(const LocalCoreError& e) {
    return (e.errorCase() == LocalCoreError::Case::refused ||
            e.errorCase() == LocalCoreError::Case::host) &&
           e.refusalCode() == "AssetNotFound";
}

Awaitable<CoreAssetRecord> sendDiscard(LocalCoreClient& client, const CoreAssetRecord& stored) {
    const auto digest = asset_policy::mutationDigest(CoreAssetOperation::discard, stored.target,
                                                     stored.assetID, nullptr, 0, {}, "");
    const Uuid id = Uuid::random();
    LocalCoreRequest request(std::string(wireName(CoreAssetOperation::discard)), id);
    request.target = LocalCoreTarget(stored.target);
    request.assetID = stored.assetID.text();
    // The record names its discard command before the host can act on it.
    auto database = client.database();
    // The hook owns its copies of the database handle and the record, so it does not lean on the
    // caller's reference.
    LocalCoreClient::ReservedHook reserve =
        [database, stored](const CorePendingCommand& command) -> Awaitable<void> {
        co_await database->run([&stored, &command](storage::CoreConversationDatabase& d) {
            storage::assets::reserveAssetDiscard(d, stored, command);
        });
    };
    // Carries the same command id that the hook hands to storage, so the outcome is later applied
    // to a record that names its discard.
    CoreAssetRecord reserved = stored;
    reserved.discardCommandID = id;

    std::optional<CorePendingCommand> sent;
    std::exception_ptr refusal;
    bool absent = false;
    // A `catch` block cannot `co_await`, so the refusal is kept in `refusal` and dealt with after
    // the block.
    try {
        sent = (co_await client.sendReservedOnStrand(std::move(request), 0,
                                                     Bytes(digest.begin(), digest.end()),
                                                     std::nullopt, std::move(reserve)))
                   .command;
    } catch (const LocalCoreError& e) {
        // "AssetNotFound" goes on below under either error case, and so does any other refusal.
        // The rest, such as a host error with another code, is rethrown at once without touching
        // the record here.
        absent = discardFindsNoAsset(e);
        if (!absent && e.errorCase() != LocalCoreError::Case::refused)
            throw;
        refusal = std::current_exception();
    }
    if (!sent) {
        // Refused: the saved command tells what became of it. One the host never took leaves
        // the record as it was before; a host without the attachment has nothing to discard.
        auto saved = co_await savedCommand(client, id, stored.target.host);
        // With no saved command there is nothing to settle the record by. A missing attachment is
        // then reported as `discardPending`, any other refusal as itself.
        if (!saved) {
            if (absent)
                fail(CoreAssetErrorCase::discardPending);
            std::rethrow_exception(refusal);
        }
        // The record is brought up to date first. Then a missing attachment counts as a successful
        // discard, while any other refusal still reaches the caller.
        auto record = co_await applyDiscard(client, std::move(reserved), std::move(*saved), absent);
        if (absent)
            co_return record;
        std::rethrow_exception(refusal);
    }

    async::Clock& clock = client.continuousClock();
    const auto deadline = clock.now() + kSettleDeadline;
    CorePendingCommand command = std::move(*sent);
    // Only an uncertain command is asked about again; one that came back dispatched skips the
    // loop. The deadline is tested before each wait, so the last wait may run past it.
    while (command.lifecycle.state == State::uncertain) {
        // The record keeps its discard command, so a later call settles that one instead of
        // sending a second.
        if (clock.now() >= deadline)
            fail(CoreAssetErrorCase::resumeRequired);
        command =
            (co_await assetCommandReceipt(client, std::move(command), kReceiptWaitMilliseconds))
                .command;
    }
    co_return co_await applyDiscard(client, std::move(reserved), std::move(command), false);
}

Awaitable<CoreAssetRecord> requireRecord(LocalCoreClient& client, const CoreIdentity& assetID,
                                         const CoreSessionTarget& target) {
    auto stored = co_await storedRecord(client, assetID, target);
    if (!stored)
        fail(CoreAssetErrorCase::notFound);
    co_return std::move(*stored);
}

} // namespace

Awaitable<CoreAssetRecord> discardAsset(LocalCoreClient& client, CoreIdentity assetID,
                                        CoreSessionTarget target) {
    auto body = [&client, &assetID, &target]() -> Awaitable<CoreAssetRecord> {
        std::optional<CoreAssetRecord> stored = co_await requireRecord(client, assetID, target);
        // An attachment already tied to a message command can no longer be given up.
        if (stored->messageCommandID)
            fail(CoreAssetErrorCase::storageConflict);
        // A local, so it lasts across every await below until the body ends.
        AssetJob job(client, stored->id());
        // Discarding twice is harmless: the finished record is returned as it stands.
        if (stored->discardedAt)
            co_return std::move(*stored);
        // This test comes before any sending, which keeps the discard to a single command.
        if (stored->discardCommandID)
            co_return co_await settleDiscardCommand(client, std::move(*stored));
        co_await awaitUploadCommand(client, *stored);
        // All three must hold for a purely local delete. A staged record that has a `source`, or
        // one without a transfer, goes to the host instead.
        const bool neverSent = stored->transfer &&
                               stored->transfer->phase == CoreAssetTransfer::Phase::staged &&
                               !stored->source;
        if (neverSent)
            co_return co_await client.database()->run(
                [&stored](storage::CoreConversationDatabase& d) {
                    return storage::assets::discardStagedAsset(d, *stored);
                });
        co_return co_await sendDiscard(client, *stored);
    };
    co_return co_await client.onStrand(body);
}

// Only follows up: it may ask for a receipt but never sends a discard, so a record that was never
// discarded ends as `discardPending`.
Awaitable<CoreAssetRecord> checkAssetDiscard(LocalCoreClient& client, CoreIdentity assetID,
                                             CoreSessionTarget target) {
    auto body = [&client, &assetID, &target]() -> Awaitable<CoreAssetRecord> {
        CoreAssetRecord stored = co_await requireRecord(client, assetID, target);
        if (stored.discardedAt)
            co_return stored;
        co_return co_await settleDiscardCommand(client, std::move(stored));
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::assets
