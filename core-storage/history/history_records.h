#pragma once

// The plain records the history readers hand out and take back, the history storage error, and
// the one step of the history search that looks for the query inside one text page.

#include "core/base/bytes.h"
#include "core/base/error.h"
#include "core/base/uuid.h"
#include "core/history/core_history_entry.h"
#include "core/identity/core_identity.h"
#include "core/provider_accounts/provider_notice.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::storage {

// The version of a session's history a reader saw.
struct CoreHistorySnapshot {
    CoreSessionTarget target;
    Uuid generation;
    std::uint64_t upperCursor = 0;
    bool hasPartialRecord = false;

    // "target", "generation", "upperCursor", "hasPartialRecord", all required.
    boost::json::value toJSON() const;
    static CoreHistorySnapshot fromJSON(const boost::json::value& value,
                                        std::string_view path = {});

    friend bool operator==(const CoreHistorySnapshot&, const CoreHistorySnapshot&) = default;
};

// The state of one build of a session's history.
struct CoreHistoryBuild {
    CoreSessionTarget target;
    Uuid generation;
    std::uint64_t cursor = 0; // how far the build has read
    std::uint64_t goal = 0;   // how far it must read
    bool published = false;
    bool retired = false;
    std::int64_t memoryPeak = 0;

    bool complete() const { return cursor == goal; }

    friend bool operator==(const CoreHistoryBuild&, const CoreHistoryBuild&) = default;
};

// The labels stored with an item; absent optional labels leave their keys out.
struct CoreHistoryLabels {
    std::string provider;
    std::uint32_t kind = 0;
    std::optional<std::string> role;
    std::optional<std::string> phase;
    std::optional<std::string> toolStatus;
    std::optional<CoreProviderNotice> providerNotice;

    boost::json::value toJSON() const;
    static CoreHistoryLabels fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreHistoryLabels&, const CoreHistoryLabels&) = default;
};

// One history item as a list row, identified by its entry.
struct CoreHistorySummary {
    CoreHistoryEntry entry;
    std::string provider;
    std::uint32_t kind = 0;
    std::optional<std::string> role;
    std::optional<std::string> phase;
    std::optional<std::string> toolStatus;
    std::string name;
    std::optional<CoreProviderNotice> providerNotice;
    std::string preview;

    const CoreHistoryEntry& id() const { return entry; }

    friend bool operator==(const CoreHistorySummary&, const CoreHistorySummary&) = default;
};

// One page of items, with where the pages before and after it start.
struct CoreHistoryPage {
    CoreHistorySnapshot snapshot;
    std::vector<CoreHistorySummary> items;
    std::optional<CoreHistoryPosition> nextBefore;
    std::optional<CoreHistoryPosition> nextAfter;

    friend bool operator==(const CoreHistoryPage&, const CoreHistoryPage&) = default;
};

enum class CoreHistoryGapReason : std::uint32_t {
    localMissing = 0,
    hostRetention = 1,
    incompleteRecord = 2
};

// Another stored value reads as none.
std::optional<CoreHistoryGapReason> historyGapReason(std::uint32_t raw);

struct CoreHistoryGap {
    std::uint64_t after = 0;
    std::uint64_t through = 0;
    std::optional<CoreHistoryGapReason> reason;

    friend bool operator==(const CoreHistoryGap&, const CoreHistoryGap&) = default;
};

// One slice of an item's text; `gaps` are offsets in the item's text at which bytes are missing.
struct CoreHistoryTextPage {
    Bytes data;
    std::optional<std::uint64_t> nextOffset;
    std::vector<std::uint64_t> gaps;

    friend bool operator==(const CoreHistoryTextPage&, const CoreHistoryTextPage&) = default;
};

// Coded as "text", "name" and "detail".
enum class CoreHistorySearchField { text, name, detail };
std::string_view historySearchFieldText(CoreHistorySearchField field);
std::optional<CoreHistorySearchField> historySearchField(std::string_view text);

// Where a search stands. `tail` keeps the last bytes scanned so a match may span two pages.
struct CoreHistorySearchCursor {
    CoreHistorySnapshot snapshot;
    std::string query;
    std::optional<CoreHistoryPosition> before;
    std::optional<Bytes> item;
    CoreHistorySearchField field = CoreHistorySearchField::text;
    std::uint64_t offset = 0;
    Bytes tail;
    std::uint64_t scannedBytes = 0;
    bool complete = false;

    struct Match {
        std::uint64_t offset = 0; // where the match starts in the field's text
        std::string context;      // up to 128 bytes either side, whole characters

        friend bool operator==(const Match&, const Match&) = default;
    };

    // One key per field, in field order; `before` and `item` are left out when absent, `item`
    // and `tail` are standard base64.
    boost::json::value toJSON() const;
    static CoreHistorySearchCursor fromJSON(const boost::json::value& value,
                                            std::string_view path = {});

    friend bool operator==(const CoreHistorySearchCursor&,
                           const CoreHistorySearchCursor&) = default;
};

// Looks for `query` (1 to 256 bytes) in `page`, which starts at the cursor's `offset`, joined to
// its `tail`; a match never spans a gap. Without a match, `tail` keeps what may begin one on the
// next page. Throws CoreHistoryStorageError invalid when the page would pass the largest offset.
std::optional<CoreHistorySearchCursor::Match> historySearchMatch(const CoreHistoryTextPage& page,
                                                                 CoreHistorySearchCursor& cursor,
                                                                 ByteView query);

// A match of the search, identified by its entry.
struct CoreHistorySearchHit {
    CoreHistoryEntry entry;
    CoreHistorySearchField field = CoreHistorySearchField::text;
    std::uint64_t offset = 0; // where the match starts in that field's text
    std::string context;

    const CoreHistoryEntry& id() const { return entry; }

    friend bool operator==(const CoreHistorySearchHit&, const CoreHistorySearchHit&) = default;
};

struct CoreHistorySearchPage {
    std::vector<CoreHistorySearchHit> hits;
    CoreHistorySearchCursor cursor; // where to continue

    friend bool operator==(const CoreHistorySearchPage&, const CoreHistorySearchPage&) = default;
};

enum class CoreHistoryStorageErrorCase {
    changed = 0,
    unavailable = 1,
    invalid = 2,
    unresolved = 3
};

class CoreHistoryStorageError final : public CaseError<CoreHistoryStorageErrorCase> {
  public:
    using Case = CoreHistoryStorageErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CoreHistoryStorageError"; }
    std::string_view descriptionKey() const;
};

// The generation's standard text form in lower case, as the readers bind it.
Bytes historyGenerationKey(const Uuid& generation);

} // namespace pelko::storage
