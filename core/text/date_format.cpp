#include "core/text/date_format.h"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace pelko::text {

std::string formatAbbreviatedDateTime(double unixSeconds, std::string_view locale,
                                      std::string_view timeZone) {
    const icu::Locale where =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, where));
    if (!format)
        return {};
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
