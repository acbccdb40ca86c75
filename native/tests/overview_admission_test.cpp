#include <gtest/gtest.h>
#include <pelko/overview_admission.h>

namespace {

constexpr uint64_t kTop = uint64_t{1} << 63;

TEST(OverviewPageAdmission, EdgeCases) {
    constexpr uint32_t reject = PELKO_OVERVIEW_REJECT, begin = PELKO_OVERVIEW_BEGIN,
                       append = PELKO_OVERVIEW_APPEND, revalidate = PELKO_OVERVIEW_REVALIDATE;
    const struct {
        uint64_t storedRevision, storedNext, revision, after, next;
        uint32_t verdict;
    } rows[] = {
        // No saved scan.
        {0, 0, 1, 0, 0, begin},
        {0, 0, 1, 0, 10, begin},
        {0, 0, 1, 5, 0, reject},
        // Saved (7, next 40): continuation pages.
        {7, 40, 7, 40, 80, append},
        {7, 40, 7, 40, 0, append},
        {7, 40, 7, 39, 80, reject},
        {7, 40, 8, 40, 80, reject},
        // Saved (7, next 40): first pages of the same revision.
        {7, 40, 7, 0, 40, revalidate},
        {7, 40, 7, 0, 10, revalidate},
        {7, 40, 7, 0, 41, reject},
        {7, 40, 7, 0, 0, reject},
        // A first page of a newer revision begins whatever was saved.
        {7, 40, 8, 0, 0, begin},
        {7, 0, 9, 0, 3, begin},
        // Saved (7, complete).
        {7, 0, 7, 0, 10, revalidate},
        {7, 0, 7, 0, 0, revalidate},
        {7, 0, 6, 0, 0, reject},
        {7, 0, 7, 10, 20, reject},
        // A page must end beyond its start.
        {7, 40, 7, 40, 40, reject},
        {7, 40, 7, 40, 39, reject},
        {0, 0, 1, 0, 0, begin},
        // A saved next position without a saved revision rejects every page.
        {0, 40, 1, 0, 0, reject},
        {0, 40, 1, 40, 80, reject},
        {0, 40, 1, 0, 40, reject},
        // Revision 0 and values of 2^63 or more.
        {0, 0, 0, 0, 0, reject},
        {7, 40, 0, 40, 80, reject},
        {0, 0, kTop, 0, 0, reject},
        {0, 0, kTop - 1, 0, 0, begin},
        {kTop, 0, kTop - 1, 0, 0, reject},
        {7, kTop, 7, 0, 10, reject},
        {7, 40, 7, kTop, 0, reject},
        {7, 40, 7, 0, kTop, reject},
        {7, 40, 7, 0, ~uint64_t{0}, reject},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(pelko_overview_page_admission(row.storedRevision, row.storedNext, row.revision,
                                                row.after, row.next),
                  row.verdict)
            << "saved (" << row.storedRevision << ", " << row.storedNext << ") page ("
            << row.revision << ", " << row.after << ", " << row.next << ")";
    }
}

} // namespace
