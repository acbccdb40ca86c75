// The attachment operations people start: keep bytes as a new attachment, send a staged one,
// bring an interrupted one up to date and finish it, and have the host import a file it holds.
// Sending, resuming and discarding one attachment exclude one another through the client's job
// keys.

#include "core-client/local_client/local_core_assets.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/commands/saved_session_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/attachments/asset_error.h"

namespace pelko::local_client::assets {

using async::Awaitable;

namespace {

// Only this error sends resumeAsset into recoverUnknown; it rethrows every other LocalCoreError,
// so a lost connection is not mistaken for an attachment the host never had.
bool hostLacksAsset(const LocalCoreError& e) {
    return e.errorCase() == LocalCoreError::Case::host && e.refusalCode() == "AssetNotFound";
}

// Aligns the stored record with the host's status, saves it over `stored`, and finishes an
// upload from this device; a host import needs nothing more.
Awaitable<CoreAssetRecord> continueFrom(LocalCoreClient& client, const CoreAssetRecord& stored,
                                        CoreAssetRecord updated, const AssetProgress& progress) {
    // The last command's outcome is already worked into the transfer; the next upload step puts
    // its own id here.
    updated.pendingCommandID.reset();
    // This save comes before any sending, because the first step reserves itself by naming
    // `updated` as the row it expects to replace.
    co_await client.database()->run([&updated, &stored](storage::CoreConversationDatabase& d) {
        storage::assets::updateAssetRecord(d, updated, stored);
    });
    if (updated.source)
        co_return updated;
    // Goes past uploadAsset on purpose: resumeAsset still holds this attachment's job key, and
    // taking it a second time would fail with storageConflict.
    co_return co_await uploadStoredBytes(client, std::move(updated), progress);
}

// The record's last command as its receipt now stands, so a row left uncertain by a client that
// stopped is settled together with the record; nothing without a saved command.
Awaitable<std::optional<CorePendingCommand>> lastCommand(LocalCoreClient& client,
                                                         const CoreAssetRecord& stored) {
    if (!stored.pendingCommandID)
        co_return std::nullopt;
    const Uuid id = *stored.pendingCommandID;
    const CoreIdentity host = stored.target.host;
    auto saved =
        co_await client.database()->run([&id, &host](storage::CoreConversationDatabase& d) {
            return storage::saved_sessions::savedCommand(d, id, host);
        });
    // An id without a saved row counts as no command. If the host has the attachment, its status
    // is enough to go on; if not, recoverUnknown stops with resumeRequired.
    if (!saved)
        co_return std::nullopt;
    co_return (co_await sessions::lookUpReceipt(client, std::move(*saved), 0)).command;
}

// The host does not know the attachment: what became of its last command decides.
Awaitable<CoreAssetRecord> recoverUnknown(LocalCoreClient& client, const CoreAssetRecord& stored,
                                          const std::optional<CorePendingCommand>& last,
                                          const AssetProgress& progress) {
    if (!last)
        fail(CoreAssetErrorCase::resumeRequired);
    const CorePendingCommand& command = *last;
    if (!command.target || *command.target != stored.target)
        fail(CoreAssetErrorCase::wrongTarget);
    // Both halves count: a command that failed with `written` at 1 is not unsent, so its import is
    // not repeated. Only the import branch reads this; an upload hands the command itself to
    // resumingUnsent.
    const bool unsent =
        command.lifecycle.state == CoreCommand::State::failed && command.lifecycle.written == 0;
    // hostImport fills in the transfer only after the host reports the file ready, so a record
    // with a source and no transfer is an import that has not settled.
    if (!stored.transfer) {
        if (!stored.source || command.operation != wireName(CoreAssetOperation::hostImport) ||
            !unsent)
            fail(CoreAssetErrorCase::resumeRequired);
        // The attachment keeps its id, but the command gets a new one, since a command is sent at
        // most once. `stored` goes along as the row the new reservation replaces.
        co_return co_await hostImport(client,
                                      CoreAssetRecord::hostImport(stored.assetID, stored.target,
                                                                  *stored.source, Uuid::random()),
                                      stored);
    }
    // Takes back the unsent step, as sendStep does after a busy refusal, so that the upload loop
    // can send it again under a new command id.
    CoreAssetRecord updated = stored;
    updated.transfer = stored.transfer->resumingUnsent(command);
    co_return co_await continueFrom(client, stored, std::move(updated), progress);
}

} // namespace

// A second job with the same key fails at once instead of waiting. Because the constructor throws,
// its destructor never runs, and the first holder's key stays in place.
AssetJob::AssetJob(LocalCoreClient& client, std::string key)
    : client_(client), key_(std::move(key)) {
    if (!client_.assetJobs().insert(key_).second)
        fail(CoreAssetErrorCase::storageConflict);
}

AssetJob::~AssetJob() {
    client_.assetJobs().erase(key_);
}

Awaitable<std::optional<CoreAssetRecord>>
storedRecord(LocalCoreClient& client, CoreIdentity assetID, CoreSessionTarget target) {
    co_return co_await client.database()->run(
        [&assetID, &target](storage::CoreConversationDatabase& d) {
            return storage::assets::assetRecord(d, assetID, target);
        });
}

// Nothing is sent here. Each call draws a random attachment id, so staging the same bytes twice
// gives two ids.
Awaitable<CoreAssetRecord> stageAsset(LocalCoreClient& client, Bytes data, std::string name,
                                      std::string mime, CoreSessionTarget target) {
    const auto descriptor = CoreAssetDescriptor::hashing(data, target, CoreIdentity::random(),
                                                         std::move(name), std::move(mime));
    co_return co_await client.database()->run(
        [&descriptor, &data](storage::CoreConversationDatabase& d) {
            return storage::assets::saveVerifiedAsset(d, descriptor, data);
        });
}

Awaitable<CoreAssetRecord> uploadAsset(LocalCoreClient& client, CoreAssetRecord record,
                                       AssetProgress progress) {
    auto body = [&client, &record, &progress]() -> Awaitable<CoreAssetRecord> {
        // This looks at the caller's copy only. If a discard has been saved since, the stored
        // record differs from that copy and uploadStoredRecord refuses it with storageConflict.
        if (record.discardCommandID || record.discardedAt)
            fail(CoreAssetErrorCase::discardPending);
        AssetJob job(client, record.id());
        co_return co_await uploadStoredRecord(client, std::move(record), std::move(progress));
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreAssetRecord> resumeAsset(LocalCoreClient& client, CoreIdentity assetID,
                                       CoreSessionTarget target, AssetProgress progress) {
    auto body = [&client, &assetID, &target, &progress]() -> Awaitable<CoreAssetRecord> {
        const auto stored = co_await storedRecord(client, assetID, target);
        if (!stored)
            fail(CoreAssetErrorCase::notFound);
        if (stored->messageCommandID || stored->discardCommandID || stored->discardedAt)
            fail(CoreAssetErrorCase::storageConflict);
        // The key is the one uploadAsset takes, and it is held until the resumed upload ends or
        // throws.
        AssetJob job(client, stored->id());
        // Settled before the status is asked for: in the other order, a command landing in between
        // would leave the status out of date.
        const auto last = co_await lastCommand(client, *stored);
        std::optional<CoreAssetHostStatus> status;
        try {
            status = co_await assetStatus(client, assetID, target);
        } catch (const LocalCoreError& e) {
            if (!hostLacksAsset(e))
                throw;
        }
        // Recovery waits until the handler is left, because C++ allows no co_await inside a catch
        // block.
        if (!status)
            co_return co_await recoverUnknown(client, *stored, last, progress);
        CoreAssetRecord updated = *stored;
        if (stored->transfer) {
            updated.transfer = stored->transfer->resumed(*status);
        } else {
            if (!stored->source)
                fail(CoreAssetErrorCase::changedAsset);
            // An import starts without a descriptor, as the bytes are on the host, so the host's
            // descriptor is adopted and a new transfer is brought up to its status.
            updated.descriptor = status->descriptor;
            updated.transfer = CoreAssetTransfer(status->descriptor).resumed(*status);
        }
        co_return co_await continueFrom(client, *stored, std::move(updated), progress);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreAssetRecord> importAsset(LocalCoreClient& client, std::string source,
                                       CoreSessionTarget target,
                                       std::optional<CoreIdentity> requestedAssetID,
                                       Uuid commandID) {
    const CoreIdentity assetID = requestedAssetID ? *requestedAssetID : CoreIdentity::random();
    // `commandID` names the first send only; after a busy refusal hostImport draws a new one. The
    // empty last argument means that no earlier record is expected.
    co_return co_await hostImport(
        client, CoreAssetRecord::hostImport(assetID, target, std::move(source), commandID),
        std::nullopt);
}

} // namespace pelko::local_client::assets
