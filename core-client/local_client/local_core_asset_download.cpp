// Fetching an attachment's bytes from the host, one "asset.read" chunk at a time in the order the
// verifier names: into the verified cache, resuming after the parts already stored, or into a
// file that appears at its destination only once every byte is verified.

#include "core-client/attachments/asset_host_status.h"
#include "core-client/local_client/local_core_assets.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_verifier.h"
#include "core/files/atomic_file.h"

#include <fcntl.h>

namespace pelko::local_client::assets {

using async::Awaitable;

namespace {

// The host must hold this very attachment, complete, before anything is read from it.
Awaitable<void> requireReadyOnHost(LocalCoreClient& client, const CoreAssetDescriptor& descriptor) {
    const CoreAssetHostStatus status =
        co_await assetStatus(client, descriptor.assetID(), descriptor.target());
    if (status.descriptor != descriptor || status.phase != CoreAssetHostStatus::Phase::ready)
        fail(CoreAssetErrorCase::changedAsset);
}

std::string partialName(const std::filesystem::path& destination) {
    return "." + destination.filename().string() + "." + Uuid::random().string() + ".pelko-partial";
}

} // namespace

Awaitable<Bytes> readAssetChunk(LocalCoreClient& client, CoreAssetDescriptor descriptor,
                                std::uint64_t offset, std::uint64_t length) {
    auto body = [&client, &descriptor, offset, length]() -> Awaitable<Bytes> {
        LocalCoreRequest request("asset.read", Uuid::random());
        request.target = LocalCoreTarget(descriptor.target());
        request.assetID = descriptor.assetID().text();
        request.offset = offset;
        request.length = length;
        auto reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        co_return asset_replies::chunkData(reply.response, descriptor, offset, length);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<Bytes> assetData(LocalCoreClient& client, CoreAssetDescriptor descriptor) {
    auto body = [&client, &descriptor]() -> Awaitable<Bytes> {
        descriptor.validate();
        auto database = client.database();
        // Held to the end, so an erasure of local data waits for the download or stops it.
        auto lease = co_await database->run([](storage::CoreConversationDatabase& d) {
            return storage::assets::acquireAssetCacheLease(d);
        });
        auto cached = co_await database->run([&descriptor](storage::CoreConversationDatabase& d) {
            return storage::assets::cachedAssetContent(d, descriptor);
        });
        if (cached)
            co_return std::move(*cached);
        AssetJob job(client, "read:" + descriptor.id());
        co_await requireReadyOnHost(client, descriptor);
        Bytes bytes = co_await database->run([&descriptor](storage::CoreConversationDatabase& d) {
            return storage::assets::beginAssetDownload(d, descriptor);
        });
        CoreAssetVerifier verifier(descriptor);
        if (!bytes.empty())
            verifier.feed(bytes, 0);
        while (const auto range = verifier.next()) {
            const Bytes chunk =
                co_await readAssetChunk(client, descriptor, range->offset, range->length);
            // A chunk the verifier refuses is never stored.
            verifier.feed(chunk, range->offset);
            co_await database->run(
                [&chunk, &range, &descriptor](storage::CoreConversationDatabase& d) {
                    storage::assets::appendAssetPart(d, chunk, range->offset, descriptor);
                });
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        bool damaged = false;
        try {
            verifier.finish();
        } catch (const CoreAssetError& e) {
            if (e.errorCase() != CoreAssetErrorCase::integrity)
                throw;
            damaged = true;
        }
        if (damaged) {
            // Parts that add up to other bytes are useless; the next call starts again at 0.
            co_await database->run([&descriptor](storage::CoreConversationDatabase& d) {
                storage::assets::resetAssetDownload(d, descriptor);
            });
            fail(CoreAssetErrorCase::integrity);
        }
        co_await database->run([&bytes, &descriptor](storage::CoreConversationDatabase& d) {
            storage::assets::completeAssetDownload(d, bytes, descriptor);
        });
        co_return std::move(bytes);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<void> writeAsset(LocalCoreClient& client, CoreAssetDescriptor descriptor,
                           std::filesystem::path destination) {
    auto body = [&client, &descriptor, &destination]() -> Awaitable<void> {
        descriptor.validate();
        const std::string name = destination.filename().string();
        if (!destination.is_absolute() || name.empty() || name == "." || name == "..")
            fail(CoreAssetErrorCase::storageConflict);
        AssetJob job(client, "write:" + descriptor.id() + ":" + destination.string());
        co_await requireReadyOnHost(client, descriptor);
        const std::filesystem::path folder = destination.parent_path();
        // The folder may be reached through a link; the partial file never is, and it is made
        // anew for every call, private to this user.
        files::FileDescriptor directory =
            files::openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (!directory.valid())
            fail(CoreAssetErrorCase::storageConflict);
        std::optional<files::AtomicFileWriter> file;
        try {
            file.emplace(directory.get(), folder, name,
                         files::AtomicWrite{.temporaryName = partialName(destination)});
        } catch (const files::FileError&) {
            fail(CoreAssetErrorCase::storageConflict);
        }
        CoreAssetVerifier verifier(descriptor);
        while (const auto range = verifier.next()) {
            const Bytes chunk =
                co_await readAssetChunk(client, descriptor, range->offset, range->length);
            verifier.feed(chunk, range->offset);
            file->append(chunk);
        }
        verifier.finish();
        try {
            file->commit();
        } catch (const files::FileError& e) {
            if (e.errorCase() != files::FileErrorCase::commitFailed)
                throw;
            fail(CoreAssetErrorCase::storageConflict);
        }
    };
    co_await client.onStrand(body);
}

} // namespace pelko::local_client::assets
