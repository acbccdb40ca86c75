/*
 * Pins how relay failures are named, worded, compared and derived from four sources: an HTTP
 * reply, its Retry-After value, a websocket error message and a transport error. The first tests
 * check the value itself, with its text looked up in a strings table. The reply tests go through
 * small helpers that fix the clock and the uptime, so each deadline can be worked out by hand.
 * Most tests are tables of rows, and the label streamed after a check tells which row failed.
 */
#include "core/platform/strings_table.h"
#include "core/relay/core_relay_connection_failure.h"

#include <boost/system/system_error.hpp>
#include <cerrno>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace pelko {
namespace {

using Case = CoreRelayConnectionFailureCase;

// Gives each key a text made from the key itself, so a description that looks up the wrong key
// shows at once. The names are compared as exact strings, so renaming a case breaks this test.
TEST(CoreRelayConnectionFailure, NamesAndKeysInCaseOrder) {
    struct Row {
        Case failure;
        std::string name;
        std::string key;
    };
    const Row rows[] = {
        {Case::rateLimitedUntil, "rateLimitedUntil", "g.a1779bcd850a735d1383"},
        {Case::deviceOffline, "deviceOffline", "g.6afafbdb2b4d06bbabf4"},
        {Case::networkUnavailable, "networkUnavailable", "g.711b9a8515478254e6c3"},
        {Case::secureConnectionFailed, "secureConnectionFailed", "g.74846ebc62368c55db5d"},
        {Case::connectionTimedOut, "connectionTimedOut", "g.07c960db7221fc58c6e9"},
        {Case::hostDisconnected, "hostDisconnected", "g.25d793dce2f5d05aa59e"},
        {Case::hostTimedOut, "hostTimedOut", "g.1fa0aaa01b00e4dd0f69"},
        {Case::backendUnavailable, "backendUnavailable", "g.ba7c74a993d90bd6b8ad"},
        {Case::backendRestarting, "backendRestarting", "g.42b352105a63b197f639"},
        {Case::mailboxUnavailable, "mailboxUnavailable", "g.c51c8c037f81992cd1b4"},
        {Case::routingAccessRevoked, "routingAccessRevoked", "g.3df94b5c5d307f2f98fe"},
        {Case::routingAuthorizationRejected, "routingAuthorizationRejected",
         "g.19b1a97dca7ff347cb84"},
        {Case::pairingPaused, "pairingPaused", "g.14d396293f217c29c33b"},
        {Case::rateLimited, "rateLimited", "g.a1779bcd850a735d1383"},
        {Case::unsupportedProtocol, "unsupportedProtocol", "g.f02bcb51b4bc02941b7f"},
        {Case::invalidBackendResponse, "invalidBackendResponse", "g.df3f8f4817d629f1bf48"},
        {Case::receiveBufferFull, "receiveBufferFull", "g.79408f5ac73b0daa290a"},
        {Case::hostBusy, "hostBusy", "g.3d1333b59368a71c215f"},
        {Case::networkIntercepted, "networkIntercepted", "g.82d5971e349cb3d6a9e0"},
    };
    // rateLimitedUntil and rateLimited share one key, so the loop sets that entry twice with the
    // same text.
    auto table = std::make_shared<platform::MemoryStringsTable>();
    for (const auto& row : rows) {
        EXPECT_EQ(CoreRelayConnectionFailure::name(row.failure), row.name);
        table->set(row.key, "text of " + row.key);
    }
    // Has to run before the scoped table is put in place: it expects the built-in English wording,
    // while further down the same case must give "text of " and its key.
    EXPECT_EQ(CoreRelayConnectionFailure(Case::unsupportedProtocol).description(),
              "The backend does not support this connection version. Update Pelko while keeping "
              "its saved data.");
    platform::ScopedStringsTable scoped(table);
    for (const auto& row : rows) {
        // This case carries a deadline, so it is built by its factory. The 5 must not show up in
        // the description, which is compared with the bare table text.
        const auto failure = row.failure == Case::rateLimitedUntil
                                 ? CoreRelayConnectionFailure::rateLimitedUntil(5)
                                 : CoreRelayConnectionFailure(row.failure);
        EXPECT_EQ(failure.description(), "text of " + row.key) << row.name;
    }
}

// Two failures of the same case are equal only when their deadlines are too, so code that compares
// failures to spot a change also sees a moved deadline.
TEST(CoreRelayConnectionFailure, EqualityCarriesTheDeadline) {
    EXPECT_EQ(CoreRelayConnectionFailure::rateLimitedUntil(5),
              CoreRelayConnectionFailure::rateLimitedUntil(5));
    EXPECT_NE(CoreRelayConnectionFailure::rateLimitedUntil(5),
              CoreRelayConnectionFailure::rateLimitedUntil(6));
    EXPECT_EQ(CoreRelayConnectionFailure::rateLimitedUntil(5).monotonicMilliseconds(), 5u);
    EXPECT_NE(CoreRelayConnectionFailure(Case::rateLimited),
              CoreRelayConnectionFailure(Case::hostBusy));
}

} // namespace
} // namespace pelko

namespace pelko {
namespace {

using Case = CoreRelayConnectionFailureCase;
using Clock = std::chrono::system_clock;

// 2026-12-28 01:00:00 UTC, a Monday.
const Clock::time_point kNow = Clock::time_point(std::chrono::seconds(1'798'419'600));

// Copies the bytes as they are, with no check of the encoding, so rows with invalid UTF-8 reach
// the code under test unchanged.
Bytes bodyOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Reads a reply as if it came at kNow with an uptime of 5,000 ms. Deadlines count on the uptime
// scale, so a wait of 120 s gives 5,000 + 120,000 = 125,000.
CoreRelayConnectionFailure reply(int status, std::string_view body,
                                 std::optional<std::string> retryAfter = std::nullopt,
                                 std::uint64_t uptime = 5'000) {
    return CoreRelayConnectionFailure::fromResponse(status, bodyOf(body), retryAfter, kNow, uptime);
}

// Does no JSON escaping: a code with a quote or a backslash would give a broken body.
std::string errorBody(std::string_view code) {
    return "{\"error\":\"" + std::string(code) + "\"}";
}

// A code counts only at its own status. Anywhere else the status decides: here 401 and 403 give
// routingAuthorizationRejected, 500, 503 and 599 give backendUnavailable, and 200, 302, 404 and
// 410 give networkIntercepted.
TEST(CoreRelayConnectionFailureReply, EveryCodeAtItsStatusAndNowhereElse) {
    const struct {
        const char* code;
        int status;
        Case expected;
        Case elsewhere; // the same code at another status: the status alone decides
        int other;
    } rows[] = {
        {"host-offline", 503, Case::hostDisconnected, Case::routingAuthorizationRejected, 403},
        {"host-timeout", 504, Case::hostTimedOut, Case::backendUnavailable, 503},
        {"relay-restarting", 503, Case::backendRestarting, Case::networkIntercepted, 404},
        {"read-only", 503, Case::backendUnavailable, Case::networkIntercepted, 200},
        {"pairing-paused", 503, Case::pairingPaused, Case::routingAuthorizationRejected, 401},
        {"unknown-mailbox", 403, Case::mailboxUnavailable, Case::backendUnavailable, 500},
        {"unknown-route", 404, Case::mailboxUnavailable, Case::routingAuthorizationRejected, 403},
        {"revoked", 403, Case::routingAccessRevoked, Case::backendUnavailable, 503},
        {"bad-auth", 401, Case::routingAuthorizationRejected, Case::networkIntercepted, 302},
        {"rate-limited", 429, Case::rateLimited, Case::backendUnavailable, 599},
        {"unsupported-version", 400, Case::unsupportedProtocol, Case::networkIntercepted, 410},
    };
    std::size_t index = 0;
    for (const auto& row : rows) {
        // The rows must stay in the order of the code table, since the expected index counts up
        // with them, from 0 for host-offline to 10 for unsupported-version. A new code needs its
        // row at the matching place.
        EXPECT_EQ(CoreRelayConnectionFailure::codeIndex(row.code), index++) << row.code;
        EXPECT_EQ(reply(row.status, errorBody(row.code)).errorCase(), row.expected) << row.code;
        EXPECT_EQ(reply(row.other, errorBody(row.code)).errorCase(), row.elsewhere) << row.code;
        // A websocket message has no status to agree with, so the bare code alone must lead to the
        // same case.
        EXPECT_EQ(CoreRelayConnectionFailure::fromErrorMessage(bodyOf(row.code)).errorCase(),
                  row.expected)
            << row.code;
    }
    // 11, one past the last known index, stands for an unknown code. Codes are matched with their
    // case, so capitals are unknown as well.
    EXPECT_EQ(CoreRelayConnectionFailure::codeIndex("HOST-OFFLINE"), 11u);
    EXPECT_EQ(CoreRelayConnectionFailure::codeIndex(""), 11u);
}

// When no code can be taken from the body, the reply is still classified, by its status. A bare
// host-offline is refused here because an HTTP body has to be a JSON object, whereas a websocket
// message is exactly such a bare code.
TEST(CoreRelayConnectionFailureReply, BodiesTheStatusDecidesAlone) {
    // Comes to 4,998 bytes. Its code would give routingAccessRevoked at 403 if it were read, so
    // routingAuthorizationRejected in the table shows that the body was left alone.
    const std::string big = "{\"error\":\"revoked\",\"pad\":\"" + std::string(4'970, 'x') + "\"}";
    // Fatal on purpose: with a smaller body the row for the undecoded 403 would prove nothing.
    ASSERT_GT(big.size(), 4'096u);
    const struct {
        const char* why;
        int status;
        std::string body;
        Case expected;
    } rows[] = {
        {"empty 404", 404, "", Case::networkIntercepted},
        {"unknown code", 503, errorBody("host-asleep"), Case::backendUnavailable},
        {"code in capitals", 503, errorBody("HOST-OFFLINE"), Case::backendUnavailable},
        {"5,000-byte 403 left undecoded", 403, big, Case::routingAuthorizationRejected},
        {"the same body at 4,096 bytes is read", 403,
         "{\"error\":\"revoked\",\"pad\":\"" + std::string(4'096 - 29, 'x') + "\"}",
         Case::routingAccessRevoked},
        {"revoked at 503", 503, errorBody("revoked"), Case::backendUnavailable},
        {"not JSON", 503, "host-offline", Case::backendUnavailable},
        {"not a string", 503, "{\"error\":503}", Case::backendUnavailable},
        {"an array", 503, "[\"host-offline\"]", Case::backendUnavailable},
        {"repeated member", 503, "{\"error\":\"host-offline\",\"error\":\"read-only\"}",
         Case::backendUnavailable},
        {"other members ignored", 503, "{\"detail\":1,\"error\":\"host-offline\"}",
         Case::hostDisconnected},
        {"too deep", 503, std::string(40, '[') + std::string(40, ']'), Case::backendUnavailable},
        {"429 without Retry-After", 429, "", Case::rateLimited},
        {"401", 401, "", Case::routingAuthorizationRejected},
        {"599", 599, "", Case::backendUnavailable},
        {"600", 600, "", Case::networkIntercepted},
        {"302", 302, "", Case::networkIntercepted},
    };
    for (const auto& row : rows)
        EXPECT_EQ(reply(row.status, row.body).errorCase(), row.expected) << row.why;
}

// Covers both forms of Retry-After, a count of seconds and an HTTP date. A value that is present
// but unreadable gives invalidBackendResponse, unlike an absent one, which gives plain
// rateLimited.
TEST(CoreRelayConnectionFailureReply, RetryAfterWaitsAtMostAnHour) {
    const auto inSeconds = [](std::int64_t s) {
        // Formats kNow + s as an HTTP date with the C library, in the C locale's names.
        const std::time_t t = Clock::to_time_t(kNow) + s;
        std::tm parts{};
        // Breaks the time down in UTC, which the literal GMT in the format relies on; local time
        // would shift every date by the zone's offset.
        gmtime_r(&t, &parts);
        // An HTTP date takes 29 characters and a terminator, so the text fits well; strftime would
        // leave the array unspecified if it did not.
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        return std::string(text);
    };
    using Failure = CoreRelayConnectionFailure;
    // Each deadline is the uptime of 5,000 plus the wait, and the wait is held between zero and an
    // hour: 3601 s gives 5,000 + 3,600,000 = 3,605,000, and a past date gives 5,000. Digits beyond
    // 64 bits count as a very long wait, not as an error. The 128-character limit applies before
    // blanks are trimmed, as the two padded rows show.
    const struct {
        const char* why;
        std::string value;
        std::optional<std::uint64_t> deadline; // none: invalidBackendResponse
    } rows[] = {
        {"seconds", "120", 125'000},
        {"between blanks", " 120 ", 125'000},
        {"tabs and no-break spaces", "\t120\u00a0", 125'000},
        {"zero", "0", 5'000},
        {"an hour", "3600", 3'605'000},
        {"past the hour", "3601", 3'605'000},
        {"huge seconds", "1000000000000000", 3'605'000},
        {"beyond 64 bits", std::string(40, '9'), 3'605'000},
        {"plus sign", "+120", std::nullopt},
        {"fraction", "1.5", std::nullopt},
        {"blank", "   ", std::nullopt},
        {"empty", "", std::nullopt},
        {"128 characters", std::string(125, ' ') + "120", 125'000},
        {"129 characters", std::string(126, ' ') + "120", std::nullopt},
        {"a date 45 s ahead", inSeconds(45), 50'000},
        {"two hours ahead", inSeconds(7'200), 3'605'000},
        {"in the past", inSeconds(-30), 5'000},
        {"now", inSeconds(0), 5'000},
        {"the sample date", "Mon, 28 Dec 2026 01:00:10 GMT", 15'000},
        {"wrong weekday", "Tue, 28 Dec 2026 01:00:10 GMT", std::nullopt},
        {"lower-case month", "Mon, 28 dec 2026 01:00:10 GMT", std::nullopt},
        {"one-digit day", "Mon, 8 Dec 2026 01:00:10 GMT", std::nullopt},
        {"another zone", "Mon, 28 Dec 2026 01:00:10 UTC", std::nullopt},
        {"text after it", "Mon, 28 Dec 2026 01:00:10 GMTx", std::nullopt},
        {"31 February", "Sat, 31 Feb 2026 01:00:10 GMT", std::nullopt},
        {"hour 24", "Mon, 28 Dec 2026 24:00:10 GMT", std::nullopt},
        {"second 60", "Mon, 28 Dec 2026 01:00:60 GMT", std::nullopt},
        {"invalid UTF-8", "12\xff", std::nullopt},
    };
    for (const auto& row : rows) {
        // The body names a code that belongs to 403, so at 429 it must not influence the result;
        // only the Retry-After value may.
        const auto got = reply(429, errorBody("revoked"), row.value);
        const auto expected = row.deadline ? Failure::rateLimitedUntil(*row.deadline)
                                           : Failure(Case::invalidBackendResponse);
        EXPECT_EQ(got, expected) << row.why << " [" << row.value << "]";
    }
    // Called directly, the method gives the wait alone, without the uptime: 45,000 here against
    // the deadline of 50,000 in the table.
    EXPECT_EQ(Failure::retryAfterMilliseconds(inSeconds(45), kNow), 45'000u);
    EXPECT_EQ(Failure::retryAfterMilliseconds(inSeconds(7'200), kNow), 3'600'000u);
    EXPECT_EQ(Failure::retryAfterMilliseconds("1000000000000000", kNow), 3'600'000u);
    // A fraction of a second ahead still waits for it, rounded up to the millisecond.
    EXPECT_EQ(Failure::retryAfterMilliseconds(inSeconds(45), kNow - std::chrono::microseconds(1)),
              45'001u);
    // An uptime so late that the deadline overflows cannot be kept.
    EXPECT_EQ(reply(429, "", "1", UINT64_MAX - 999), Failure(Case::invalidBackendResponse));
    // The wait of 1,000 ms lands exactly on UINT64_MAX, the last deadline that fits. One
    // millisecond more of uptime, as in the check before, would wrap to 0.
    EXPECT_EQ(reply(429, "", "1", UINT64_MAX - 1'000), Failure::rateLimitedUntil(UINT64_MAX));
}

// The whole message has to be a known code, byte for byte. Everything else gives
// invalidBackendResponse, since there is no status to fall back on.
TEST(CoreRelayConnectionFailureReply, WebsocketMessagesAreWholeCodes) {
    using Failure = CoreRelayConnectionFailure;
    // 12 bytes of code and 116 blanks make 128 bytes. Blanks are not trimmed here, unlike in
    // Retry-After, so the padded code stays unknown.
    const std::string longest = "host-timeout" + std::string(116, ' ');
    const struct {
        const char* why;
        std::string body;
        Case expected;
    } rows[] = {
        {"host-timeout", "host-timeout", Case::hostTimedOut},
        {"capitals", "HOST-TIMEOUT", Case::invalidBackendResponse},
        {"with a blank", "host-timeout ", Case::invalidBackendResponse},
        {"128 bytes, unknown", longest, Case::invalidBackendResponse},
        {"129 bytes", std::string(129, 'a'), Case::invalidBackendResponse},
        {"empty", "", Case::invalidBackendResponse},
        {"JSON body", errorBody("host-timeout"), Case::invalidBackendResponse},
        {"invalid UTF-8", "host-\xc3", Case::invalidBackendResponse},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Failure::fromErrorMessage(bodyOf(row.body)).errorCase(), row.expected) << row.why;
}

// mapTransportError takes an error code or an exception pointer and gives back an exception
// pointer, so the checks have to rethrow the result to look inside it.
TEST(CoreRelayConnectionFailureReply, TransportErrorsMapByTheirKind) {
    using Failure = CoreRelayConnectionFailure;
    // Needs a non-null pointer, as std::rethrow_exception does. Foreign exceptions become an empty
    // optional, so a wrong mapping fails its row instead of ending the test with an exception.
    const auto caseOf = [](std::exception_ptr error) -> std::optional<Case> {
        try {
            std::rethrow_exception(error);
        } catch (const Failure& failure) {
            return failure.errorCase();
        } catch (...) {
            // Any other error is not a relay failure.
            return std::nullopt;
        }
    };
    // Builds codes from errno values in the system category. The generic time-out row uses the
    // other category, so the mapping must recognise a time-out in both.
    const auto system = [](int value) {
        return boost::system::error_code(value, boost::system::system_category());
    };
    const struct {
        const char* why;
        boost::system::error_code error;
        Case expected;
    } rows[] = {
        {"network down", system(ENETDOWN), Case::deviceOffline},
        {"network unreachable", system(ENETUNREACH), Case::deviceOffline},
        {"no route to host", system(EHOSTUNREACH), Case::deviceOffline},
        {"refused", system(ECONNREFUSED), Case::networkUnavailable},
        {"reset", system(ECONNRESET), Case::networkUnavailable},
        {"timed out", system(ETIMEDOUT), Case::connectionTimedOut},
        {"generic time-out", boost::system::errc::make_error_code(boost::system::errc::timed_out),
         Case::connectionTimedOut},
    };
    for (const auto& row : rows)
        EXPECT_EQ(caseOf(Failure::mapTransportError(row.error)), row.expected) << row.why;
    // Cancellation is not a relay failure and caseOf would only report an empty optional for it,
    // so the exception's type is checked directly.
    EXPECT_THROW(std::rethrow_exception(Failure::mapTransportError(system(ECANCELED))), Cancelled);

    const auto cancelled = std::make_exception_ptr(Cancelled());
    // Exception pointers compare equal when they refer to the same exception object, so this asks
    // for the error to be passed through untouched, not wrapped or rebuilt. The same holds for the
    // unrelated runtime error below.
    EXPECT_EQ(Failure::mapTransportError(cancelled), cancelled);
    const auto other = std::make_exception_ptr(std::runtime_error("disk"));
    EXPECT_EQ(Failure::mapTransportError(other), other);
    // A system_error that was thrown is judged by the code it carries, with the same result as the
    // bare ENETDOWN in the table.
    EXPECT_EQ(caseOf(Failure::mapTransportError(
                  std::make_exception_ptr(boost::system::system_error(system(ENETDOWN))))),
              Case::deviceOffline);
}

} // namespace
} // namespace pelko
