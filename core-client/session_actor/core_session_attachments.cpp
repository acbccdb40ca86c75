// The session's own attachment discards, run by its client for this session's target.

#include "core-client/local_client/local_core_assets.h"
#include "core-client/session_actor/core_session.h"

namespace pelko {

using async::Awaitable;

Awaitable<CoreAssetRecord> CoreSession::discardAttachment(CoreIdentity assetID) {
    co_return co_await local_client::assets::discardAsset(*client_, assetID, target_);
}

Awaitable<CoreAssetRecord> CoreSession::checkAttachmentDiscard(CoreIdentity assetID) {
    co_return co_await local_client::assets::checkAssetDiscard(*client_, assetID, target_);
}

} // namespace pelko
