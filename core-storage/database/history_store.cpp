// The gathered history's readers and search on the database's connection. They never write, so
// each runs in the caller's open scope or as one certified read of its own.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/history/history_readers.h"
#include "core-storage/history/history_search.h"

namespace pelko::storage {

// Both positions are optional and are passed on unaltered with the limit; how they combine is
// decided by the reader, not here.
CoreHistoryPage CoreConversationDatabase::historyPage(const CoreHistorySnapshot& snapshot,
                                                      std::optional<CoreHistoryPosition> before,
                                                      std::optional<CoreHistoryPosition> after,
                                                      bool lastMessage, std::size_t limit) {
    return readInScope([&] {
        return CoreHistoryReaders::page(*database_, snapshot, before, after, lastMessage, limit);
    });
}

std::optional<CoreHistoryEntry>
CoreConversationDatabase::historyEntry(const CoreHistorySnapshot& snapshot, ByteView id) {
    return readInScope([&] { return CoreHistoryReaders::entry(*database_, snapshot, id); });
}

// Reads one piece of an entry's text, starting at the offset. A caller that needs several pieces
// from the same database state should open a scope around the calls, since otherwise each is a
// separate read and a write may land in between.
CoreHistoryTextPage CoreConversationDatabase::historyText(const CoreHistorySnapshot& snapshot,
                                                          ByteView id, std::uint64_t offset,
                                                          std::size_t limit) {
    return readInScope(
        [&] { return CoreHistoryReaders::text(*database_, snapshot, id, offset, limit); });
}

CoreHistoryTextPage CoreConversationDatabase::historyDetail(const CoreHistorySnapshot& snapshot,
                                                            ByteView id, std::uint64_t offset,
                                                            std::size_t limit) {
    return readInScope(
        [&] { return CoreHistoryReaders::detail(*database_, snapshot, id, offset, limit); });
}

// Takes the field as a search field, so the field of a search can be used here directly. There is
// no limit parameter, unlike for text and detail: the reader sets the size of the piece.
CoreHistoryTextPage CoreConversationDatabase::historyContent(const CoreHistorySnapshot& snapshot,
                                                             ByteView id,
                                                             CoreHistorySearchField field,
                                                             std::uint64_t offset) {
    return readInScope(
        [&] { return CoreHistoryReaders::content(*database_, snapshot, id, field, offset); });
}

// `after` is a plain number and not an optional, so the caller has to supply a starting value for
// the first page as well.
std::vector<CoreHistoryGap>
CoreConversationDatabase::historyGaps(const CoreHistorySnapshot& snapshot, std::uint64_t after,
                                      std::size_t limit) {
    return readInScope(
        [&] { return CoreHistoryReaders::gaps(*database_, snapshot, after, limit); });
}

// Nothing is written to begin a search, so its state lives in the returned cursor and not in the
// database. Dropping the cursor abandons the search with no rows to clean up.
CoreHistorySearchCursor
CoreConversationDatabase::beginHistorySearch(const CoreHistorySnapshot& snapshot,
                                             std::string_view query) {
    return readInScope([&] { return CoreHistorySearch::begin(*database_, snapshot, query); });
}

// The cursor alone is enough to continue; snapshot and query aren't passed again. It is taken as
// const and isn't advanced, so passing the same one again asks for the same step.
CoreHistorySearchPage
CoreConversationDatabase::searchHistory(const CoreHistorySearchCursor& cursor) {
    return readInScope([&] { return CoreHistorySearch::search(*database_, cursor); });
}

} // namespace pelko::storage
