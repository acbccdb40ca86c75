#pragma once

// The batch a session restores from in one read: its draft, receipts, attachments and decisions.

#include "core-storage/restore/restore_batch.h"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::restore {

boost::asio::awaitable<CoreSessionRestoreBatch>
restoreBatch(CoreConversationDatabase& database, CoreSessionTarget target,
             CoreReceiptCursor receiptCursor, std::optional<std::uint64_t> decisionBound);
boost::asio::awaitable<std::vector<CoreReceiptEntry>>
submittedReceipts(CoreConversationDatabase& database, CoreSessionTarget target,
                  std::uint64_t after);
std::vector<CoreReceiptEntry> readSubmittedReceipts(CoreConversationDatabase& database,
                                                    const CoreSessionTarget& target,
                                                    std::uint64_t after);

} // namespace pelko::storage::restore
