#pragma once

// What a session offers for web previews: its preview context, creating, revoking and reading a
// reviewed grant, the receipts of those commands and the end of the connection they use.
// CoreSession serves them over the client of its host.

#include "core-client/local_client/local_core_client.h"
#include "core-client/preview/preview_context.h"
#include "core/command/core_command.h"
#include "core/preview/preview_grant.h"
#include "core/preview/preview_status.h"

namespace pelko {

class CorePreviewServing {
  public:
    virtual ~CorePreviewServing() = default;

    virtual async::Awaitable<CorePreviewContext> previewContext() = 0;
    virtual async::Awaitable<CorePendingCommand>
    createPreview(CorePreviewReview review, LocalCoreClient::ReservedHook hook = {}) = 0;
    virtual async::Awaitable<CorePendingCommand>
    revokePreview(CorePreviewReview review, Uuid commandID,
                  LocalCoreClient::ReservedHook hook = {}) = 0;
    virtual async::Awaitable<CorePreviewStatus> readPreview(CorePreviewReview review) = 0;
    virtual async::Awaitable<CorePendingCommand> previewReceipt(CorePendingCommand command) = 0;
    // Returns once the connection is closed, joining a disconnect already under way.
    virtual async::Awaitable<void> previewDisconnect() = 0;
};

} // namespace pelko
