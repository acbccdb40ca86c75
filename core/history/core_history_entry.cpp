#include "core/history/core_history_entry.h"

#include "core/base/utf8.h"
#include "core/platform/strings_table.h"

#include <algorithm>

namespace pelko::CoreHistoryContentView {

namespace {

constexpr platform::LocalizedText kUndecodable{"g.0e591ba176ccdc61b766",
                                               "Saved text could not be decoded.",
                                               "CoreHistoryContentView: rendered."};
constexpr std::size_t kMostDropped = 3;

} // namespace

std::string rendered(ByteView bytes) {
    // The fewest bytes dropped first, so a whole text is never cut.
    for (std::size_t total = 0; total <= 2 * kMostDropped; ++total) {
        for (std::size_t front = total > kMostDropped ? total - kMostDropped : 0;
             front <= std::min(total, kMostDropped); ++front) {
            const std::size_t back = total - front;
            // Dropping every byte of a non-empty text decodes nothing.
            if (front + back > bytes.size() || (front + back == bytes.size() && total != 0))
                continue;
            const ByteView kept = bytes.subspan(front, bytes.size() - front - back);
            if (isValidUTF8(kept))
                return std::string(kept.begin(), kept.end());
        }
    }
    return platform::localized(kUndecodable);
}

} // namespace pelko::CoreHistoryContentView
