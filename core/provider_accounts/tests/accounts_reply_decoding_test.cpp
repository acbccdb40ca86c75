// A host's accounts reply through the native reader into the application's snapshot.
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"
#include "core/json/json_error.h"
#include "core/json/json_writer.h"
#include "core/provider_accounts/provider_account_bindings.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using Bindings = CoreProviderAccountBindings;

const Uuid kRequest = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
// The hex form of the sixteen bytes that hostID() builds, 00 to 0f. The two must change together,
// or the replies are refused as coming from another host.
const std::string kHostText = "000102030405060708090a0b0c0d0e0f";
// A fixed decode time makes the expiry of a prompt exact: 90 seconds left gives 700000090.
const json::Date kNow{700000000.0};

Bytes hostID() {
    Bytes out;
    for (std::uint8_t i = 0; i < 16; ++i)
        out.push_back(i);
    return out;
}

// The sixteen octets of the request id, so the id written in the reply and the correlation given
// to the decoder agree.
Bytes correlation() {
    return Bytes(kRequest.octets().begin(), kRequest.octets().end());
}

// The accounts differ in which flags they spell out: cx gives none, cl only the exclusive one, gq
// both. The tests rely on the order cx, cl, gq.
const std::string kConfiguration =
    R"({"revision":5,"accounts":[)"
    R"({"id":"cx","adapter":"codex-native","label":"Codex"},)"
    R"({"id":"cl","adapter":"claude-native","label":"Claude","exclusive_credentials":false},)"
    R"({"id":"gq","adapter":"groq-api-key","label":"Groq","enabled":false,"exclusive_credentials":true}],)"
    R"("pools":[{"id":"team","label":"Team","members":["cl"],"projects":["/srv"]}]})";

// The snapshot text is spliced inside the inner snapshot object, the extra text after it at the
// account's own level. Both must begin with a comma when not empty, while windows is a whole JSON
// array.
std::string status(const std::string& id, const std::string& snapshot = "",
                   const std::string& extra = "", const std::string& windows = "[]") {
    return R"({"id":")" + id +
           R"(","snapshot":{"authentication":"signed_in","observed_at":100,"fresh_until":200,"windows":)" +
           windows + snapshot + "}" + extra + "}";
}

// The rest lands at the top level of the reply and must begin with a comma. Host and request can
// be replaced to build a reply that does not match the call.
std::string reply(const std::string& rest, const std::string& host = kHostText,
                  const std::string& request = kRequest.string()) {
    return R"({"id":")" + request + R"(","ok":true,"host":")" + host +
           R"(","account_configuration":)" + kConfiguration + R"(,"account_statuses":[)" +
           status("cx") + "," + status("cl") + "," + status("gq") + "]" + rest + "}";
}

// Swaps only the status of cx, which stays first, so callers find the result at statuses[0].
std::string replyWith(const std::string& cx, const std::string& rest = "") {
    return R"({"id":")" + kRequest.string() + R"(","ok":true,"host":")" + kHostText +
           R"(","account_configuration":)" + kConfiguration + R"(,"account_statuses":[)" + cx +
           "," + status("cl") + "," + status("gq") + "]" + rest + "}";
}

CoreProviderAccountsSnapshot decode(const std::string& body, ByteView correlationBytes) {
    return Bindings::decodeSnapshot(hostID(), kRequest, correlationBytes, asBytes(body), kNow);
}
CoreProviderAccountsSnapshot decode(const std::string& body) {
    // Owns the bytes while the other overload works on a view of them.
    const Bytes c = correlation();
    return decode(body, c);
}

const std::string kDevice = "https://auth.openai.com/codex/device";

// The expires_at of -3 would give a wrong date, so the expiry check further down holds only if the
// time comes from expires_in_ms. The extra text goes inside the login_prompt object, not beside
// it.
std::string prompt(const std::string& url, const std::string& extra = "",
                   const std::string& account = "cx") {
    return R"(,"login_account":")" + account + R"(","login_prompt":{"account":")" + account +
           R"(","url":")" + url +
           R"(","expects_code":false,"expires_at":-3,"expires_in_ms":90000)" + extra + "}";
}

// Two kinds of refusal are kept apart: a correlation of the wrong length is the caller's mistake
// and gives CoreSyncError, while a body that does not belong to this call gives NoiseError.
TEST(AccountsReplyDecoding, Refusals) {
    const std::string good = reply("");
    // One byte short of the sixteen a correlation has.
    const Bytes shortCorrelation(15, 0);
    // EXPECT_THROW checks the type only, so the inner block inspects the error case and then
    // throws again for the macro to see.
    EXPECT_THROW(
        {
            try {
                (void)decode(good, shortCorrelation);
            } catch (const CoreSyncError& e) {
                EXPECT_EQ(e.errorCase(), CoreSyncErrorCase::invalidTarget);
                throw;
            }
        },
        CoreSyncError);
    // The length is judged before the body, which is not even JSON here.
    EXPECT_THROW((void)decode("not json", shortCorrelation), CoreSyncError);

    Bytes otherCorrelation = correlation();
    // Flipping one bit keeps the length at sixteen, so this refusal comes from the content and not
    // from the length check.
    otherCorrelation[0] ^= 1;
    struct Case {
        const char* name;
        std::string body;
        Bytes correlation;
    } cases[] = {
        {"another request", reply("", kHostText, Uuid::random().string()), correlation()},
        {"another host", reply("", "ff0102030405060708090a0b0c0d0e0f"), correlation()},
        {"another correlation", good, otherCorrelation},
        {"not JSON", "{", correlation()},
    };
    for (const auto& c : cases) {
        try {
            (void)decode(c.body, c.correlation);
            // Reached only when decoding returned normally. An exception of another type is not
            // caught here and fails the test as a whole.
            ADD_FAILURE() << c.name;
        } catch (const NoiseError& e) {
            EXPECT_EQ(e.errorCase(), NoiseErrorCase::malformed) << c.name;
        }
    }
}

// A missing member and an explicit null both give no value, false stays a reported false, and a
// text in place of the flag is an error instead of counting as absent.
TEST(AccountsReplyDecoding, QueuedFailover) {
    struct Case {
        std::string member;
        std::optional<bool> queued;
        bool refused;
    } cases[] = {
        {R"(,"auto_failover_queued":false)", false, false},
        {R"(,"auto_failover_queued":true)", true, false},
        {"", std::nullopt, false},
        {R"(,"auto_failover_queued":null)", std::nullopt, false},
        {R"(,"auto_failover_queued":"yes")", std::nullopt, true},
    };
    for (const auto& c : cases) {
        if (c.refused) {
            EXPECT_THROW((void)decode(reply(c.member)), json::JsonError) << c.member;
            continue;
        }
        // Compares two optionals, so an empty one does not pass for false.
        EXPECT_EQ(decode(reply(c.member)).autoFailoverQueued, c.queued) << c.member;
    }
}

TEST(AccountsReplyDecoding, AccountsInOrderWithTheirStatuses) {
    const auto snapshot = decode(reply(""));
    ASSERT_EQ(snapshot.configuration.accounts.size(), 3u);
    ASSERT_EQ(snapshot.statuses.size(), 3u);
    const char* ids[] = {"cx", "cl", "gq"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(snapshot.configuration.accounts[i].id, ids[i]);
        EXPECT_EQ(snapshot.statuses[i].id, ids[i]);
    }
    EXPECT_EQ(snapshot.configuration.revision, 5u);
    // The last two values are enabled and exclusive, the reverse of what an account without flags
    // would show for enabled.
    EXPECT_EQ(snapshot.configuration.accounts[2],
              (CoreProviderAccountReference{"gq", "groq-api-key", "Groq", false, true}));
    // The pool's JSON names neither of its two flags, and both come back false.
    EXPECT_EQ(snapshot.configuration.pools, (std::vector<CoreProviderAccountPool>{
                                                {"team", "Team", {"cl"}, false, false, {"/srv"}}}));
    // The reply lists no adapters and no launch choices, so both are supplied while decoding.
    EXPECT_EQ(snapshot.adapters.size(), 3u);
    EXPECT_FALSE(snapshot.launchChoices.empty());
    EXPECT_FALSE(snapshot.loginAccount);
    EXPECT_FALSE(snapshot.loginPrompt);
    EXPECT_EQ(snapshot.statuses[0].authentication,
              CoreProviderAccountStatus::Authentication::signedIn);
    // Reply times are Unix seconds, while json::Date counts from a different reference, hence the
    // conversion on the expected side.
    EXPECT_EQ(snapshot.statuses[0].observedAt, json::Date::fromUnixSeconds(100));
    // No usage page is in the reply either; the link is added while decoding.
    EXPECT_TRUE(snapshot.statuses[0].usageManagementURL);
}

// Each case replaces the status of cx and inspects the decoded result through its own check.
TEST(AccountsReplyDecoding, HealthAndDates) {
    // Both times are 0 here, to be set against the same zeros on the account around it.
    const std::string window =
        R"({"key":"5h","label":"Five","capacity":"exhausted","observed_at":0,"fresh_until":0})";
    struct Case {
        const char* name;
        std::string cx;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*check)(const CoreProviderAccountStatus&);
    } cases[] = {
        {"no health", status("cx"),
         [](const CoreProviderAccountStatus& s) { EXPECT_FALSE(s.health); }},
        {"timeout without reason",
         status(
             "cx",
             R"(,"health":{"checked_at":150,"code":"timeout","operation":"login","correlation":""})"),
         [](const CoreProviderAccountStatus& s) {
             ASSERT_TRUE(s.health);
             // The host sent no reason, and the text of the code takes its place. The provider
             // message has no such fallback and stays empty.
             EXPECT_EQ(s.health->reason, "timeout");
             EXPECT_EQ(s.health->providerMessage, std::nullopt);
             EXPECT_EQ(s.health->checkedAt, json::Date::fromUnixSeconds(150));
             // The operation arrives as text and is kept as a number; "login" is 1.
             EXPECT_EQ(s.health->operation, 1u);
         }},
        {"reason and message",
         status(
             "cx",
             R"(,"health":{"checked_at":1,"code":"rate_limited","operation":"runtime","correlation":"00112233445566778899aabbccddeeff","reason":"slow","provider_message":"later"})"),
         [](const CoreProviderAccountStatus& s) {
             ASSERT_TRUE(s.health);
             // A reason that was sent wins over the text of the code, "rate_limited".
             EXPECT_EQ(s.health->reason, "slow");
             EXPECT_EQ(s.health->providerMessage, "later");
             EXPECT_EQ(s.health->correlation, "00112233445566778899aabbccddeeff");
         }},
        {"observed at 0 against a window's 0",
         R"({"id":"cx","snapshot":{"authentication":"reconnect_required","observed_at":0,"fresh_until":0,"windows":[)" +
             window + "]}}",
         [](const CoreProviderAccountStatus& s) {
             EXPECT_EQ(s.authentication,
                       CoreProviderAccountStatus::Authentication::reconnectRequired);
             // A 0 on the account means it was not observed, so both dates are empty, whereas the
             // window below keeps its 0 as a real date.
             EXPECT_FALSE(s.observedAt);
             EXPECT_FALSE(s.freshUntil);
             ASSERT_EQ(s.windows.size(), 1u);
             EXPECT_EQ(s.windows[0].observedAt, json::Date::fromUnixSeconds(0));
             EXPECT_EQ(s.windows[0].capacity, CoreProviderQuotaWindow::Capacity::exhausted);
             EXPECT_FALSE(s.windows[0].usedBasisPoints);
             EXPECT_FALSE(s.windows[0].resetsAt);
         }},
        {"window figures",
         status(
             "cx", R"(,"reset_credits":0,"paid_usage_active":false)", "",
             R"([{"key":"w","label":"W","capacity":"available","used_basis_points":0,"window_seconds":18000,"resets_at":300}])"),
         [](const CoreProviderAccountStatus& s) {
             // Zero and false were sent, so they must arrive as present values; an empty optional
             // would fail these comparisons.
             EXPECT_EQ(s.resetCredits, 0u);
             EXPECT_EQ(s.paidUsageActive, false);
             ASSERT_EQ(s.windows.size(), 1u);
             EXPECT_EQ(s.windows[0].usedBasisPoints, 0u);
             // Five hours in seconds.
             EXPECT_EQ(s.windows[0].windowSeconds, 18000u);
             EXPECT_EQ(s.windows[0].resetsAt, json::Date::fromUnixSeconds(300));
         }},
        {"executable", status("cx", "", R"(,"executable":"/opt/codex")"),
         [](const CoreProviderAccountStatus& s) { EXPECT_EQ(s.executablePath, "/opt/codex"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The status lives inside a temporary snapshot that ends with this statement, so a check
        // must not keep a reference to it.
        c.check(decode(replyWith(c.cx)).statuses[0]);
    }
}

// A sign-in can be known by its account alone; the prompt appears once the reply also carries one.
TEST(AccountsReplyDecoding, SignInPrompt) {
    struct Case {
        const char* name;
        std::string rest;
        bool prompted;
    } cases[] = {
        {"login account alone", R"(,"login_account":"cx")", false},
        {"device prompt", prompt(kDevice, R"(,"user_code":"ABCD-EFGH")"), true},
    };
    for (const auto& c : cases) {
        const auto snapshot = decode(reply(c.rest));
        EXPECT_EQ(snapshot.loginAccount, "cx") << c.name;
        EXPECT_EQ(snapshot.loginPrompt.has_value(), c.prompted) << c.name;
    }

    const auto snapshot = decode(reply(prompt(kDevice, R"(,"user_code":"ABCD-EFGH")")));
    ASSERT_TRUE(snapshot.loginPrompt);
    const auto& p = *snapshot.loginPrompt;
    EXPECT_EQ(p.account, "cx");
    EXPECT_EQ(p.url.buffer(), kDevice);
    EXPECT_EQ(p.userCode, "ABCD-EFGH");
    EXPECT_FALSE(p.expectsCode);
    // The reply left secret_input out, yet decoding gives a present false and not an empty value.
    EXPECT_EQ(p.secretInput, false);
    // 90000 ms divided by 1000 is 90 seconds, counted from the decode time; the reply's own
    // expires_at is ignored.
    EXPECT_EQ(p.expiresAt.secondsSinceReference, kNow.secondsSinceReference + 90.0);
    // An empty attempt text is no attempt, on the snapshot and on its prompt.
    EXPECT_EQ(snapshot.loginAttempt, std::nullopt);
    EXPECT_EQ(p.attemptID, std::nullopt);

    // A prompt for gq that asks for a secret and has no user code, the opposite of the device
    // prompt above.
    const auto key =
        decode(reply(prompt("https://console.groq.com/keys", R"(,"secret_input":true)", "gq")));
    ASSERT_TRUE(key.loginPrompt);
    EXPECT_EQ(key.loginPrompt->secretInput, true);
    EXPECT_EQ(key.loginPrompt->userCode, std::nullopt);

    // The attempt text stands inside login_prompt, and this one place fills both the snapshot's
    // attempt and the prompt's.
    const auto withAttempt = decode(reply(prompt(kDevice, R"(,"login_attempt":"att-1")")));
    EXPECT_EQ(withAttempt.loginAttempt, "att-1");
    ASSERT_TRUE(withAttempt.loginPrompt);
    EXPECT_EQ(withAttempt.loginPrompt->attemptID, "att-1");
}

// A round trip: what the configuration writes as JSON is placed in a reply and read by the native
// reader, so the written form must be one that reader understands.
TEST(AccountsReplyDecoding, ConfigurationComesBackEqual) {
    CoreProviderAccountConfiguration configuration;
    configuration.revision = 41;
    // The quotes in the first label test escaping on the way out and back. The team pool lists
    // home before work, unlike the accounts, so a reader that sorted members by account would be
    // caught.
    configuration.accounts = {{"work", "claude-native", "Work \"main\"", true, false},
                              {"home", "claude-native", "Home", false, true},
                              {"cx", "codex-native", "Codex", true, false}};
    configuration.pools = {{"team", "Team", {"home", "work"}, true, true, {"/srv/app", "/srv/b"}},
                           {"solo", "Solo", {"cx"}, false, false, {}}};
    const std::string body = R"({"id":")" + kRequest.string() + R"(","ok":true,"host":")" +
                             kHostText + R"(","account_configuration":)" +
                             json::write(configuration.toJSON()) + "}";
    const auto snapshot = decode(body);
    EXPECT_EQ(snapshot.configuration, configuration);
    EXPECT_FALSE(snapshot.configuration.accounts[0].exclusiveCredentials);
    // This body has no account_statuses at all, and each of the three configured accounts still
    // gets a status.
    EXPECT_EQ(snapshot.statuses.size(), 3u);
}

} // namespace
} // namespace pelko
