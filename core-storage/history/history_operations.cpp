// The gathered history's readers and search on the database's connection. They never write, so
// each runs in the caller's open scope or as one certified read of its own.

#include "core-storage/history/history_operations.h"

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/history/history_readers.h"
#include "core-storage/history/history_search.h"

namespace pelko::storage::history {

// The reader runs several statements for one page: the check of the generation, the page query and
// up to two probes for neighbours. One readInScope call covers them all. Passing both before and
// after is an error, not a choice between them.
CoreHistoryPage historyPage(CoreConversationDatabase& d, const CoreHistorySnapshot& snapshot,
                            std::optional<CoreHistoryPosition> before,
                            std::optional<CoreHistoryPosition> after, bool lastMessage,
                            std::size_t limit) {
    return d.readInScope([&] {
        return history_readers::page(d.database(), snapshot, before, after, lastMessage, limit);
    });
}

// An empty result means the id has no revision up to the upper cursor; an id of the wrong length
// is an error.
std::optional<CoreHistoryEntry> historyEntry(CoreConversationDatabase& d,
                                             const CoreHistorySnapshot& snapshot, ByteView id) {
    return d.readInScope([&] { return history_readers::entry(d.database(), snapshot, id); });
}

// Unlike historyEntry, an id that is not found is an error here.
CoreHistoryTextPage historyText(CoreConversationDatabase& d, const CoreHistorySnapshot& snapshot,
                                ByteView id, std::uint64_t offset, std::size_t limit) {
    return d.readInScope(
        [&] { return history_readers::text(d.database(), snapshot, id, offset, limit); });
}

// The page may end inside a character, as nothing trims it here.
CoreHistoryTextPage historyDetail(CoreConversationDatabase& d, const CoreHistorySnapshot& snapshot,
                                  ByteView id, std::uint64_t offset, std::size_t limit) {
    return d.readInScope(
        [&] { return history_readers::detail(d.database(), snapshot, id, offset, limit); });
}

// Takes no limit: the reader uses its own and, if more follows, tries to end the page on a whole
// character. The caller must therefore continue from nextOffset and not from a computed offset.
CoreHistoryTextPage historyContent(CoreConversationDatabase& d, const CoreHistorySnapshot& snapshot,
                                   ByteView id, CoreHistorySearchField field,
                                   std::uint64_t offset) {
    return d.readInScope(
        [&] { return history_readers::content(d.database(), snapshot, id, field, offset); });
}

// A gap is kept by where it ends: after 10 still lists a gap from 8 to 12 but not one from 5 to
// 10.
std::vector<CoreHistoryGap> historyGaps(CoreConversationDatabase& d,
                                        const CoreHistorySnapshot& snapshot, std::uint64_t after,
                                        std::size_t limit) {
    return d.readInScope(
        [&] { return history_readers::gaps(d.database(), snapshot, after, limit); });
}

CoreHistorySearchCursor beginHistorySearch(CoreConversationDatabase& d,
                                           const CoreHistorySnapshot& snapshot,
                                           std::string_view query) {
    return d.readInScope([&] { return history_search::begin(d.database(), snapshot, query); });
}

// Takes no snapshot, so whatever pins the search has to come from the cursor.
CoreHistorySearchPage searchHistory(CoreConversationDatabase& d,
                                    const CoreHistorySearchCursor& cursor) {
    return d.readInScope([&] { return history_search::search(d.database(), cursor); });
}

} // namespace pelko::storage::history
