#pragma once

// Value forms shared by every record's JSON coding: dates as seconds since
// 2001-01-01 00:00:00 UTC (a double, written with enough digits to read back identically),
// binary data as standard base64 with padding, UUIDs as upper-case text.
//
//   obj["created_at"] = pelko::json::fromDate(record.createdAt);
//   obj["digest"]     = pelko::json::fromBytes(record.digest);
//   obj["id"]         = pelko::json::fromUuid(record.id);

#include "core/base/bytes.h"
#include "core/base/uuid.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <compare>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelko::json {

// A point in time kept exactly as its JSON number: seconds since 2001-01-01 00:00:00 UTC.
// Records that must read back equal to what they wrote keep this rather than a time_point,
// whose nanosecond ticks do not survive a trip through a double.
struct Date {
    double secondsSinceReference = 0;

    // 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
    static constexpr double kReferenceUnixSeconds = 978307200.0;

    static Date fromTimePoint(std::chrono::system_clock::time_point point);
    static Date fromUnixSeconds(double seconds) { return {seconds - kReferenceUnixSeconds}; }
    static Date now() { return fromTimePoint(std::chrono::system_clock::now()); }

    double unixSeconds() const { return secondsSinceReference + kReferenceUnixSeconds; }
    std::chrono::system_clock::time_point timePoint() const;

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

// Standard base64 (RFC 4648 alphabet, '=' padding).
std::string base64Encode(ByteView bytes);
// Strict: length a multiple of 4, padding only at the end, unused bits zero, no whitespace.
std::optional<Bytes> base64Decode(std::string_view text);

// ISO 8601 internet date-time without fractional seconds: "2024-05-01T12:30:00Z" or with an
// offset ("+02:00", "-0130" is refused). Reading accepts "Z"/"z" and offsets; writing gives UTC "Z"
// (fractions of the Date are dropped).
std::optional<Date> parseInternetDateTime(std::string_view text);
std::string formatInternetDateTime(Date date);

boost::json::value fromDate(Date date);
boost::json::value fromDate(std::chrono::system_clock::time_point point);
boost::json::value fromBytes(ByteView bytes);
boost::json::value fromUuid(const Uuid& id);

// An array of each element's toJSON(), in order.
template <class Range> boost::json::array toJSONArray(const Range& items) {
    boost::json::array out;
    out.reserve(std::size(items));
    for (const auto& item : items)
        out.push_back(item.toJSON());
    return out;
}

// An array of each element as `convert` gives it, in order; without `convert`, elements that
// are JSON values already (texts, numbers, objects).
template <class Range, class Convert>
boost::json::array arrayOf(const Range& items, Convert&& convert) {
    boost::json::array out;
    out.reserve(std::size(items));
    for (const auto& item : items)
        out.emplace_back(convert(item));
    return out;
}
template <class Range> boost::json::array arrayOf(const Range& items) {
    boost::json::array out;
    out.reserve(std::size(items));
    for (const auto& item : items)
        out.emplace_back(item);
    return out;
}

// Sets o[key] only for a present value (absent optionals leave their key out).
template <class T, class Convert>
void setIfPresent(boost::json::object& o, std::string_view key, const std::optional<T>& value,
                  Convert&& convert) {
    if (value)
        o[key] = std::forward<Convert>(convert)(*value);
}
// Records are written with their own toJSON().
template <class T>
void setIfPresent(boost::json::object& o, std::string_view key, const std::optional<T>& value) {
    if (!value)
        return;
    if constexpr (requires { value->toJSON(); })
        o[key] = value->toJSON();
    else
        o[key] = *value;
}

// The time of a native record's count of milliseconds since 1970: none for 0 or less, otherwise
// the count divided by 1000 as seconds, fractions kept.
std::optional<Date> dateOfMilliseconds(std::int64_t milliseconds);

} // namespace pelko::json
