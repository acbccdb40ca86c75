#pragma once

// The readers of the gathered session history in the client database. They only read, on the
// database's connection inside the caller's read transaction, and every read is pinned to a
// snapshot: its generation must still be readable, and only revisions at or below its
// `upperCursor` are seen. Nothing in the system writes these tables; the layout they read is
// the schema's.

#include "core-storage/history/history_records.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/history/core_history_entry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelko::storage::history_readers {

inline constexpr std::size_t kPageLimit = 32;
inline constexpr std::size_t kReadLimit = 65'536;
inline constexpr std::uint64_t kMaxFieldOffset = 9'223'372'036'854'775'806u; // 2^63 - 2

// The snapshot's build; `unavailable` when its generation is missing, of another target, not
// published or behind the snapshot.
CoreHistoryBuild historyBuild(CoreSQLite& database, const CoreHistorySnapshot& snapshot);

// The operations: each checks the snapshot first.
CoreHistoryPage page(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                     std::optional<CoreHistoryPosition> before,
                     std::optional<CoreHistoryPosition> after, bool lastMessage, std::size_t limit);
std::optional<CoreHistoryEntry> entry(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                      ByteView id);
CoreHistoryTextPage text(CoreSQLite& database, const CoreHistorySnapshot& snapshot, ByteView id,
                         std::uint64_t offset, std::size_t limit);
CoreHistoryTextPage detail(CoreSQLite& database, const CoreHistorySnapshot& snapshot, ByteView id,
                           std::uint64_t offset, std::size_t limit);
// 65,536 bytes of one field for display, cut back to a character boundary when it goes on.
CoreHistoryTextPage content(CoreSQLite& database, const CoreHistorySnapshot& snapshot, ByteView id,
                            CoreHistorySearchField field, std::uint64_t offset);
std::vector<CoreHistoryGap> gaps(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                 std::uint64_t after, std::size_t limit);

// The statements a search call runs for every item it scans, prepared on first use and bound
// again for each later item, so a long scan neither goes back to the connection's statement
// cache nor rebuilds its texts for every statement. A set belongs to one connection and one call;
// it must not outlive the call's transaction.
class Statements {
  public:
    Statements() = default;
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

  private:
    friend struct StatementAccess;
    std::optional<CoreSQLiteStatement> newest_;
    std::optional<CoreSQLiteStatement> before_;
    std::optional<CoreSQLiteStatement> entry_;
    std::optional<CoreSQLiteStatement> chunks_;
    std::optional<CoreSQLiteStatement> gaps_;
    std::optional<CoreSQLiteStatement> name_;
    std::optional<CoreSQLiteStatement> detail_;
    // The snapshot's generation as the statements bind it, made once for the call.
    std::optional<CoreSQLiteValue> generation_;
};

// Steps the operations and the search share; the caller has checked the snapshot. Given a
// statement set, they run on its statements.
std::optional<CoreHistoryEntry> entryAt(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                        ByteView id, Statements* statements = nullptr);
CoreHistoryTextPage historyTextRange(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                     const CoreHistoryEntry& entry, std::uint64_t offset,
                                     std::size_t limit, Statements* statements = nullptr);
// The name or the detail of an item's current revision.
CoreHistoryTextPage historyMetadataField(CoreSQLite& database, const CoreHistorySnapshot& snapshot,
                                         ByteView id, CoreHistorySearchField field,
                                         std::uint64_t offset, std::size_t limit,
                                         Statements* statements = nullptr);
// The newest item before `position` (the newest of all without one).
std::optional<CoreHistoryEntry> historyItemBefore(CoreSQLite& database,
                                                  const CoreHistorySnapshot& snapshot,
                                                  std::optional<CoreHistoryPosition> position,
                                                  Statements* statements = nullptr);

} // namespace pelko::storage::history_readers
