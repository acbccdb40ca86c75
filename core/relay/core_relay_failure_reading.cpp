// How a relay failure is read from what the relay or the transport answered.
#include "core/base/utf8.h"
#include "core/relay/core_relay_connection_failure.h"
#include "core/text/unicode_text.h"

#include <array>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstddef>
#include <pelko/json_input.h>
#include <vector>

namespace pelko {
namespace {

using Case = CoreRelayConnectionFailureCase;

struct Code {
    std::string_view text;
    int status;
    Case failure;
};

constexpr std::array<Code, CoreRelayConnectionFailure::kCodeCount> kCodes{{
    {"host-offline", 503, Case::hostDisconnected},
    {"host-timeout", 504, Case::hostTimedOut},
    {"relay-restarting", 503, Case::backendRestarting},
    {"read-only", 503, Case::backendUnavailable},
    {"pairing-paused", 503, Case::pairingPaused},
    {"unknown-mailbox", 403, Case::mailboxUnavailable},
    {"unknown-route", 404, Case::mailboxUnavailable},
    {"revoked", 403, Case::routingAccessRevoked},
    {"bad-auth", 401, Case::routingAuthorizationRejected},
    {"rate-limited", 429, Case::rateLimited},
    {"unsupported-version", 400, Case::unsupportedProtocol},
}};

constexpr std::size_t kMaxErrorBody = 4'096;
constexpr std::size_t kMaxShortText = 128;

// The `error` text of a body such as {"error":"host-offline"}: an object with exactly one member
// of that name holding a string; other members are ignored.
std::optional<std::string> errorCodeOf(ByteView body) {
    if (body.empty() || body.size() > kMaxErrorBody)
        return std::nullopt;
    if (pelko_json_depth_ok(body.data(), body.size()) != 0)
        return std::nullopt;
    std::vector<std::max_align_t> scratch(
        pelko_json_scratch_bound(body.size()) / sizeof(std::max_align_t) + 1);
    const pelko_json_value* root = nullptr;
    if (pelko_json_parse(scratch.data(), scratch.size() * sizeof(std::max_align_t), body.data(),
                         static_cast<std::ptrdiff_t>(body.size()), &root) != 0)
        return std::nullopt;
    constexpr std::string_view kName = "error";
    const pelko_json_value* found = nullptr;
    for (auto* child = pelko_json_first(root); child; child = pelko_json_next(child)) {
        std::ptrdiff_t length = 0;
        const auto* name = pelko_json_name(child, &length);
        if (std::string_view(reinterpret_cast<const char*>(name),
                             static_cast<std::size_t>(length)) != kName)
            continue;
        if (found)
            return std::nullopt; // a repeated member makes the body ambiguous
        found = child;
    }
    if (!found || pelko_json_kind(found) != PELKO_JSON_STRING)
        return std::nullopt;
    std::ptrdiff_t length = 0;
    const auto* text = pelko_json_text(found, &length);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

bool allDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" exactly, in the C locale: the names in their own case, two
// digits for the day and each part of the time, four for the year, and a weekday that fits the
// date. Seconds since the epoch.
std::optional<std::int64_t> parseHTTPDate(std::string_view text) {
    static constexpr std::array<std::string_view, 7> kDays{"Thu", "Fri", "Sat", "Sun",
                                                           "Mon", "Tue", "Wed"};
    static constexpr std::array<std::string_view, 12> kMonths{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t width) -> std::optional<unsigned> {
        const auto part = text.substr(at, width);
        if (!allDigits(part))
            return std::nullopt;
        unsigned value = 0;
        for (char c : part)
            value = value * 10 + static_cast<unsigned>(c - '0');
        return value;
    };
    const auto day = number(5, 2), year = number(12, 4), hour = number(17, 2),
               minute = number(20, 2), second = number(23, 2);
    if (!day || !year || !hour || !minute || !second)
        return std::nullopt;
    unsigned month = 0;
    while (month < 12 && kMonths[month] != text.substr(8, 3))
        ++month;
    if (month == 12)
        return std::nullopt;
    ++month;
    static constexpr std::array<unsigned, 12> kLengths{31, 28, 31, 30, 31, 30,
                                                       31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    const unsigned length = kLengths[month - 1] + (month == 2 && leap ? 1 : 0);
    if (*day < 1 || *day > length || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    const std::int64_t days = daysFromCivil(*year, month, *day);
    const auto weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
    if (kDays[weekday] != text.substr(0, 3))
        return std::nullopt;
    return days * 86'400 + *hour * 3'600 + *minute * 60 + *second;
}

// One row per transport error the relay road tells apart, by category name, since the
// categories of Asio, Beast and OpenSSL are defined in the libraries that compile them.
struct TransportRow {
    std::string_view category;
    int value; // -1: every value of the category
    Case failure;
};

constexpr std::array<TransportRow, 11> kTransportRows{{
    {"system", ENETDOWN, Case::deviceOffline},
    {"system", ENETUNREACH, Case::deviceOffline},
    {"system", EHOSTUNREACH, Case::deviceOffline},
    {"system", ETIMEDOUT, Case::connectionTimedOut},
    {"generic", ENETDOWN, Case::deviceOffline},
    {"generic", ENETUNREACH, Case::deviceOffline},
    {"generic", EHOSTUNREACH, Case::deviceOffline},
    {"generic", ETIMEDOUT, Case::connectionTimedOut},
    {"boost.beast", 1, Case::connectionTimedOut}, // beast::error::timeout
    {"asio.ssl", -1, Case::secureConnectionFailed},
    {"asio.ssl.stream", -1, Case::secureConnectionFailed},
}};

} // namespace

std::size_t CoreRelayConnectionFailure::codeIndex(std::string_view code) {
    std::size_t index = 0;
    while (index < kCodes.size() && kCodes[index].text != code)
        ++index;
    return index;
}

CoreRelayConnectionFailure CoreRelayConnectionFailure::fromResponse(
    int status, ByteView body, const std::optional<std::string>& retryAfter,
    std::chrono::system_clock::time_point now, std::uint64_t uptimeMilliseconds) {
    if (status == 429 && retryAfter) {
        const auto delay = retryAfterMilliseconds(*retryAfter, now);
        if (!delay || *delay > UINT64_MAX - uptimeMilliseconds)
            return CoreRelayConnectionFailure(Case::invalidBackendResponse);
        return rateLimitedUntil(uptimeMilliseconds + *delay);
    }
    if (const auto code = errorCodeOf(body)) {
        const std::size_t index = codeIndex(*code);
        if (index < kCodes.size() && kCodes[index].status == status)
            return CoreRelayConnectionFailure(kCodes[index].failure);
    }
    if (status == 401 || status == 403)
        return CoreRelayConnectionFailure(Case::routingAuthorizationRejected);
    if (status == 429)
        return CoreRelayConnectionFailure(Case::rateLimited);
    if (status >= 500 && status <= 599)
        return CoreRelayConnectionFailure(Case::backendUnavailable);
    return CoreRelayConnectionFailure(Case::networkIntercepted);
}

CoreRelayConnectionFailure CoreRelayConnectionFailure::fromErrorMessage(ByteView body) {
    if (body.size() <= kMaxShortText && isValidUTF8(body)) {
        const std::size_t index = codeIndex(toString(body));
        if (index < kCodes.size())
            return CoreRelayConnectionFailure(kCodes[index].failure);
    }
    return CoreRelayConnectionFailure(Case::invalidBackendResponse);
}

std::optional<std::uint64_t>
CoreRelayConnectionFailure::retryAfterMilliseconds(std::string_view value,
                                                   std::chrono::system_clock::time_point now) {
    if (value.size() > kMaxShortText || !isValidUTF8(value))
        return std::nullopt;
    const std::string_view trimmed = text::trimmingSpaces(value);
    if (allDigits(trimmed)) {
        // Any count of seconds past the hour asks for the hour: the wait is capped as a date's.
        constexpr std::uint64_t kMaxSeconds = kMaxRetryAfterMilliseconds / 1'000;
        std::uint64_t seconds = 0;
        for (char c : trimmed) {
            seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
            if (seconds >= kMaxSeconds)
                return kMaxRetryAfterMilliseconds;
        }
        return seconds * 1'000;
    }
    const auto date = parseHTTPDate(trimmed);
    if (!date)
        return std::nullopt;
    using namespace std::chrono;
    const auto difference = seconds(*date) - duration_cast<nanoseconds>(now.time_since_epoch());
    if (difference < nanoseconds::zero())
        return 0;
    if (difference >= milliseconds(kMaxRetryAfterMilliseconds))
        return kMaxRetryAfterMilliseconds;
    return static_cast<std::uint64_t>(ceil<milliseconds>(difference).count());
}

std::exception_ptr
CoreRelayConnectionFailure::mapTransportError(const boost::system::error_code& error) {
    const std::string_view category = error.category().name();
    const int value = error.value();
    const bool aborted = (category == "system" || category == "generic") && value == ECANCELED;
    if (aborted)
        return std::make_exception_ptr(Cancelled());
    for (const auto& row : kTransportRows) {
        if (row.category == category && (row.value == -1 || row.value == value))
            return std::make_exception_ptr(CoreRelayConnectionFailure(row.failure));
    }
    return std::make_exception_ptr(CoreRelayConnectionFailure(Case::networkUnavailable));
}

std::exception_ptr CoreRelayConnectionFailure::mapTransportError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        return mapTransportError(e.code());
    } catch (...) {
        return error;
    }
}

} // namespace pelko
