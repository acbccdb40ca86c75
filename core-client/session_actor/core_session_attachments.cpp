// The files of one session, bound to its target and run by its client: kept, sent, resumed,
// imported by the host, read, downloaded and discarded. What a person sees succeed (a file sent,
// a file opened) is counted only once the client's operation returned.

#include "core-client/local_client/local_core_assets.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/attachments/asset_error.h"

namespace pelko {

using async::Awaitable;
namespace analytics = analytics_contract;
namespace assets = local_client::assets;

void CoreSession::requireOwnAttachment(const CoreSessionTarget& target) const {
    if (target != target_)
        throw CoreAssetError(CoreAssetErrorCase::wrongTarget);
}

Awaitable<void> CoreSession::reportFile(analytics::Event kind) {
    LocalCoreClient& client = *client_;
    // On the client's strand, where its sink lives; awaited, so the count is in when the
    // operation returns.
    auto emit = [&client, kind]() -> Awaitable<void> {
        client.emitOutcome(kind, analytics::Outcome::succeeded, analytics::Provider::unknown, 0, 0);
        co_return;
    };
    co_await client.onStrand(emit);
}

Awaitable<CoreAssetRecord> CoreSession::stage(Bytes content, std::string name, std::string mime) {
    co_return co_await assets::stageAsset(*client_, std::move(content), std::move(name),
                                          std::move(mime), target_);
}

Awaitable<CoreAssetRecord> CoreSession::attach(Bytes content, std::string name, std::string mime) {
    CoreAssetRecord staged = co_await stage(std::move(content), std::move(name), std::move(mime));
    CoreAssetRecord sent = co_await assets::uploadAsset(*client_, std::move(staged));
    co_await reportFile(analytics::Event::fileSent);
    co_return sent;
}

Awaitable<CoreAssetRecord> CoreSession::upload(CoreAssetRecord record,
                                               AttachmentProgress progress) {
    requireOwnAttachment(record.target);
    if (record.descriptor)
        requireOwnAttachment(record.descriptor->target());
    CoreAssetRecord sent =
        co_await assets::uploadAsset(*client_, std::move(record), std::move(progress));
    co_await reportFile(analytics::Event::fileSent);
    co_return sent;
}

Awaitable<std::vector<CoreAssetRecord>> CoreSession::attachments() {
    const CoreSessionTarget& target = target_;
    co_return co_await database()->run([&target](storage::CoreConversationDatabase& d) {
        return storage::assets::assetRecords(d, target);
    });
}

Awaitable<CoreAssetRecord> CoreSession::resumeAttachment(CoreIdentity assetID,
                                                         AttachmentProgress progress) {
    co_return co_await assets::resumeAsset(*client_, assetID, target_, std::move(progress));
}

Awaitable<CoreAssetRecord> CoreSession::importAttachment(std::string source, Uuid commandID) {
    // A new record of this session naming only its source and the import's command; the host
    // describes the file when it has imported it.
    co_return co_await assets::importAsset(*client_, std::move(source), target_, std::nullopt,
                                           commandID);
}

Awaitable<Bytes> CoreSession::attachmentData(CoreAssetDescriptor descriptor) {
    requireOwnAttachment(descriptor.target());
    co_return co_await assets::assetData(*client_, std::move(descriptor));
}

Awaitable<void> CoreSession::writeAsset(CoreAssetDescriptor descriptor,
                                        std::filesystem::path destination) {
    requireOwnAttachment(descriptor.target());
    co_await assets::writeAsset(*client_, std::move(descriptor), std::move(destination));
    co_await reportFile(analytics::Event::fileOpened);
}

Awaitable<CoreAssetRecord> CoreSession::discardAttachment(CoreIdentity assetID) {
    co_return co_await assets::discardAsset(*client_, assetID, target_);
}

Awaitable<CoreAssetRecord> CoreSession::checkAttachmentDiscard(CoreIdentity assetID) {
    co_return co_await assets::checkAssetDiscard(*client_, assetID, target_);
}

} // namespace pelko
