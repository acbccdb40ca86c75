#pragma once

// The replica store of session events on the client database: the saved cursor, page writes
// with reconciliation of uncertain commits, and the event and saved-page reads.

#include "core-storage/database/core_replica_values.h"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::replica {

boost::asio::awaitable<std::optional<std::uint64_t>> cursor(CoreConversationDatabase& database,
                                                            CoreSessionTarget target);
// Writes one page in one transaction; throws only when reconciling an uncertain commit
// throws.
boost::asio::awaitable<CoreStorageOutcome> persist(CoreConversationDatabase& database,
                                                   CoreReplicaPage page);
// Decides after an uncertain commit whether a page is in the file.
boost::asio::awaitable<CoreStorageOutcome> reconcile(CoreConversationDatabase& database,
                                                     CoreReplicaPage page);
boost::asio::awaitable<std::vector<CoreSessionEvent>>
eventPage(CoreConversationDatabase& database, CoreSessionTarget target, std::uint64_t lower,
          std::uint64_t upper, CoreEventDirection direction, std::uint64_t limit);
boost::asio::awaitable<CoreSavedConversationPage>
savedPage(CoreConversationDatabase& database, CoreSessionTarget target, std::uint64_t after,
          std::optional<std::uint64_t> upper, std::uint64_t limit);
boost::asio::awaitable<CoreSavedConversationPage>
latestSavedPage(CoreConversationDatabase& database, CoreSessionTarget target, std::uint64_t limit);

// In-turn forms of the replica operations.
std::optional<std::uint64_t> readCursor(CoreConversationDatabase& database,
                                        const CoreSessionTarget& target);
CoreStorageOutcome persistPage(CoreConversationDatabase& database, const CoreReplicaPage& page);
CoreStorageOutcome reconcilePage(CoreConversationDatabase& database, const CoreReplicaPage& page);
std::vector<CoreSessionEvent> readEventPage(CoreConversationDatabase& database,
                                            const CoreSessionTarget& target, std::uint64_t lower,
                                            std::uint64_t upper, CoreEventDirection direction,
                                            std::uint64_t limit);
CoreSavedConversationPage readSavedPage(CoreConversationDatabase& database,
                                        const CoreSessionTarget& target, std::uint64_t after,
                                        std::optional<std::uint64_t> upper, std::uint64_t limit);
CoreSavedConversationPage readLatestSavedPage(CoreConversationDatabase& database,
                                              const CoreSessionTarget& target, std::uint64_t limit);

} // namespace pelko::storage::replica
