#pragma once

#include "core/provider_accounts/provider_notice.h"

#include <optional>
#include <pelko/event_item.h>

namespace pelko {

// The notice of an item as the native projection publishes it: the record's four notice fields,
// which it leaves at -1/-1 and 0 when the item has none. Codes out of range throw
// CoreProjectionError(malformedRecord), as every native notice does.
std::optional<CoreProviderNotice> publishedNotice(const pelko_projection_item& item);

} // namespace pelko
