/*
 * Pins the formatted text and the day comparison to one fixed moment, with locale named and zones
 * given where they matter, so the machine's settings do not decide the results.
 */
#include "core/text/date_format.h"

#include <gtest/gtest.h>

namespace pelko::text {
namespace {

// 2026-01-06 15:05:00 UTC, a Tuesday.
constexpr double kTuesday = 1767711900.0;

TEST(DateFormatTest, ShortTimeSkeletonsAndDaysInAZone) {
    // ICU puts a narrow no-break space (U+202F) before PM, so an ordinary space would not match.
    EXPECT_EQ(formatShortTime(kTuesday, "en_US", "UTC"), "3:05\u202fPM");
    EXPECT_EQ(formatSkeleton(kTuesday, "EEEjmm", "en_US", "UTC"), "Tue 3:05\u202fPM");
    EXPECT_EQ(formatSkeleton(kTuesday, "MMMd", "en_US", "UTC"), "Jan 6");
    // Tokyo is nine hours ahead, which makes it 00:05 on the next day.
    EXPECT_EQ(formatSkeleton(kTuesday, "MMMd", "en_US", "Asia/Tokyo"), "Jan 7");
    // Eight hours on it is 23:05, still Tuesday; nine hours on it is 00:05 on Wednesday.
    EXPECT_TRUE(sameCalendarDay(kTuesday, kTuesday + 8 * 3600, "UTC"));
    EXPECT_FALSE(sameCalendarDay(kTuesday, kTuesday + 9 * 3600, "UTC"));
    // An hour earlier is still Tuesday in UTC, but Tuesday against Wednesday in Tokyo.
    EXPECT_TRUE(sameCalendarDay(kTuesday - 3600, kTuesday, "UTC"));
    EXPECT_FALSE(sameCalendarDay(kTuesday - 3600, kTuesday, "Asia/Tokyo"));
}

TEST(DateFormatTest, RelativeTimesTakeTheLargestWholeUnit) {
    // -86400 lies exactly on the day threshold and must count as one day, not 24 hours.
    const struct {
        double offset;
        const char* text;
    } rows[] = {
        {0, "now"},
        {-30, "30 seconds ago"},
        {-300, "5 minutes ago"},
        {-7200, "2 hours ago"},
        {-86400, "yesterday"},
        {7200, "in 2 hours"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(formatRelative(kTuesday + row.offset, kTuesday, "en_US"), row.text) << row.offset;
}

} // namespace
} // namespace pelko::text
