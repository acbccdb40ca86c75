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

} // namespace pelko::text
