#pragma once

// The pages the installation's review lists are shown in: page 0 holds the first `pageSize`
// entries, and a page past the end is empty rather than an error.
//
//   auto shown = HostReviewPages::visible(records, page, kPageSize);
//   page = std::min(page, HostReviewPages::lastPage(records.size(), kPageSize));

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pelko {

struct HostReviewPages {
    // The last page that holds an entry; 0 for an empty list.
    static constexpr std::size_t lastPage(std::size_t count, std::size_t pageSize) {
        return count == 0 ? 0 : (count - 1) / pageSize;
    }

    static constexpr bool hasNext(std::size_t count, std::size_t page, std::size_t pageSize) {
        return (page + 1) * pageSize < count;
    }

    template <class Entry>
    static std::vector<Entry> visible(const std::vector<Entry>& entries, std::size_t page,
                                      std::size_t pageSize) {
        const std::size_t first = std::min(page * pageSize, entries.size());
        const std::size_t last = std::min(first + pageSize, entries.size());
        return {entries.begin() + static_cast<std::ptrdiff_t>(first),
                entries.begin() + static_cast<std::ptrdiff_t>(last)};
    }
};

} // namespace pelko
