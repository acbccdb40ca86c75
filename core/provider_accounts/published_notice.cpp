/*
 * Passes an item's four notice fields on by position, so their order must match NativeFields.
 */
#include "core/provider_accounts/published_notice.h"

namespace pelko {

std::optional<CoreProviderNotice> publishedNotice(const pelko_projection_item& item) {
    return CoreProviderNotice::fromNative(CoreProviderNotice::NativeFields{
        item.notice_reason, item.notice_recovery, item.resets_at, item.retry_at});
}

} // namespace pelko
