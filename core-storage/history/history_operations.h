/*
 * Declares the reads of gathered history: pages of items, single items, their text and metadata in
 * ranges, gaps and a search. The snapshot passed in fixes the generation and the upper cursor that
 * bound what is seen. Long content is read in steps, with the next offset of one page given as the
 * offset of the following one. A search begins with beginHistorySearch, whose cursor is handed to
 * searchHistory.
 */
#pragma once

// The gathered history's readers and search on the client database, in a turn.

#include "core-storage/history/history_records.h"
#include "core/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::history {

// Each read is pinned to its snapshot and runs in the open scope or as one certified read.
CoreHistoryPage historyPage(CoreConversationDatabase& database, const CoreHistorySnapshot& snapshot,
                            std::optional<CoreHistoryPosition> before,
                            std::optional<CoreHistoryPosition> after, bool lastMessage,
                            std::size_t limit);
std::optional<CoreHistoryEntry> historyEntry(CoreConversationDatabase& database,
                                             const CoreHistorySnapshot& snapshot, ByteView id);
// An offset equal to the text's length gives an empty page; one past it is an error.
CoreHistoryTextPage historyText(CoreConversationDatabase& database,
                                const CoreHistorySnapshot& snapshot, ByteView id,
                                std::uint64_t offset, std::size_t limit);
CoreHistoryTextPage historyDetail(CoreConversationDatabase& database,
                                  const CoreHistorySnapshot& snapshot, ByteView id,
                                  std::uint64_t offset, std::size_t limit);
CoreHistoryTextPage historyContent(CoreConversationDatabase& database,
                                   const CoreHistorySnapshot& snapshot, ByteView id,
                                   CoreHistorySearchField field, std::uint64_t offset);
// A limit of 0 is refused and does not mean unlimited.
std::vector<CoreHistoryGap> historyGaps(CoreConversationDatabase& database,
                                        const CoreHistorySnapshot& snapshot, std::uint64_t after,
                                        std::size_t limit);
CoreHistorySearchCursor beginHistorySearch(CoreConversationDatabase& database,
                                           const CoreHistorySnapshot& snapshot,
                                           std::string_view query);
CoreHistorySearchPage searchHistory(CoreConversationDatabase& database,
                                    const CoreHistorySearchCursor& cursor);

} // namespace pelko::storage::history
