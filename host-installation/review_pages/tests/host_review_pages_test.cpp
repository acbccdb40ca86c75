#include "host-installation/review_pages/host_review_pages.h"

#include <gtest/gtest.h>
#include <numeric>

namespace pelko {
namespace {

TEST(HostReviewPages, PagesOfEightAroundTheirEdges) {
    struct Case {
        std::size_t count, page, shown, lastPage;
        bool hasNext;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false}, {1, 0, 1, 0, false},  {8, 0, 8, 0, false}, {9, 0, 8, 1, true},
        {9, 1, 1, 1, false}, {16, 1, 8, 1, false}, {17, 1, 8, 2, true}, {3, 5, 0, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<int> entries(c.count);
        std::iota(entries.begin(), entries.end(), 0);
        auto shown = HostReviewPages::visible(entries, c.page, 8);
        SCOPED_TRACE(testing::Message() << c.count << " entries, page " << c.page);
        ASSERT_EQ(shown.size(), c.shown);
        if (!shown.empty()) {
            EXPECT_EQ(shown.front(), static_cast<int>(c.page * 8));
        }
        EXPECT_EQ(HostReviewPages::lastPage(c.count, 8), c.lastPage);
        EXPECT_EQ(HostReviewPages::hasNext(c.count, c.page, 8), c.hasNext);
    }
}

} // namespace
} // namespace pelko
