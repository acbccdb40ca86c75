#pragma once

// The totals, paged review and clearing of the downloaded attachment files kept in the content
// cache. An attachment that has a record is the client's own and protected: it is counted apart,
// never reviewed and never cleared. A clearing takes a review page and empties exactly its files,
// and only when each is still as it was reviewed.
//
//   auto review = asset_cache_reviews::review(db, 0);     // up to 32 files, `nextCursor` on
//   std::uint64_t freed = asset_cache_reviews::clear(db, review);   // changed: nothing cleared

#include "core-storage/sqlite/core_sqlite.h"
#include "core/attachments/asset_descriptor.h"
#include "core/base/bytes.h"
#include "core/base/error.h"
#include "core/base/uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::storage {

struct CoreAssetCacheStatus {
    std::uint64_t downloadedFiles = 0;
    std::uint64_t downloadedBytes = 0;
    std::uint64_t protectedFiles = 0;
    std::uint64_t protectedBytes = 0;
    std::uint64_t databaseBytes = 0;
    std::uint64_t reusableDatabaseBytes = 0;
    friend bool operator==(const CoreAssetCacheStatus&, const CoreAssetCacheStatus&) = default;
};

struct CoreAssetCacheReview {
    struct Entry {
        std::uint64_t id = 0; // the content row's rowid
        CoreAssetDescriptor descriptor;
        std::uint64_t bytes = 0;
        Bytes encodedDescriptor;
        std::uint64_t verified = 0;
        std::uint64_t completeBytes = 0;
        std::uint64_t partBytes = 0;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    Uuid id;
    std::vector<Entry> entries;
    std::optional<std::uint64_t> nextCursor;

    std::uint64_t totalBytes() const;
    friend bool operator==(const CoreAssetCacheReview&, const CoreAssetCacheReview&) = default;
};

enum class CoreAssetCacheErrorCase { busy, changed, invalidReview };

class CoreAssetCacheError final : public CaseError<CoreAssetCacheErrorCase> {
  public:
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view descriptionKey() const;
    std::string_view domain() const override { return "CoreAssetCacheError"; }
};

namespace asset_cache_reviews {

// Page limits: entries, encoded descriptors and file bytes; a page's first entry is always taken.
inline constexpr std::size_t kPageEntries = 32;
inline constexpr std::uint64_t kPageDescriptorBytes = 65'536;
inline constexpr std::uint64_t kPageBytes = 67'108'864;
inline constexpr std::uint64_t kMaxDescriptorBytes = 4'096;

// Inside the caller's read scope.
CoreAssetCacheStatus status(CoreSQLite& database);
CoreAssetCacheReview review(CoreSQLite& database, std::uint64_t cursor);
// invalidReview for a review of no or more than 32 entries, before anything is read.
void checkClearable(const CoreAssetCacheReview& review);
// Inside the caller's write transaction: every entry re-read and compared (changed), then all
// emptied. Returns the review's byte total.
std::uint64_t clear(CoreSQLite& database, const CoreAssetCacheReview& review);

} // namespace asset_cache_reviews

} // namespace pelko::storage
