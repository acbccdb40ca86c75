#pragma once

// Moving attachments onto the host, every change a command sent at most once: the status and
// receipt reads, one upload step with its busy retries, the host's import of a file it holds,
// the upload of a stored attachment's bytes, and the operations that stage, send, resume and
// import an attachment under the client's job keys.
//
//   auto record = co_await assets::stageAsset(client, bytes, "plan.txt", "text/plain", target);
//   record = co_await assets::uploadAsset(client, record, progress);     // ready on the host
//   record = co_await assets::resumeAsset(client, record.assetID, target, progress);
//
// Each change is saved at its reservation, before it is sent, and again once its receipt and the
// host's status settle it; every save names the record it replaces (storageConflict otherwise).
// A change whose delivery stays unknown for 30 seconds fails with resumeRequired and leaves the
// record naming its command, so a later resume settles it from the receipt.

#include "core-client/local_client/local_core_client.h"
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_operation.h"
#include "core/attachments/asset_record.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pelko::local_client::assets {

// How long the host may hold a receipt query, and how long a change's delivery is followed.
inline constexpr std::uint32_t kReceiptWaitMilliseconds = 3000;
inline constexpr std::chrono::seconds kSettleDeadline{30};
// Sends of one change while the host answers "AssetBusy".
inline constexpr int kBusySends = 7;

[[noreturn]] inline void fail(CoreAssetErrorCase c) {
    throw CoreAssetError(c);
}

// Holds a job key on the client's strand for the life of one operation; a key already held is
// storageConflict.
class AssetJob {
  public:
    AssetJob(LocalCoreClient& client, std::string key);
    ~AssetJob();
    AssetJob(const AssetJob&) = delete;
    AssetJob& operator=(const AssetJob&) = delete;

  private:
    LocalCoreClient& client_;
    std::string key_;
};

// ---- Reads -------------------------------------------------------------------------------
// "asset.status" for one attachment; a refusal for the owner's proof is sent once more through
// the owner prompt when there is one. Other refusals ("AssetBusy" too) pass unchanged.
async::Awaitable<CoreAssetHostStatus> assetStatus(LocalCoreClient& client, CoreIdentity assetID,
                                                  CoreSessionTarget target);

// The record stored for one attachment, if any.
async::Awaitable<std::optional<CoreAssetRecord>>
storedRecord(LocalCoreClient& client, CoreIdentity assetID, CoreSessionTarget target);

struct AssetReceipt {
    CorePendingCommand command;
    std::optional<CoreAssetHostStatus> status;
};
// "command.receipt" for an attachment command of this host with a target (else wrongResponse,
// nothing sent), connecting first when there is no connection; the command comes back as the
// receipt settled it, with the attachment's status when the reply carries one.
async::Awaitable<AssetReceipt> assetCommandReceipt(LocalCoreClient& client,
                                                   CorePendingCommand command,
                                                   std::uint32_t waitMilliseconds);

// ---- Steps -------------------------------------------------------------------------------
// The reservation's save of `record` over `expected` (none: nothing may be stored yet), in the
// reservation's own database turn, after its row; its failure stops the send before anything
// goes out.
LocalCoreClient::ReservedStep saveRecordStep(CoreAssetRecord record,
                                             std::optional<CoreAssetRecord> expected);
LocalCoreClient::ReservedStep saveRecordStepExpecting(CoreAssetRecord record,
                                                      CoreAssetRecord expected);

// The pause before busy attempt `attempt` (0 to 5): 100 ms shifted left by it on the client's
// continuous clock; a later attempt is resumeRequired.
async::Awaitable<void> assetBusyPause(LocalCoreClient& client, int attempt);

// One begin, chunk or finish of `record`'s upload; `bytes` is the chunk (empty otherwise) and
// must outlive the call. Returns the record as saved once the host confirmed the step.
async::Awaitable<CoreAssetRecord> sendAssetStep(LocalCoreClient& client, CoreAssetRecord record,
                                                CoreAssetOperation step, ByteView bytes);

// "asset.import" of the record's source under its pending command id; the first save expects
// `expected`. Returns the record with the host's descriptor and a ready transfer.
async::Awaitable<CoreAssetRecord> hostImport(LocalCoreClient& client, CoreAssetRecord record,
                                             std::optional<CoreAssetRecord> expected);

// Called after every chunk with the record as saved; it cannot fail.
using AssetProgress = std::function<async::Awaitable<void>(const CoreAssetRecord&)>;

// Drives a stored attachment's upload from its saved transfer to ready: begin, chunks of at most
// 1 MiB from the host's offset, finish. A record sent with a message, with a source or without a
// descriptor is notFound before anything is read.
async::Awaitable<CoreAssetRecord> uploadStoredBytes(LocalCoreClient& client, CoreAssetRecord record,
                                                    AssetProgress progress = {});
// uploadStoredBytes of `record` once it is the stored record (storageConflict otherwise), read
// with the attachment's bytes in one database turn.
async::Awaitable<CoreAssetRecord>
uploadStoredRecord(LocalCoreClient& client, CoreAssetRecord record, AssetProgress progress = {});

// ---- Operations --------------------------------------------------------------------------
// Keeps `data` as a new attachment of `target` with a staged transfer.
async::Awaitable<CoreAssetRecord> stageAsset(LocalCoreClient& client, Bytes data, std::string name,
                                             std::string mime, CoreSessionTarget target);
// Sends a staged attachment; `record` must be the stored one (storageConflict otherwise).
async::Awaitable<CoreAssetRecord> uploadAsset(LocalCoreClient& client, CoreAssetRecord record,
                                              AssetProgress progress = {});
// Brings an attachment up to date with the host and finishes its upload.
async::Awaitable<CoreAssetRecord> resumeAsset(LocalCoreClient& client, CoreIdentity assetID,
                                              CoreSessionTarget target,
                                              AssetProgress progress = {});
// Has the host import the file at `source` as an attachment of `target`.
async::Awaitable<CoreAssetRecord> importAsset(LocalCoreClient& client, std::string source,
                                              CoreSessionTarget target,
                                              std::optional<CoreIdentity> requestedAssetID,
                                              Uuid commandID);

// ---- Downloads ---------------------------------------------------------------------------
// "asset.read" of `length` bytes at `offset`; a reply for another target, attachment, state or
// offset, or whose "data_base64" is not exactly `length` bytes, is wrongResponse.
async::Awaitable<Bytes> readAssetChunk(LocalCoreClient& client, CoreAssetDescriptor descriptor,
                                       std::uint64_t offset, std::uint64_t length);
// The verified bytes: from the cache when complete there, otherwise after downloading what the
// cache lacks, each chunk checked before it is stored. Holds the asset-cache lease throughout.
async::Awaitable<Bytes> assetData(LocalCoreClient& client, CoreAssetDescriptor descriptor);
// Downloads into a private (0600) hidden sibling of `destination`, which takes its place by a
// rename once every byte is verified; a failure leaves the destination as it was and no
// partial file. `destination` must be an absolute path to a file (storageConflict). When only
// the folder's sync after the rename fails, the destination already holds the verified bytes
// and the call throws files::FileError syncFailed: the new entry may not survive a crash.
async::Awaitable<void> writeAsset(LocalCoreClient& client, CoreAssetDescriptor descriptor,
                                  std::filesystem::path destination);

// ---- Discard -----------------------------------------------------------------------------
// Gives an attachment up before it is sent with a message: a staged one never sent is deleted
// here, any other is discarded on the host by one "asset.discard" and the record changes when
// its receipt says what the host did (resumeRequired while it stays unknown for 30 seconds).
async::Awaitable<CoreAssetRecord> discardAsset(LocalCoreClient& client, CoreIdentity assetID,
                                               CoreSessionTarget target);
// Settles a discard sent before from its receipt; a discarded record comes back unchanged.
async::Awaitable<CoreAssetRecord> checkAssetDiscard(LocalCoreClient& client, CoreIdentity assetID,
                                                    CoreSessionTarget target);

} // namespace pelko::local_client::assets
