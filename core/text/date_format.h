#pragma once

// Moments formatted for people on ICU: the abbreviated date and short time of a locale, in a
// time zone ("Nov 14, 2023, 10:13 PM" in English).
//
//   pelko::text::formatAbbreviatedDateTime(1700000000.0)                 // current locale, zone
//   pelko::text::formatAbbreviatedDateTime(1700000000.0, "en_US", "UTC")

#include <string>
#include <string_view>

namespace pelko::text {

// `unixSeconds` since 1970-01-01 00:00:00 UTC. An empty locale or zone is the current one; the
// text is empty when ICU cannot format.
std::string formatAbbreviatedDateTime(double unixSeconds, std::string_view locale = {},
                                      std::string_view timeZone = {});

// The locale's short time alone ("3:05 PM").
std::string formatShortTime(double unixSeconds, std::string_view locale = {},
                            std::string_view timeZone = {});
// The fields an ICU skeleton names, in the locale's order and punctuation: "EEEjmm" is the
// abbreviated weekday with the hour and minute ("Tue 3:05 PM"), "MMMd" the abbreviated month and
// day ("Jan 5").
std::string formatSkeleton(double unixSeconds, std::string_view skeleton,
                           std::string_view locale = {}, std::string_view timeZone = {});
// Both moments fall on one calendar day of the zone.
bool sameCalendarDay(double unixSeconds, double otherUnixSeconds, std::string_view timeZone = {});
// `unixSeconds` relative to `nowUnixSeconds` in whole units of the largest that fits, named
// where the locale has a name ("yesterday", "now", "5 minutes ago", "in 2 hours").
std::string formatRelative(double unixSeconds, double nowUnixSeconds, std::string_view locale = {});

} // namespace pelko::text
