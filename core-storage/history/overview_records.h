#pragma once

// The values the overview storage keeps and hands out: a host's rows of one kind as entries, the
// scan that brings them up to date page by page, a host's snapshot, the cached pages of each
// kind, and a dismissed attention item.

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelko::storage {

// Stored as its raw value; any other integer is no kind.
enum class CoreOverviewKind : std::uint64_t { sessions = 0, attention = 1 };

// A key and an opaque record, the unit in which overview rows and saved sessions are written.
struct CoreOverviewEntry {
    Bytes key;
    Bytes record;

    friend bool operator==(const CoreOverviewEntry&, const CoreOverviewEntry&) = default;
};

// The scan of one host and kind: `nextAfter` is absent once its last page was applied.
struct CoreOverviewScan {
    Uuid id;
    std::uint64_t revision = 0;
    std::optional<std::uint64_t> nextAfter;
    json::Date updatedAt;

    boost::json::value toJSON() const;
    static CoreOverviewScan fromJSON(const boost::json::value& value, const std::string& path = {});
    friend bool operator==(const CoreOverviewScan&, const CoreOverviewScan&) = default;
};

// Where one scan page lies: its revision, the cursor it starts after and the next page's cursor
// (absent on the last page).
struct CoreOverviewPageCursor {
    std::uint64_t revision = 0;
    std::uint64_t after = 0;
    std::optional<std::uint64_t> nextAfter;
};

struct CoreOverviewHostSnapshot {
    std::vector<CoreOverviewEntry> sessions;
    std::vector<CoreOverviewEntry> attention;
    std::uint64_t sessionCount = 0;
    std::uint64_t attentionCount = 0;
    std::optional<CoreOverviewScan> sessionScan;
    std::optional<CoreOverviewScan> attentionScan;

    friend bool operator==(const CoreOverviewHostSnapshot&,
                           const CoreOverviewHostSnapshot&) = default;
};

using CoreOverviewRecords = std::map<Bytes, Bytes>;

struct CoreOverviewSessionRow {
    CoreOverviewEntry entry;
    std::optional<std::uint64_t> order;
    std::uint64_t rowid = 0;

    friend bool operator==(const CoreOverviewSessionRow&, const CoreOverviewSessionRow&) = default;
};

struct CoreOverviewAttentionRow {
    CoreOverviewEntry entry;
    std::uint64_t rowid = 0;

    friend bool operator==(const CoreOverviewAttentionRow&,
                           const CoreOverviewAttentionRow&) = default;
};

// One page of a host's entries of one kind as read, kept as the cache of its kind.
// `dataVersion` is the connection's "PRAGMA data_version" when it was read, which another
// connection's commit moves.
template <class PageRow> struct CoreOverviewPage {
    using Row = PageRow;

    CoreIdentity host;
    int limit = 0;
    std::uint64_t offset = 0;
    std::uint64_t dataVersion = 0;
    std::vector<Row> rows;
    std::vector<CoreOverviewEntry> entries;
    CoreOverviewRecords recordsByKey;
};

struct CoreOverviewSessionPage : CoreOverviewPage<CoreOverviewSessionRow> {
    // False when a row's "order" is neither absent nor a plain non-negative integer: only
    // otherwise does a comparison in memory order rows as the database does.
    bool sortableInMemory = true;
};

using CoreOverviewAttentionPage = CoreOverviewPage<CoreOverviewAttentionRow>;

// The last page read of each kind, owned by the database actor alone.
struct CoreOverviewPageCache {
    std::optional<CoreOverviewSessionPage> sessions;
    std::optional<CoreOverviewAttentionPage> attention;
};

// An attention item the user dismissed and the command reserved for telling the host.
struct CoreAttentionDismissal {
    static constexpr std::size_t kLongestNotice = 65'536;

    CoreSessionTarget target;
    std::uint64_t attentionID = 0;
    Uuid commandID;
    std::optional<Bytes> notice;
    bool confirmed = false;

    boost::json::value toJSON() const;
    static CoreAttentionDismissal fromJSON(const boost::json::value& value,
                                           const std::string& path = {});
    friend bool operator==(const CoreAttentionDismissal&, const CoreAttentionDismissal&) = default;
};

} // namespace pelko::storage
