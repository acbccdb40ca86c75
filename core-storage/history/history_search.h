#pragma once

// The resumable search of one session's gathered history, newest item first, in bounded calls:
// each call reads at most 512 KiB and finishes at most 32 items, and returns its hits (one per
// item at most) with the cursor to go on from. A failed call leaves the caller's cursor usable.

#include "core-storage/history/history_records.h"
#include "core-storage/sqlite/core_sqlite.h"

#include <cstdint>
#include <string_view>

namespace pelko::storage::history_search {

inline constexpr std::size_t kMaxQueryBytes = 256;
inline constexpr std::uint64_t kCallBytes = 524'288;
inline constexpr std::size_t kCallItems = 32;

// A cursor at the start; `invalid` for a query that is empty, over 256 bytes or holds a zero
// byte.
CoreHistorySearchCursor begin(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                              std::string_view query);

CoreHistorySearchPage search(CoreSQLite& database, const CoreHistorySearchCursor& cursor);

} // namespace pelko::storage::history_search
