/*
 * Converts dates, bytes and UUIDs to the JSON values that records store, and turns base64 and
 * internet date-time text back into bytes and dates. Dates pivot on one number, seconds since
 * 2001, so clock times, Unix seconds and calendar text are each shifted by the same reference
 * constant. The calendar functions go through whole days since 1970 and are inverses of each
 * other. Both text parsers are strict and answer nullopt for malformed input instead of throwing,
 * so the caller decides how to report it.
 */
#include "core/json/json_values.h"

#include <cmath>
#include <cstdio>

namespace pelko::json {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: a character's result is its index there, so the two must change together.
// Everything else gives -1, including '=', which is how misplaced padding gets refused.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

Date Date::fromTimePoint(std::chrono::system_clock::time_point point) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch());
    // Split whole seconds from the fraction so the subtraction of the reference stays exact.
    auto whole = ns.count() / 1'000'000'000;
    // Before 1970 both parts are zero or negative, since division truncates toward zero: -1.5 s
    // splits into -1 and -500000000, and their sum is still right.
    auto fraction = ns.count() % 1'000'000'000;
    double since = static_cast<double>(whole - static_cast<long long>(kReferenceUnixSeconds));
    return {since + static_cast<double>(fraction) / 1e9};
}

std::chrono::system_clock::time_point Date::timePoint() const {
    using Clock = std::chrono::system_clock;
    // A date read from outside may lie beyond what the clock holds (about 292 years around 1970
    // in nanoseconds); converting it would overflow, so it is pinned to the clock's ends.
    constexpr double kReachSeconds = 9.0e9;
    const double sinceUnix = secondsSinceReference + static_cast<double>(kReferenceUnixSeconds);
    // NaN needs its own test because it compares false with both bounds and would otherwise reach
    // the integer conversion below.
    if (std::isnan(sinceUnix) || sinceUnix < -kReachSeconds)
        return Clock::time_point::min();
    if (sinceUnix > kReachSeconds)
        return Clock::time_point::max();
    // Floor, not truncation, keeps the fraction in 0 to 1 for dates before 2001: -0.25 becomes -1
    // and 0.75. If the fraction rounds up to a full 1e9 nanoseconds, the sum below carries it into
    // the seconds.
    double whole = std::floor(secondsSinceReference);
    double fraction = secondsSinceReference - whole;
    auto seconds = std::chrono::seconds(static_cast<long long>(whole) +
                                        static_cast<long long>(kReferenceUnixSeconds));
    auto ns = std::chrono::nanoseconds(static_cast<long long>(std::llround(fraction * 1e9)));
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(seconds + ns));
}

std::string base64Encode(ByteView bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
        // Only 24 bits of v are in use, so the top sextet needs no mask.
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (bytes.size() - i == 1) {
        // One byte fills two characters, the second padded with four zero bits: 0x41 gives "QQ==".
        unsigned v = unsigned(bytes[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        unsigned v = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    // Empty text passes this test, skips the loop and decodes to empty bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pads = 0;
        // Padding counts only at the end of the last group. An '=' anywhere else, as in "AB=C",
        // goes to sextet and is refused.
        if (last && text[i + 3] == '=')
            pads = text[i + 2] == '=' ? 2 : 1;
        int s[4];
        for (int k = 0; k < 4; ++k) {
            if (k >= 4 - pads) {
                s[k] = 0;
                continue;
            }
            s[k] = sextet(text[i + k]);
            if (s[k] < 0)
                return std::nullopt;
        }
        unsigned v = unsigned(s[0]) << 18 | unsigned(s[1]) << 12 | unsigned(s[2]) << 6 | s[3];
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pads == 2) {
            // The bits below the single decoded byte must be zero, so each byte sequence has just
            // one accepted spelling: "QQ==" gives 0x410000 and passes, "QR==" gives 0x411000 and
            // is refused.
            if ((v & 0xFFFF) != 0)
                return std::nullopt; // non-canonical trailing bits
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pads == 1) {
            if ((v & 0xFF) != 0)
                return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls last and January and February belong to
    // the year before. For 2001-01-01, y becomes 2000, era 5, doy and doe 306, giving 5 * 146097 +
    // 306 - 719468 = 11323 days.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Undoes daysFromCivil by the same March-based count: 11323 gives era 5, doe 306, mp 10, hence
// January 1, and the last line moves the year from 2000 to 2001.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// `out` is meaningful only when this returns true; a failure may leave it untouched or partly
// built.
bool digits(std::string_view text, std::size_t at, std::size_t count, unsigned& out) {
    if (at + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

bool isLeap(unsigned y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

std::optional<Date> parseInternetDateTime(std::string_view t) {
    unsigned year, month, day, hour, minute, second;
    // The length test comes first because the fixed positions after it are indexed directly; 20 is
    // 19 characters of date and time plus at least one of zone.
    if (t.size() < 20 || !digits(t, 0, 4, year) || t[4] != '-' || !digits(t, 5, 2, month) ||
        t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') ||
        !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
        !digits(t, 17, 2, second))
        return std::nullopt;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return std::nullopt;
    unsigned monthDays = kDays[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
    // A second of 60 is refused, so leap seconds do not parse.
    if (day > monthDays || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    long long offset = 0;
    // Fractional seconds would begin here, and fail as neither "Z" nor a signed six-character
    // offset.
    auto zone = t.substr(19);
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else {
        unsigned oh, om;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, oh) ||
            zone[3] != ':' || !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted below to reach UTC: 12:30 at "+02:00" becomes 10:30.
        offset = (static_cast<long long>(oh) * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    }
    long long unix =
        daysFromCivil(year, month, day) * 86400 + hour * 3600LL + minute * 60LL + second - offset;
    return Date::fromUnixSeconds(static_cast<double>(unix));
}

std::string formatInternetDateTime(Date date) {
    auto unix = static_cast<long long>(std::floor(date.unixSeconds()));
    // Rounds down so that `rest` stays within 0 to 86399 before 1970: -1 gives day -1 and rest
    // 86399, written as 1969-12-31T23:59:59Z.
    long long days = unix >= 0 ? unix / 86400 : (unix - 86399) / 86400;
    long long rest = unix - days * 86400;
    long long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", y, m, d,
                  rest / 3600, rest / 60 % 60, rest % 60);
    return buffer;
}

boost::json::value fromDate(Date date) {
    return boost::json::value(date.secondsSinceReference);
}

boost::json::value fromDate(std::chrono::system_clock::time_point point) {
    return fromDate(Date::fromTimePoint(point));
}

boost::json::value fromBytes(ByteView bytes) {
    return boost::json::value(base64Encode(bytes));
}

boost::json::value fromUuid(const Uuid& id) {
    return boost::json::value(id.string());
}

std::optional<Date> dateOfMilliseconds(std::int64_t milliseconds) {
    if (milliseconds < 1)
        return std::nullopt;
    return Date::fromUnixSeconds(static_cast<double>(milliseconds) / 1000.0);
}

} // namespace pelko::json
