#pragma once

// Overview rows, scans and live changes, in a turn of the client database; the last page read
// of each kind is kept with the connection.

#include "core-storage/history/overview_records.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::overview {

// Reads run in a certified read when no transaction is open and inside it otherwise; the
// last page read of each kind is kept and served again until a commit of another connection
// moves the data version. Refusals are CoreDatabaseError `invalidValue`, before the file is
// touched.
std::vector<CoreOverviewEntry> overviewEntries(CoreConversationDatabase& database,
                                               const CoreIdentity& host, CoreOverviewKind kind,
                                               int limit, std::uint64_t offset);
CoreOverviewHostSnapshot overviewHostSnapshot(CoreConversationDatabase& database,
                                              const CoreIdentity& host, std::uint64_t sessionOffset,
                                              std::uint64_t attentionOffset);
std::uint64_t overviewCount(CoreConversationDatabase& database, const CoreIdentity& host,
                            CoreOverviewKind kind);
std::optional<CoreOverviewScan> overviewScan(CoreConversationDatabase& database,
                                             const CoreIdentity& host, CoreOverviewKind kind);
// Applies one scan page in a write transaction of its own: true when it began or continued
// the scan, false when it only revalidated it (nothing is written when every row is already
// stored under the scan).
bool saveOverviewPage(CoreConversationDatabase& database, const CoreIdentity& host,
                      CoreOverviewKind kind, const CoreOverviewPageCursor& cursor,
                      std::span<const CoreOverviewEntry> entries);
// Live changes of single items: a list that the cached page already shows is not written,
// and the pages of the kinds written are patched rather than dropped.
void saveOverviewHints(CoreConversationDatabase& database, const CoreIdentity& host,
                       CoreOverviewKind kind, std::span<const CoreOverviewEntry> entries);
void saveOverviewHints(CoreConversationDatabase& database, const CoreIdentity& host,
                       std::span<const CoreOverviewEntry> sessions,
                       std::span<const CoreOverviewEntry> attention);
bool overviewPageAlreadyStored(CoreConversationDatabase& database, const CoreIdentity& host,
                               CoreOverviewKind kind, const CoreOverviewPageCursor& cursor,
                               std::span<const CoreOverviewEntry> entries);

} // namespace pelko::storage::overview
