#pragma once

// The receipt index of the client database: commands made searchable by host, target, session,
// operation and state, caught up per host in bounded batches.

#include "core-storage/database/core_receipt_values.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <boost/asio/awaitable.hpp>
#include <cstdint>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::receipts {

// Catches the host's index up in bounded batches, one durable transaction each, yielding to
// other work of the actor between them.
boost::asio::awaitable<void> prepareReceiptIndex(CoreConversationDatabase& database,
                                                 CoreIdentity host);
bool receiptIndexReady(CoreConversationDatabase& database, const CoreIdentity& host);
void indexReceiptBatch(CoreConversationDatabase& database, const CoreIdentity& host);
void indexReceipt(CoreConversationDatabase& database, const CorePendingCommand& command,
                  std::uint64_t ordinal);
void seedReceiptIndex(CoreConversationDatabase& database, const CoreIdentity& host);
void indexReceiptByKey(CoreConversationDatabase& database, const CorePendingCommand& command);
// The index row of a stored command that was just saved again, brought to its new state.
void reindexReceipt(CoreConversationDatabase& database, const CorePendingCommand& stored,
                    const CorePendingCommand& command);
// `CoreReceiptIndexError` while the host's index is incomplete.
void checkReceiptScopeReady(CoreConversationDatabase& database, const CoreIdentity& host);
bool containsReceipt(CoreConversationDatabase& database, const CoreReceiptQuery& query);
CoreReceiptPage receiptPage(CoreConversationDatabase& database, const CoreReceiptQuery& query,
                            const CoreReceiptCursor& cursor);
bool hasUnreviewedDecision(CoreConversationDatabase& database, const CoreSessionTarget& target);

} // namespace pelko::storage::receipts
