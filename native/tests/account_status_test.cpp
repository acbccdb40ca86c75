// One account's "snapshot" object, read strictly, and the failure-code words.
#include "native/tests/json_test_support.h"

#include <gtest/gtest.h>
#include <pelko/accounts.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::ParsedJson;

// Checks how one account snapshot is read from JSON: what is accepted, which error a refusal gives
// and which numbers land in the status record. Small builders join JSON fragments as they stand,
// readStatus parses the result and runs the reader, and the tests compare the returned error and
// fields. Calls to readStatus share one static arena, so a status should be examined before the
// next call is made. The last test calls the reader directly, to hand it a small arena and null
// pointers.
struct Read {
    std::uint32_t error;
    pelko_account_status status;
};

// The parsed document is destroyed on return, so callers look at numbers in the result and not at
// text that might still point into it. The error is handed back unchecked, because most rows of
// the refusal table expect one.
Read readStatus(const std::string& json) {
    ParsedJson parsed(json);
    // Text that is not JSON at all is a mistake in the test, not a refusal by the reader. It is
    // EXPECT and not ASSERT, since ASSERT returns without a value and would not compile in a
    // function that returns Read.
    EXPECT_EQ(parsed.error, 0u) << json;
    // Static, so what the reader places here outlives the call and the returned status can still
    // refer to it. The next call gets the same 65,536 bytes.
    static std::vector<std::uint8_t> arena(1 << 16);
    pelko_account_status s{};
    const std::uint32_t error =
        pelko_account_status_read(parsed.root, arena.data(), arena.size(), &s);
    return {error, s};
}

// Has neither braces nor windows, so that the case without windows can be built from it too. The
// times 10 and 20 matter to the window cases: a window's fresh_until of 9 is refused for lying
// below 10.
const std::string kBase = R"("authentication":"signed_in","observed_at":10,"fresh_until":20)";

// extra follows the windows value directly, so it must be empty or begin with a comma. windows is
// raw JSON and need not be an array: snapshot("", "{}") ends in "windows":{} and tests just that.
std::string snapshot(const std::string& extra, const std::string& windows = "[]") {
    return "{" + kBase + R"(,"windows":)" + windows + extra + "}";
}

// Leaves the health object open after an empty correlation, then adds fields, which need their own
// leading comma, and the closing brace. Rows that need another correlation or checked_at spell out
// the whole object, since adding the member here would give it twice.
std::string health(const std::string& fields) {
    return snapshot(
        R"(,"health":{"checked_at":5,"code":"timeout","operation":"login","correlation":"")" +
        fields + "}");
}

// The window carries no times of its own unless extra adds them, which is how the inherited times
// get tested. extra needs a leading comma.
std::string window(const std::string& key, const std::string& extra = "") {
    return R"({"key":")" + key + R"(","label":"Day","capacity":"available")" + extra + "}";
}

// Numbers the keys, because two windows of one key are refused and would hide the limit on the
// count. windows(2) gives keys k0 and k1, and windows(0) gives an empty array.
std::string windows(std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i)
        out += (i == 0 ? "" : ",") + window("k" + std::to_string(i));
    return out + "]";
}

// Limits are tested from both sides: 16 and 17 windows, keys of 256 and 257 bytes, reset credits
// of 2^32 - 1 and 2^32. Some results are less obvious. Windows that are not an array count as over
// the limit, and a missing label is reported ahead of the unknown capacity word in the same
// window. Bad values inside health have an error of their own.
TEST(AccountStatus, Refusals) {
    // The correlation rows derive from this: substr(1) leaves 31 digits, one more "a" makes 33,
    // and "A" before substr(1) keeps 32, so that the case of one letter is all that is wrong
    // there.
    const std::string hex32(32, 'a');
    struct Case {
        const char* name;
        std::string json;
        // Zero means the snapshot must be accepted.
        std::uint32_t error;
    } cases[] = {
        {"plain", snapshot(""), 0},
        {"authentication in another case",
         R"({"authentication":"Signed_in","observed_at":1,"fresh_until":2,"windows":[]})",
         PELKO_ACCOUNT_UNKNOWN_WORD},
        {"authentication missing", R"({"observed_at":1,"fresh_until":2,"windows":[]})",
         PELKO_JSON_MISSING},
        {"authentication a number",
         R"({"authentication":1,"observed_at":1,"fresh_until":2,"windows":[]})",
         PELKO_JSON_WRONG_TYPE},
        {"observed after fresh",
         R"({"authentication":"signed_in","observed_at":5,"fresh_until":4,"windows":[]})",
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"observed equal fresh",
         R"({"authentication":"signed_in","observed_at":5,"fresh_until":5,"windows":[]})", 0},
        {"negative time",
         R"({"authentication":"signed_in","observed_at":-1,"fresh_until":5,"windows":[]})",
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"fresh_until missing", R"({"authentication":"signed_in","observed_at":1,"windows":[]})",
         PELKO_JSON_MISSING},
        {"windows absent", "{" + kBase + "}", PELKO_JSON_MISSING},
        {"windows not an array", snapshot("", "{}"), PELKO_ACCOUNT_OVER_LIMIT},
        {"16 windows", snapshot("", windows(16)), 0},
        {"17 windows", snapshot("", windows(17)), PELKO_ACCOUNT_OVER_LIMIT},
        {"two windows of one key", snapshot("", "[" + window("k") + "," + window("k") + "]"),
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"window not an object", snapshot("", "[1]"), PELKO_JSON_NOT_OBJECT},
        {"window capacity unknown word",
         snapshot("", R"([{"key":"k","label":"L","capacity":"full"}])"),
         PELKO_ACCOUNT_UNKNOWN_WORD},
        {"window label missing", snapshot("", R"([{"key":"k","capacity":"full"}])"),
         PELKO_JSON_MISSING},
        {"window key a number", snapshot("", R"([{"key":1,"label":"L","capacity":"unknown"}])"),
         PELKO_JSON_WRONG_TYPE},
        {"window key of 257 bytes", snapshot("", "[" + window(std::string(257, 'k')) + "]"),
         PELKO_ACCOUNT_INVALID_TEXT},
        {"window key of 256 bytes", snapshot("", "[" + window(std::string(256, 'k')) + "]"), 0},
        {"100,000,000 basis points",
         snapshot("", "[" + window("k", R"(,"used_basis_points":100000000)") + "]"), 0},
        {"100,000,001 basis points",
         snapshot("", "[" + window("k", R"(,"used_basis_points":100000001)") + "]"),
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"12.5 basis points", snapshot("", "[" + window("k", R"(,"used_basis_points":12.5)") + "]"),
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"window fresh below the snapshot's observed",
         snapshot("", "[" + window("k", R"(,"fresh_until":9)") + "]"),
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"window retry_at negative", snapshot("", "[" + window("k", R"(,"retry_at":-1)") + "]"),
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"routes_tasks text", snapshot("", "[" + window("k", R"(,"routes_tasks":"yes")") + "]"),
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"reset credits 2^32 - 1", snapshot(R"(,"reset_credits":4294967295)"), 0},
        {"reset credits 2^32", snapshot(R"(,"reset_credits":4294967296)"),
         PELKO_ACCOUNT_OVER_LIMIT},
        {"reset credits past 64 bits", snapshot(R"(,"reset_credits":99999999999999999999)"),
         PELKO_ACCOUNT_OVER_LIMIT},
        {"reset credits negative", snapshot(R"(,"reset_credits":-1)"),
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"paid usage as text", snapshot(R"(,"paid_usage_active":"no")"),
         PELKO_ACCOUNT_INVALID_NUMBER},
        {"runtime limit without retry_at", snapshot(R"(,"runtime_limit":{"resets_at":1})"),
         PELKO_JSON_MISSING},
        {"runtime limit not an object", snapshot(R"(,"runtime_limit":1)"), PELKO_JSON_NOT_OBJECT},
        {"runtime limit", snapshot(R"(,"runtime_limit":{"retry_at":4,"resets_at":null})"), 0},
        {"identity without workspace", snapshot(R"(,"identity":{"subject":"s"})"),
         PELKO_JSON_MISSING},
        {"identity subject of 129 bytes",
         snapshot(R"(,"identity":{"subject":")" + std::string(129, 's') + R"(","workspace":"w"})"),
         PELKO_ACCOUNT_INVALID_TEXT},
        {"identity empty plan",
         snapshot(R"(,"identity":{"subject":"s","workspace":"w","plan":""})"),
         PELKO_ACCOUNT_INVALID_TEXT},
        {"identity email a number",
         snapshot(R"(,"identity":{"subject":"s","workspace":"w","email":1})"),
         PELKO_JSON_WRONG_TYPE},
        {"identity workspace label with a tab",
         snapshot(R"(,"identity":{"subject":"s","workspace":"w","workspace_label":"a\tb"})"),
         PELKO_ACCOUNT_INVALID_TEXT},
        {"health not an object", snapshot(R"(,"health":[])"), PELKO_JSON_NOT_OBJECT},
        {"health checked_at text",
         snapshot(
             R"(,"health":{"checked_at":"5","code":"timeout","operation":"login","correlation":""})"),
         PELKO_ACCOUNT_INVALID_HEALTH},
        {"health checked_at negative",
         snapshot(
             R"(,"health":{"checked_at":-5,"code":"timeout","operation":"login","correlation":""})"),
         PELKO_ACCOUNT_INVALID_HEALTH},
        {"health without correlation",
         snapshot(R"(,"health":{"checked_at":5,"code":"timeout","operation":"login"})"),
         PELKO_JSON_MISSING},
        {"health code a number",
         snapshot(R"(,"health":{"checked_at":5,"code":1,"operation":"login","correlation":""})"),
         PELKO_JSON_WRONG_TYPE},
        {"empty correlation", health(""), 0},
        {"correlation of 32 digits",
         snapshot(
             R"(,"health":{"checked_at":5,"code":"timeout","operation":"login","correlation":")" +
             hex32 + "\"}"),
         0},
        {"correlation of 31 digits",
         snapshot(
             R"(,"health":{"checked_at":5,"code":"timeout","operation":"login","correlation":")" +
             hex32.substr(1) + "\"}"),
         PELKO_ACCOUNT_INVALID_HEALTH},
        {"correlation of 33 digits",
         snapshot(
             R"(,"health":{"checked_at":5,"code":"timeout","operation":"login","correlation":")" +
             hex32 + "a\"}"),
         PELKO_ACCOUNT_INVALID_HEALTH},
        {"correlation in upper case",
         snapshot(
             R"(,"health":{"checked_at":5,"code":"timeout","operation":"login","correlation":"A)" +
             hex32.substr(1) + "\"}"),
         PELKO_ACCOUNT_INVALID_HEALTH},
        {"reason of 64 bytes", health(R"(,"reason":")" + std::string(63, 'a') + "_\""), 0},
        {"reason of 65 bytes", health(R"(,"reason":")" + std::string(65, 'a') + "\""),
         PELKO_ACCOUNT_INVALID_HEALTH},
        {"reason with an upper-case letter", health(R"(,"reason":"Bad")"),
         PELKO_ACCOUNT_INVALID_HEALTH},
        {"reason with a digit", health(R"(,"reason":"bad1")"), PELKO_ACCOUNT_INVALID_HEALTH},
        {"reason with a space", health(R"(,"reason":"bad one")"), PELKO_ACCOUNT_INVALID_HEALTH},
        {"provider message of 192 bytes",
         health(R"(,"provider_message":")" + std::string(192, 'm') + "\""), 0},
        {"provider message of 193 bytes",
         health(R"(,"provider_message":")" + std::string(193, 'm') + "\""),
         PELKO_ACCOUNT_INVALID_HEALTH},
        {"empty provider message", health(R"(,"provider_message":"")"), 0},
        {"provider message with a line feed", health(R"(,"provider_message":"a\nb")"),
         PELKO_ACCOUNT_INVALID_HEALTH},
    };
    // EXPECT lets the remaining rows run after a failure, and the name tells which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(readStatus(c.json).error, c.error) << c.name;
}

// Words become numbers here, and a has_ field tells an absent value from a zero one.
TEST(AccountStatus, Values) {
    auto first = readStatus(health(R"(,"provider":"claude")"));
    ASSERT_EQ(first.error, 0u);
    // 7 is the position of "timeout" in the list of FailureCodeWords below.
    EXPECT_EQ(first.status.health_code, 7u);
    EXPECT_EQ(first.status.operation, 1u);
    EXPECT_EQ(first.status.provider, 2u);
    // Unknown words in health are not refused, unlike those for authentication and capacity. They
    // fall back to a number instead.
    auto unknown = readStatus(snapshot(
        R"(,"health":{"checked_at":5,"code":"brand_new","operation":"repair","provider":"other","correlation":""})"));
    ASSERT_EQ(unknown.error, 0u);
    // An unknown code reads as 8, the number of "provider_unavailable", while an unknown operation
    // or provider reads as 0.
    EXPECT_EQ(unknown.status.health_code, 8u);
    EXPECT_EQ(unknown.status.operation, 0u);
    EXPECT_EQ(unknown.status.provider, 0u);

    // The first window leaves out its times and the second sets both, so one read shows the
    // inherited and the explicit values.
    auto plain =
        readStatus(snapshot(R"(,"reset_credits":null,"paid_usage_active":false)",
                            "[" + window("k", R"(,"used_basis_points":250,"resets_at":99)") + "," +
                                window("j", R"(,"observed_at":12,"fresh_until":30)") + "]"));
    ASSERT_EQ(plain.error, 0u);
    EXPECT_EQ(plain.status.authentication, 1u);
    // A null counts as absent.
    EXPECT_EQ(plain.status.has_reset_credits, 0u);
    // A false is still a value that was given, so the flag is 1 while the value below is 0.
    EXPECT_EQ(plain.status.has_paid_usage_active, 1u);
    EXPECT_EQ(plain.status.paid_usage_active, 0u);
    // Stops the test here if the count is wrong, before the windows are indexed.
    ASSERT_EQ(plain.status.window_count, 2u);
    const auto& w0 = plain.status.windows[0];
    EXPECT_EQ(w0.used_basis_points, 250u);
    EXPECT_EQ(w0.has_used_basis_points, 1u);
    EXPECT_EQ(w0.has_window_seconds, 0u);
    // A reset time may lie past the window's fresh_until, here 99 against 20.
    EXPECT_EQ(w0.resets_at, 99);
    EXPECT_EQ(w0.capacity, 1u);
    EXPECT_EQ(w0.observed_at, 10); // the snapshot's
    EXPECT_EQ(w0.fresh_until, 20);
    EXPECT_EQ(plain.status.windows[1].observed_at, 12);
    // A window may stay fresh for longer than its snapshot, here until 30 against 20.
    EXPECT_EQ(plain.status.windows[1].fresh_until, 30);
}

// The position in this list is the number of the code, so the order is part of what is tested. A
// word that moves changes the meaning of its number.
TEST(AccountStatus, FailureCodeWords) {
    const char* words[] = {"none",
                           "provider_missing",
                           "version_unsupported",
                           "version_unavailable",
                           "credential_busy",
                           "secure_storage_required",
                           "storage_unavailable",
                           "timeout",
                           "provider_unavailable",
                           "protocol_changed",
                           "identity_changed",
                           "reconnect_required",
                           "login_failed",
                           "logout_failed",
                           "cancelled",
                           "verification_pending",
                           "permission_denied",
                           "rate_limited",
                           "provider_capacity",
                           "credential_uncertain"};
    // The bound is the length of the list and must grow with it, as must the first number without
    // a name, checked after the loop.
    for (std::uint32_t i = 0; i < 20; ++i) {
        EXPECT_STREQ(pelko_account_failure_code_name(i), words[i]);
        // Read back: each word reads as its number.
        const auto read =
            readStatus(snapshot(R"(,"health":{"checked_at":5,"code":")" + std::string(words[i]) +
                                R"(","operation":"check","correlation":""})"));
        // Even "none" is accepted as the code of a health object, and reads as 0.
        ASSERT_EQ(read.error, 0u);
        EXPECT_EQ(read.status.health_code, i);
    }
    // One past the last code gives a null pointer, so a caller must check before making a string
    // of the name.
    EXPECT_EQ(pelko_account_failure_code_name(20), nullptr);
}

TEST(AccountStatus, ArenaAndArguments) {
    ParsedJson parsed(snapshot("", windows(4)));
    // Too small for the four windows parsed above, so the reader has to run out of room.
    std::uint8_t small[64];
    pelko_account_status s{};
    EXPECT_EQ(pelko_account_status_read(parsed.root, small, sizeof small, &s),
              PELKO_JSON_SCRATCH_FULL);
    // The arena is still too small, yet the missing output is what gets reported: the arguments
    // are checked before the arena is used up.
    EXPECT_EQ(pelko_account_status_read(parsed.root, small, sizeof small, nullptr),
              PELKO_JSON_BAD_ARGUMENT);
    // A null root is reported like a value of the wrong kind, not as a bad argument.
    EXPECT_EQ(pelko_account_status_read(nullptr, small, sizeof small, &s), PELKO_JSON_NOT_OBJECT);
}

} // namespace
