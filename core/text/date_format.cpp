/*
 * Formats moments with ICU and compares them by calendar day. Public functions take seconds since
 * 1970 and UTF-8 names, turn them into ICU's milliseconds, locales and zones, and hand back UTF-8.
 * Two of the formatters end in one helper that sets the zone and renders the text; the abbreviated
 * form does these steps itself, and the relative form needs no zone. ICU failures do not throw:
 * text functions return an empty string and the day comparison returns false.
 */
#include "core/text/date_format.h"

#include <array>
#include <cmath>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace pelko::text {
namespace {

// The name is copied into a std::string because ICU expects a terminating NUL, which a string_view
// need not have.
icu::Locale localeNamed(std::string_view locale) {
    return locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
}

// The caller owns the returned zone; both callers pass it straight to an ICU function that adopts
// it. ICU answers an unknown name with a zone that behaves like GMT, not with null, so a misspelt
// name still formats.
icu::TimeZone* zoneNamed(std::string_view timeZone) {
    if (timeZone.empty())
        return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size()))));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Formats with `format` in `timeZone`; empty when ICU gave no formatter.
std::string formatIn(std::unique_ptr<icu::DateFormat> format, double unixSeconds,
                     std::string_view timeZone) {
    if (!format)
        return {};
    // The formatter takes ownership of the raw pointer, so it must not be deleted here.
    format->adoptTimeZone(zoneNamed(timeZone));
    icu::UnicodeString text;
    // UDate counts milliseconds, hence the factor of 1000.
    format->format(static_cast<UDate>(unixSeconds * 1000.0), text);
    return utf8(text);
}

} // namespace

std::string formatShortTime(double unixSeconds, std::string_view locale,
                            std::string_view timeZone) {
    return formatIn(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(
                        icu::DateFormat::kShort, localeNamed(locale))),
                    unixSeconds, timeZone);
}

std::string formatSkeleton(double unixSeconds, std::string_view skeleton, std::string_view locale,
                           std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = localeNamed(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator)
        return {};
    // The generator turns a list of wanted fields into the locale's own pattern. The letter j
    // stands for the locale's preferred hour cycle, so "EEEjmm" gives a 12-hour clock with a day
    // period in en_US.
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                      skeleton.data(), static_cast<int32_t>(skeleton.size()))),
                                  status);
    if (U_FAILURE(status))
        return {};
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
    if (U_FAILURE(status))
        return {};
    return formatIn(std::move(format), unixSeconds, timeZone);
}

// Compares dates, not elapsed time: moments a minute apart can fall on different days, and 23
// hours apart on the same one.
bool sameCalendarDay(double unixSeconds, double otherUnixSeconds, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(zoneNamed(timeZone), status));
    if (U_FAILURE(status) || !calendar)
        return false;
    auto day = [&](double seconds) {
        calendar->setTime(static_cast<UDate>(seconds * 1000.0), status);
        // The day of the year covers month and day in one number; the era is included because year
        // numbers can repeat across eras.
        return std::array<int32_t, 3>{calendar->get(UCAL_ERA, status),
                                      calendar->get(UCAL_YEAR, status),
                                      calendar->get(UCAL_DAY_OF_YEAR, status)};
    };
    const auto first = day(unixSeconds);
    const auto second = day(otherUnixSeconds);
    // One status runs through all the calendar calls, and ICU leaves an earlier failure in place,
    // so a single check at the end covers both days.
    return U_SUCCESS(status) && first == second;
}

std::string formatRelative(double unixSeconds, double nowUnixSeconds, std::string_view locale) {
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must stay ordered from largest to smallest, as the loop takes the first unit that fits. A
    // year counts as 365 days and a month as 30, so 29 days come out as 4 weeks.
    static constexpr Unit kUnits[] = {
        {31'536'000, UDAT_REL_UNIT_YEAR}, {2'592'000, UDAT_REL_UNIT_MONTH},
        {604'800, UDAT_REL_UNIT_WEEK},    {86'400, UDAT_REL_UNIT_DAY},
        {3'600, UDAT_REL_UNIT_HOUR},      {60, UDAT_REL_UNIT_MINUTE},
    };
    const double offset = unixSeconds - nowUnixSeconds;
    // Seconds are the fallback when the distance is under a minute.
    double value = std::trunc(offset);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Unit& candidate : kUnits) {
        // The absolute value picks the unit, while the signed offset is divided, so the past stays
        // negative. At -5400 the hour fits, and -1.5 is cut toward zero to -1.
        if (std::fabs(offset) >= candidate.seconds) {
            value = std::trunc(offset / candidate.seconds);
            unit = candidate.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter format(localeNamed(locale), nullptr, UDAT_STYLE_LONG,
                                          UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString text;
    // This call uses a named form where the locale has one, so -1 day reads "yesterday" and 0
    // seconds "now"; other values are written with their number.
    format.format(value, unit, text, status);
    return U_FAILURE(status) ? std::string() : utf8(text);
}

std::string formatAbbreviatedDateTime(double unixSeconds, std::string_view locale,
                                      std::string_view timeZone) {
    const icu::Locale where =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, where));
    if (!format)
        return {};
    // With no zone named, the formatter keeps the default zone it was created with.
    if (!timeZone.empty())
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size())))));
    icu::UnicodeString text;
    format->format(static_cast<UDate>(unixSeconds * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace pelko::text
