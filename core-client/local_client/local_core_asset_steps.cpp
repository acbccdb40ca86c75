// The changes of one attachment on the host, each a command sent at most once: one upload step
// (begin, chunk, finish) and the host's import of a file, with the busy back-off they share,
// and the loop that sends a stored attachment's bytes step by step.

#include "core-client/local_client/local_core_assets.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/assets/asset_content.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/commands/saved_session_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/async/cancellation.h"
#include "core/async/task.h"
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_policy.h"
#include "core/json/json_values.h"

#include <algorithm>
#include <memory>

namespace pelko::local_client::assets {

using async::Awaitable;
using Phase = CoreAssetTransfer::Phase;

namespace {

bool hostBusy(const LocalCoreError& e) {
    return e.errorCase() == LocalCoreError::Case::refused && e.refusalCode() == "AssetBusy";
}

// A command followed until its delivery is known, with the host's status of the attachment.
struct Settled {
    CorePendingCommand command;
    CoreAssetHostStatus status;
};

// Asks for the receipt while the command is uncertain, for at most 30 seconds after its send; a
// dispatched command without a status from its last receipt asks for the status itself.
Awaitable<Settled> settle(LocalCoreClient& client, CorePendingCommand command,
                          const CoreIdentity& assetID, const CoreSessionTarget& target) {
    async::Clock& clock = client.continuousClock();
    const auto deadline = clock.now() + kSettleDeadline;
    std::optional<CoreAssetHostStatus> status;
    while (command.lifecycle.state == CoreCommand::State::uncertain) {
        if (clock.now() >= deadline)
            fail(CoreAssetErrorCase::resumeRequired);
        AssetReceipt receipt =
            co_await assetCommandReceipt(client, std::move(command), kReceiptWaitMilliseconds);
        command = std::move(receipt.command);
        status = std::move(receipt.status);
    }
    if (command.lifecycle.state != CoreCommand::State::dispatched)
        fail(CoreAssetErrorCase::resumeRequired);
    if (!status)
        status = co_await assetStatus(client, assetID, target);
    co_return Settled{std::move(command), std::move(*status)};
}

// The reserved send; nothing when the host refused it as busy (its row is stored as failed).
Awaitable<std::optional<LocalCoreClient::Receipt>>
sendUnlessBusy(LocalCoreClient& client, LocalCoreRequest request, std::uint64_t total,
               const asset_policy::Digest& digest, LocalCoreClient::ReservedStep step) {
    try {
        co_return co_await client.sendReservedOnStrand(std::move(request), total,
                                                       Bytes(digest.begin(), digest.end()),
                                                       std::nullopt, {}, std::move(step));
    } catch (const LocalCoreError& e) {
        if (!hostBusy(e))
            throw;
    }
    co_return std::nullopt;
}

LocalCoreRequest assetRequest(CoreAssetOperation operation, const Uuid& id,
                              const CoreAssetRecord& record) {
    LocalCoreRequest request(std::string(wireName(operation)), id);
    request.target = LocalCoreTarget(record.target);
    request.assetID = record.assetID.text();
    return request;
}

Awaitable<void> saveRecord(std::shared_ptr<storage::CoreConversationDatabase> db,
                           CoreAssetRecord record, std::optional<CoreAssetRecord> expected) {
    co_await db->run([&record, &expected](storage::CoreConversationDatabase& d) {
        storage::assets::updateAssetRecord(d, record, expected);
    });
}

} // namespace

LocalCoreClient::ReservedStep saveRecordStep(CoreAssetRecord record,
                                             std::optional<CoreAssetRecord> expected) {
    return [record = std::move(record), expected = std::move(expected)](
               storage::CoreConversationDatabase& d, const CorePendingCommand&) {
        storage::assets::updateAssetRecord(d, record, expected);
    };
}

LocalCoreClient::ReservedStep saveRecordStepExpecting(CoreAssetRecord record,
                                                      CoreAssetRecord expected) {
    return saveRecordStep(std::move(record), std::move(expected));
}

Awaitable<void> assetBusyPause(LocalCoreClient& client, int attempt) {
    if (attempt < 0 || attempt > kBusySends - 2)
        fail(CoreAssetErrorCase::resumeRequired);
    co_await client.continuousClock().sleep(std::chrono::milliseconds(100 << attempt));
}

namespace {

// What a chunk's step sends besides its command id, worked out from the bytes alone: its
// mutation digest and its Base64 text.
struct ChunkParts {
    std::uint64_t offset = 0;
    std::size_t length = 0;
    asset_policy::Digest digest{};
    std::optional<std::string> text;
};

asset_policy::Digest chunkDigest(const CoreAssetRecord& record, std::uint64_t offset,
                                 ByteView bytes) {
    return asset_policy::mutationDigest(CoreAssetOperation::chunk, record.target, record.assetID,
                                        &*record.descriptor, offset, bytes, "");
}

ChunkParts chunkParts(const CoreAssetRecord& record, std::uint64_t offset, ByteView bytes) {
    return ChunkParts{offset, bytes.size(), chunkDigest(record, offset, bytes),
                      json::base64Encode(bytes)};
}

// sendAssetStep on the client's strand, a chunk's parts taken from `parts` when they were made
// for the step's offset and bytes.
Awaitable<CoreAssetRecord> sendStep(LocalCoreClient& client, CoreAssetRecord current,
                                    CoreAssetOperation step, ByteView bytes,
                                    std::optional<ChunkParts> parts) {
    int attempt = 0;
    for (;;) {
        if (!current.descriptor || !current.transfer)
            fail(CoreAssetErrorCase::invalidProgress);
        const Uuid id = Uuid::random();
        const std::uint64_t offset =
            step == CoreAssetOperation::chunk ? current.transfer->offset : 0;
        if (parts && (step != CoreAssetOperation::chunk || parts->offset != offset ||
                      parts->length != bytes.size()))
            parts.reset();
        const auto digest =
            parts ? parts->digest
                  : asset_policy::mutationDigest(step, current.target, current.assetID,
                                                 &*current.descriptor, offset, bytes, "");
        CoreAssetRecord reserved = current;
        reserved.transfer = current.transfer->reserving(step, bytes.size(), id);
        reserved.pendingCommandID = id;

        LocalCoreRequest request = assetRequest(step, id, current);
        if (step == CoreAssetOperation::begin)
            request.asset = *current.descriptor;
        if (step == CoreAssetOperation::chunk) {
            request.offset = offset;
            // The text goes with the first send; a send again after a busy refusal encodes
            // the bytes anew.
            if (parts && parts->text) {
                request.data = std::move(*parts->text);
                parts->text.reset();
            } else {
                request.data = json::base64Encode(bytes);
            }
        }
        auto sent = co_await sendUnlessBusy(client, std::move(request), bytes.size(), digest,
                                            saveRecordStepExpecting(reserved, current));
        if (sent) {
            Settled settled =
                co_await settle(client, std::move(sent->command), current.assetID, current.target);
            CoreAssetRecord done = reserved;
            done.transfer = reserved.transfer->acknowledged(settled.status, settled.command);
            done.pendingCommandID.reset();
            co_await saveRecord(client.database(), done, reserved);
            co_return done;
        }

        // Refused before dispatch: the stored row is this step's failed receipt, which
        // undoes the step before the host is asked again.
        const CoreIdentity host = current.target.host;
        auto stored =
            co_await client.database()->run([&id, &host](storage::CoreConversationDatabase& d) {
                return storage::saved_sessions::savedCommand(d, id, host);
            });
        if (!stored)
            fail(CoreAssetErrorCase::resumeRequired);
        CoreAssetRecord rolledBack = reserved;
        rolledBack.transfer = reserved.transfer->resumingUnsent(*stored);
        rolledBack.pendingCommandID.reset();
        co_await saveRecord(client.database(), rolledBack, reserved);
        co_await assetBusyPause(client, attempt++);
        current = std::move(rolledBack);
    }
}

} // namespace

Awaitable<CoreAssetRecord> sendAssetStep(LocalCoreClient& client, CoreAssetRecord record,
                                         CoreAssetOperation step, ByteView bytes) {
    auto body = [&client, &record, step, bytes]() {
        return sendStep(client, std::move(record), step, bytes, std::nullopt);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreAssetRecord> hostImport(LocalCoreClient& client, CoreAssetRecord record,
                                      std::optional<CoreAssetRecord> expected) {
    auto body = [&client, &record, &expected]() -> Awaitable<CoreAssetRecord> {
        CoreAssetRecord current = std::move(record);
        int attempt = 0;
        for (;;) {
            if (!current.source || !current.pendingCommandID)
                fail(CoreAssetErrorCase::invalidProgress);
            const auto digest =
                asset_policy::mutationDigest(CoreAssetOperation::hostImport, current.target,
                                             current.assetID, nullptr, 0, {}, *current.source);
            LocalCoreRequest request =
                assetRequest(CoreAssetOperation::hostImport, *current.pendingCommandID, current);
            request.source = *current.source;
            auto sent = co_await sendUnlessBusy(client, std::move(request), 0, digest,
                                                saveRecordStep(current, expected));
            if (sent) {
                Settled settled = co_await settle(client, std::move(sent->command), current.assetID,
                                                  current.target);
                if (settled.status.phase != CoreAssetHostStatus::Phase::ready)
                    fail(CoreAssetErrorCase::resumeRequired);
                CoreAssetRecord finished = current;
                finished.descriptor = settled.status.descriptor;
                finished.transfer =
                    CoreAssetTransfer(settled.status.descriptor).resumed(settled.status);
                finished.pendingCommandID.reset();
                co_await saveRecord(client.database(), finished, current);
                co_return finished;
            }
            co_await assetBusyPause(client, attempt++);
            expected = current;
            current = CoreAssetRecord::hostImport(current.assetID, current.target, *current.source,
                                                  Uuid::random());
        }
    };
    co_return co_await client.onStrand(body);
}

namespace {

// The chunk of `content` that starts at `offset`, which lies inside it.
ByteView chunkOf(const Bytes& content, std::uint64_t offset) {
    const std::uint64_t end =
        std::min<std::uint64_t>(offset + asset_policy::chunkBytes, content.size());
    return ByteView(content).subspan(offset, end - offset);
}

// A record whose bytes this device keeps and sends itself.
bool sendsOwnBytes(const CoreAssetRecord& record) {
    return !record.messageCommandID && !record.source && record.descriptor;
}

// The upload loop over the attachment's stored bytes, read but not yet verified: they are
// verified on the pool, while the first chunk's parts are made beside them, before anything is
// sent.
Awaitable<CoreAssetRecord> uploadContent(LocalCoreClient& client, CoreAssetRecord record,
                                         std::optional<Bytes> cached,
                                         const AssetProgress& progress) {
    if (!cached)
        fail(CoreAssetErrorCase::notFound);
    const CoreAssetDescriptor descriptor = *record.descriptor;
    // Shared with the work that makes the next chunk's parts, which may outlive this call.
    const auto content = std::make_shared<const Bytes>(std::move(*cached));
    const std::uint64_t size = descriptor.size();
    const auto pool = client.database()->blockingExecutor();
    // The chunk at `offset`; a damaged store holding fewer bytes than the host confirmed is
    // refused rather than read past.
    auto chunkAt = [&content](std::uint64_t offset) {
        if (offset >= content->size())
            fail(CoreAssetErrorCase::invalidProgress);
        return chunkOf(*content, offset);
    };
    // The parts of the next chunk are made on the database's pool while the step before it
    // waits for the database and the host; a step at another offset makes its own. With
    // `textOnly` the pool makes only the text and `aheadDigest` is worked out apart.
    async::TaskHandle<ChunkParts> ahead;
    std::uint64_t aheadOffset = 0;
    std::optional<asset_policy::Digest> aheadDigest;
    auto prepare = [&](const CoreAssetRecord& from, std::uint64_t offset,
                       bool textOnly) -> Awaitable<void> {
        ahead = {};
        aheadDigest.reset();
        if (offset >= size || offset >= content->size())
            co_return;
        auto make = [content, from, offset, textOnly]() -> Awaitable<ChunkParts> {
            const ByteView bytes = chunkOf(*content, offset);
            if (textOnly)
                co_return ChunkParts{offset, bytes.size(), {}, json::base64Encode(bytes)};
            co_return chunkParts(from, offset, bytes);
        };
        ahead = co_await async::spawnTask(pool, make);
        aheadOffset = offset;
    };
    auto preparedFor = [&](std::uint64_t offset) { return ahead.valid() && aheadOffset == offset; };
    if (record.transfer &&
        (record.transfer->phase == Phase::staged || record.transfer->phase == Phase::uploading))
        co_await prepare(record, record.transfer->offset, true);
    auto verify = [content, descriptor]() -> Awaitable<void> {
        storage::asset_content::verifyAssetData(*content, descriptor);
        co_return;
    };
    const auto verifying = co_await async::spawnTask(pool, verify);
    // The upload waits for the verification anyway: meanwhile this strand works out the digest
    // of the chunk whose text the pool is making, so neither thread of the pool is held longer.
    if (ahead.valid())
        aheadDigest = chunkDigest(record, aheadOffset, chunkAt(aheadOffset));
    co_await verifying.result();

    CoreAssetRecord current = std::move(record);
    for (;;) {
        if (!current.transfer)
            fail(CoreAssetErrorCase::invalidProgress);
        co_await async::throwIfCancelled();
        const CoreAssetTransfer& transfer = *current.transfer;
        switch (transfer.phase) {
        case Phase::staged:
            if (!preparedFor(transfer.offset))
                co_await prepare(current, transfer.offset, false);
            current = co_await sendStep(client, std::move(current), CoreAssetOperation::begin, {},
                                        std::nullopt);
            break;
        case Phase::uploading:
            if (transfer.offset == size) {
                current = co_await sendStep(client, std::move(current), CoreAssetOperation::finish,
                                            {}, std::nullopt);
                break;
            }
            {
                const ByteView chunk = chunkAt(transfer.offset);
                std::optional<ChunkParts> parts;
                if (preparedFor(transfer.offset)) {
                    parts = co_await ahead.result();
                    if (aheadDigest)
                        parts->digest = *aheadDigest;
                }
                co_await prepare(current, transfer.offset + chunk.size(), false);
                current = co_await sendStep(client, std::move(current), CoreAssetOperation::chunk,
                                            chunk, std::move(parts));
            }
            if (progress)
                co_await progress(current);
            break;
        case Phase::uncertain:
            fail(CoreAssetErrorCase::resumeRequired);
        case Phase::ready:
            co_return current;
        case Phase::failed:
            fail(CoreAssetErrorCase::unavailable);
        }
    }
}

} // namespace

Awaitable<CoreAssetRecord> uploadStoredBytes(LocalCoreClient& client, CoreAssetRecord record,
                                             AssetProgress progress) {
    auto body = [&client, &record, &progress]() -> Awaitable<CoreAssetRecord> {
        if (!sendsOwnBytes(record))
            fail(CoreAssetErrorCase::notFound);
        const CoreAssetDescriptor descriptor = *record.descriptor;
        std::optional<Bytes> cached =
            co_await client.database()->run([&descriptor](storage::CoreConversationDatabase& d) {
                return storage::assets::unverifiedAssetContent(d, descriptor);
            });
        co_return co_await uploadContent(client, std::move(record), std::move(cached), progress);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreAssetRecord> uploadStoredRecord(LocalCoreClient& client, CoreAssetRecord record,
                                              AssetProgress progress) {
    auto body = [&client, &record, &progress]() -> Awaitable<CoreAssetRecord> {
        struct Read {
            std::optional<CoreAssetRecord> stored;
            std::optional<Bytes> content;
        };
        // The stored record and, once it is this one, its bytes, in one turn.
        auto read = [&record](storage::CoreConversationDatabase& d) {
            Read r{storage::assets::assetRecord(d, record.assetID, record.target), std::nullopt};
            if (r.stored && *r.stored == record && sendsOwnBytes(record))
                r.content = storage::assets::unverifiedAssetContent(d, *record.descriptor);
            return r;
        };
        Read done = co_await client.database()->run(read);
        if (!done.stored || *done.stored != record)
            fail(CoreAssetErrorCase::storageConflict);
        if (!sendsOwnBytes(record))
            fail(CoreAssetErrorCase::notFound);
        co_return co_await uploadContent(client, std::move(record), std::move(done.content),
                                         progress);
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::assets
