#pragma once

// Web previews through the client of a session's host: the preview context a review is bound
// to, and creating, revoking and reading a reviewed grant after checking that it still matches
// that context. Failures about the preview itself are CorePreviewError.
//
//   CorePreviewContext context = co_await local_client::preview::previewContext(*client, target);
//   CorePendingCommand sent = co_await local_client::preview::createPreview(*client, review);
//   CorePreviewStatus status = co_await local_client::preview::readPreview(*client, review);

#include "core-client/local_client/local_core_client.h"
#include "core-client/preview/preview_context.h"
#include "core/preview/preview_grant.h"
#include "core/preview/preview_status.h"

namespace pelko::local_client::preview {

// The capabilities a host offers for previews, and for previews bound to a trust generation.
inline constexpr std::string_view kScopedPreview = "scoped_preview_v1";
inline constexpr std::string_view kTrustedPreview = "scoped_preview_v2";

// The context of `host`, reached under the trust context of a direct or relay profile (else
// changed, before any request): this device must be approved with a trust status (else
// unavailable), and "host.identity" must name the same host, key, trust and a ready
// self-certifying relay endpoint, the relay host's own when reached through it (else changed).
async::Awaitable<CorePreviewContext> previewContext(LocalCoreClient& client, CoreIdentity host);
// The context of the session `target`: the connected host must be the target's and offer
// previews (else unavailable) and the session must be running (else expired). Under a trust
// context the host form answers; otherwise the relay status's generation for the profile does.
async::Awaitable<CorePreviewContext> previewContext(LocalCoreClient& client,
                                                    CoreSessionTarget target);

// changed unless the review's generation and the client's profile carry the same trust context,
// or neither carries one.
void checkPreviewTrust(const LocalCoreClient& client, const CorePreviewReview& review);

// "preview.create" under the review's own id, as a reserved command, once the review matches
// the context of its target (changed otherwise; a relay that is no endpoint is its decoding
// error).
async::Awaitable<CorePendingCommand>
createPreview(LocalCoreClient& client, CorePreviewReview review, ReservedHook onReserved = {});
// "preview.revoke" under `commandID`, as a reserved command, for a review of the profile's trust.
async::Awaitable<CorePendingCommand> revokePreview(LocalCoreClient& client,
                                                   CorePreviewReview review, Uuid commandID,
                                                   ReservedHook onReserved = {});
// The host's status of the reviewed grant, checked field by field against the review; a reply
// without "preview" is `wrongResponse`.
async::Awaitable<CorePreviewStatus> readPreview(LocalCoreClient& client, CorePreviewReview review);

} // namespace pelko::local_client::preview
