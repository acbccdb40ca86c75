// The accounts reply: its checks against the request and host, and the records it lays out.
#include "native/tests/json_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/accounts.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::bytesOf;
using pelko::test_support::lengthOf;

// Checks how a whole accounts reply is read: its match with the request and host, its limits, its
// login prompt and the records laid out from it. Builders paste JSON fragments into a reply, and
// Reader holds the matching context, the area and the result for one read. The refusal tables
// compare the returned status, while the later tests look into the snapshot. The constants and the
// context must agree, or every reply would be refused.
const std::string kHost = "000102030405060708090a0b0c0d0e0f";
// Mixed case on purpose of the test: a reply with "req-1" must be refused, so the comparison has
// to be exact. The context points at these bytes, which live as long as the program.
const std::string kRequest = "Req-1";

// Copies by length and needs no terminating zero. With length 0 the pointer is not looked at, so a
// member that was never filled in reads as an empty string.
std::string text(const pelko_native_bytes& b) {
    return b.length == 0 ? std::string()
                         : std::string(reinterpret_cast<const char*>(b.data),
                                       static_cast<std::size_t>(b.length));
}

// Owns everything a read touches, so whatever the snapshot refers to in the area or the body stays
// valid as long as the Reader does. A second read replaces both.
struct Reader {
    pelko_accounts_reply_context context{};
    // 4 MiB. Written with an explicit vector because braces around the number would ask for a
    // vector with that number as its one element.
    std::vector<std::uint8_t> area = std::vector<std::uint8_t>(1 << 22);
    pelko_accounts_snapshot snapshot{};
    std::string body;

    // Fills in a context that the replies built below satisfy. Tests that need a mismatch change
    // the reply or this context afterwards.
    Reader() {
        for (std::uint8_t i = 0; i < 16; ++i) {
            // Gives the bytes 00 to 0f, which are kHost once written as lower-case hex.
            context.host[i] = i;
            context.request_id[i] = static_cast<std::uint8_t>(0xa0 + i);
            // Must equal request_id, here a0 to af in both. SizeContextAndArguments shows that one
            // differing bit gets the reply refused.
            context.correlation[i] = static_cast<std::uint8_t>(0xa0 + i);
        }
        context.request_id_text = {bytesOf(kRequest), lengthOf(kRequest)};
    }
    // Keeps its own copy of the reply first, since callers pass temporaries that are gone after
    // the statement. The status is returned for the test to judge.
    pelko_status read(const std::string& reply) {
        body = reply;
        return pelko_accounts_snapshot_read(&context, bytesOf(body), lengthOf(body), area.data(),
                                            static_cast<ptrdiff_t>(area.size()), &snapshot);
    }
};

// One account for each of three adapters, with differences the tests rely on: cl turns
// exclusive_credentials off, gq is disabled, and cx leaves both at their defaults. The pool keys
// has gq as its sole member and so has nothing enabled to offer.
const std::string kConfiguration =
    R"({"revision":5,"accounts":[)"
    R"({"id":"cx","adapter":"codex-native","label":"Codex"},)"
    R"({"id":"cl","adapter":"claude-native","label":"Claude","exclusive_credentials":false},)"
    R"({"id":"gq","adapter":"groq-api-key","label":"Groq","enabled":false}],)"
    R"("pools":[{"id":"team","label":"Team","members":["cl"],"projects":["/srv"]},)"
    R"({"id":"keys","label":"Keys","members":["gq"]}]})";

// extra lands beside the snapshot, as executable does, and snapshot_extra inside it, as health
// does. Both need a leading comma.
std::string status(const std::string& id, const std::string& extra = "",
                   const std::string& snapshot_extra = "") {
    return R"({"id":")" + id +
           R"(","snapshot":{"authentication":"signed_in","observed_at":100,"fresh_until":200,"windows":[])" +
           snapshot_extra + "}" + extra + "}";
}

// rest goes in just before the closing brace and needs a leading comma. With an empty rest the
// reply has no statuses and is still well formed.
std::string reply(const std::string& rest, const std::string& configuration = kConfiguration) {
    return R"({"id":")" + kRequest + R"(","ok":true,"host":")" + kHost +
           R"(","account_configuration":)" + configuration + rest + "}";
}

// A reply that has statuses needs exactly one for each configured account, so the defaults cover
// all three and a test replaces the one it is about.
std::string statuses(const std::string& a = status("cx"), const std::string& b = status("cl"),
                     const std::string& c = status("gq")) {
    return R"(,"account_statuses":[)" + a + "," + b + "," + c + "]";
}

// Writes login_account along with the prompt, because a prompt without it, or for another account,
// is refused. extra goes inside the prompt object. The negative times are accepted, and Records
// checks what becomes of them.
std::string prompt(const std::string& account, const std::string& url,
                   const std::string& extra = "") {
    // The word false occurs once before extra is added, at expects_code. A row in the table below
    // finds it there and swaps in true.
    return R"(,"login_account":")" + account + R"(","login_prompt":{"account":")" + account +
           R"(","url":")" + url + R"(","expects_code":false,"expires_at":-3,"expires_in_ms":-9)" +
           extra + "}";
}

// The page for cx. It has to match exactly: even a bare "?" at the end is refused.
const std::string kDevice = "https://auth.openai.com/codex/device";
// The page for cl, which may carry a query but no user code.
const std::string kAuthorize = "https://claude.ai/oauth/authorize";
// The page for gq, accepted when the prompt also asks for secret input.
const std::string kKeys = "https://console.groq.com/keys";

// Nearly all refusals share PELKO_BAD_ARGUMENT, so a row should have one thing wrong, or it may
// pass for another reason. The short bodies use an empty configuration because that is accepted by
// itself. A well-formed host that is not ours has its own status, and so do values over a limit,
// such as a revision of 2^63.
TEST(AccountsSnapshot, Refusals) {
    struct Case {
        const char* name;
        std::string body;
        pelko_status status;
    } cases[] = {
        {"well formed", reply(statuses()), PELKO_OK},
        {"no statuses", reply(""), PELKO_OK},
        {"null statuses", reply(R"(,"account_statuses":null)"), PELKO_OK},
        {"id in another case",
         R"({"id":"req-1","ok":true,"host":")" + kHost + R"(","account_configuration":{}})",
         PELKO_BAD_ARGUMENT},
        {"id missing", R"({"ok":true,"host":")" + kHost + R"(","account_configuration":{}})",
         PELKO_BAD_ARGUMENT},
        {"ok false",
         R"({"id":"Req-1","ok":false,"host":")" + kHost + R"(","account_configuration":{}})",
         PELKO_BAD_ARGUMENT},
        {"ok absent", R"({"id":"Req-1","host":")" + kHost + R"(","account_configuration":{}})",
         PELKO_BAD_ARGUMENT},
        {"host in upper case",
         R"({"id":"Req-1","ok":true,"host":"000102030405060708090A0B0C0D0E0F","account_configuration":{}})",
         PELKO_BAD_ARGUMENT},
        {"another host",
         R"({"id":"Req-1","ok":true,"host":"ff0102030405060708090a0b0c0d0e0f","account_configuration":{}})",
         PELKO_WRONG_TARGET},
        {"configuration missing", R"({"id":"Req-1","ok":true,"host":")" + kHost + R"("})",
         PELKO_BAD_ARGUMENT},
        {"configuration over the limit", reply("", R"({"revision":9223372036854775808})"),
         PELKO_OVER_LIMIT},
        {"two statuses for three accounts",
         reply(R"(,"account_statuses":[)" + status("cx") + "," + status("cl") + "]"),
         PELKO_BAD_ARGUMENT},
        {"one id twice", reply(statuses(status("cx"), status("cx"), status("gq"))),
         PELKO_BAD_ARGUMENT},
        {"a status of no account", reply(statuses(status("cx"), status("cl"), status("zz"))),
         PELKO_BAD_ARGUMENT},
        {"statuses not an array", reply(R"(,"account_statuses":{})"), PELKO_BAD_ARGUMENT},
        {"17 windows in a snapshot",
         reply(statuses(
             status("cx"), status("cl"),
             R"({"id":"gq","snapshot":{"authentication":"signed_in","observed_at":1,"fresh_until":2,"windows":[)" +
                 [] {
                     // Builds windows k0 to k16. The keys differ, so their number is all that is
                     // wrong with the snapshot.
                     std::string w;
                     for (int i = 0; i < 17; ++i)
                         w += (i ? "," : "") + std::string(R"({"key":"k)") + std::to_string(i) +
                              R"(","label":"L","capacity":"unknown"})";
                     return w;
                 }() +
                 "]}}")),
         PELKO_OVER_LIMIT},
        {"a relative executable", reply(statuses(status("cx", R"(,"executable":"bin/agent")"))),
         PELKO_BAD_ARGUMENT},
        {"an absolute executable",
         reply(statuses(status("cx", R"(,"executable":"/usr/bin/agent")"))), PELKO_OK},
        {"a null executable", reply(statuses(status("cx", R"(,"executable":null)"))), PELKO_OK},
        {"login account of no account", reply(R"(,"login_account":"zz")"), PELKO_BAD_ARGUMENT},
        {"login attempt with a dot", reply(R"(,"login_attempt":"a.b")"), PELKO_BAD_ARGUMENT},
        {"prompt without login account",
         reply(R"(,"login_prompt":{"account":"cx","url":")" + kDevice +
               R"(","expects_code":false,"expires_at":1,"expires_in_ms":1})"),
         PELKO_BAD_ARGUMENT},
        {"prompt for another account",
         reply(R"(,"login_account":"cl","login_prompt":{"account":"cx","url":")" + kDevice +
               R"(","expects_code":false,"expires_at":1,"expires_in_ms":1})"),
         PELKO_BAD_ARGUMENT},
        {"device prompt", reply(prompt("cx", kDevice, R"(,"user_code":"ABCD-EFGH")")), PELKO_OK},
        {"device prompt with a query", reply(prompt("cx", kDevice + "?")), PELKO_BAD_ARGUMENT},
        {"device prompt expecting a code",
         reply(prompt("cx", kDevice).replace(prompt("cx", kDevice).find("false"), 5, "true")),
         PELKO_BAD_ARGUMENT},
        {"device prompt with a bad code", reply(prompt("cx", kDevice, R"(,"user_code":"abc")")),
         PELKO_BAD_ARGUMENT},
        {"device prompt with secret input", reply(prompt("cx", kDevice, R"(,"secret_input":true)")),
         PELKO_BAD_ARGUMENT},
        {"authorize prompt", reply(prompt("cl", kAuthorize + "?state=1&code=true")), PELKO_OK},
        {"authorize prompt with a user code",
         reply(prompt("cl", kAuthorize, R"(,"user_code":"ABCD-EFGH")")), PELKO_BAD_ARGUMENT},
        {"authorize prompt on the device page", reply(prompt("cl", kDevice)), PELKO_BAD_ARGUMENT},
        {"key prompt without secret input", reply(prompt("gq", kKeys)), PELKO_BAD_ARGUMENT},
        {"key prompt", reply(prompt("gq", kKeys, R"(,"secret_input":true)")), PELKO_OK},
        {"prompt expires_at as text",
         reply(R"(,"login_account":"cx","login_prompt":{"account":"cx","url":")" + kDevice +
               R"(","expects_code":false,"expires_at":"1","expires_in_ms":1})"),
         PELKO_BAD_ARGUMENT},
        {"prompt not an object", reply(R"(,"login_account":"cx","login_prompt":[])"),
         PELKO_BAD_ARGUMENT},
        {"prompt of a bad attempt", reply(prompt("cx", kDevice, R"(,"login_attempt":"a b")")),
         PELKO_BAD_ARGUMENT},
        {"not JSON", "{", PELKO_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        // A new Reader for each row, so no row sees an area or a snapshot left by the one before.
        Reader r;
        EXPECT_EQ(r.read(c.body), c.status) << c.name;
    }
}

// Covers the size limit, the agreement of the context's ids, null pointers, and which buffers may
// overlap. The replies used for the argument checks are good ones, so the refusal comes from the
// arguments.
TEST(AccountsSnapshot, SizeContextAndArguments) {
    Reader r;
    std::string big = reply("");
    // Pads the reply to exactly 524,288 bytes, just inside the final brace. The 9 stands for the
    // eight characters that open the member and the quote that closes it: a reply of 500 bytes
    // gets 523,779 spaces, and 500 + 8 + 523,779 + 1 is 524,288.
    big.insert(big.size() - 1, R"(,"pad":")" + std::string(524288 - big.size() - 9, ' ') + "\"");
    ASSERT_EQ(big.size(), 524288u);
    // The limit itself is still accepted, and so is the member pad, which the reader has no use
    // for.
    EXPECT_EQ(r.read(big), PELKO_OK);
    // One byte more is refused before parsing: the broken text would give the same status, so
    // an area too small for the parse shows that nothing was parsed.
    std::string over = big;
    // The space goes between the closing quote and the brace, so the text stays valid JSON and its
    // length is the one thing wrong.
    over.insert(over.size() - 1, " ");
    pelko_accounts_snapshot s{};
    std::uint8_t tiny[16];
    EXPECT_EQ(pelko_accounts_snapshot_read(&r.context, bytesOf(over), lengthOf(over), tiny,
                                           sizeof tiny, &s),
              PELKO_BAD_ARGUMENT);
    // The counterpart: at the limit the same 16 bytes of area do get used, and run out.
    EXPECT_EQ(pelko_accounts_snapshot_read(&r.context, bytesOf(big), lengthOf(big), tiny,
                                           sizeof tiny, &s),
              PELKO_OUTPUT_TOO_SMALL);

    // Turns a3 into a2, so correlation and request_id no longer agree.
    r.context.correlation[3] ^= 1;
    EXPECT_EQ(r.read(reply("")), PELKO_BAD_ARGUMENT);
    // The same flip again restores the byte, which the calls below depend on.
    r.context.correlation[3] ^= 1;

    const std::string body = reply("");
    // Varies the context, the area and the output while the body stays good.
    auto call = [&](const pelko_accounts_reply_context* c, std::uint8_t* area, ptrdiff_t length,
                    pelko_accounts_snapshot* out) {
        return pelko_accounts_snapshot_read(c, bytesOf(body), lengthOf(body), area, length, out);
    };
    EXPECT_EQ(call(nullptr, r.area.data(), 4096, &s), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(call(&r.context, r.area.data(), 4096, nullptr), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(call(&r.context, nullptr, 4096, &s), PELKO_BAD_ARGUMENT);
    // The record would lie inside the area the reader writes to, from offset 64 of 4096.
    EXPECT_EQ(call(&r.context, r.area.data(), 4096,
                   reinterpret_cast<pelko_accounts_snapshot*>(r.area.data() + 64)),
              PELKO_BAD_ARGUMENT);
    // The context inside the area.
    auto* inside = reinterpret_cast<pelko_accounts_reply_context*>(r.area.data());
    *inside = r.context;
    // The ids and host in it could be overwritten while they are still needed, so the overlap is
    // refused although the contents are right.
    EXPECT_EQ(call(inside, r.area.data(), 4096, &s), PELKO_BAD_ARGUMENT);
    // The body inside the area.
    std::memcpy(r.area.data() + 1024, body.data(), body.size());
    // The body starts at 1024 and ends well before the 8192 bytes named as the area, so it lies
    // wholly inside.
    EXPECT_EQ(pelko_accounts_snapshot_read(&r.context, r.area.data() + 1024, lengthOf(body),
                                           r.area.data(), 8192, &s),
              PELKO_BAD_ARGUMENT);
    // The request id text may be read from the body itself.
    pelko_accounts_reply_context shared = r.context;
    // Points at the value of the id member, which starts at offset 7 of the body.
    shared.request_id_text = {bytesOf(body) + body.find(kRequest), lengthOf(kRequest)};
    // Two inputs may share bytes, as neither gets written. The overlaps refused above all involve
    // the area.
    EXPECT_EQ(pelko_accounts_snapshot_read(&shared, bytesOf(body), lengthOf(body), r.area.data(),
                                           8192, &s),
              PELKO_OK);
    // A refused read leaves the record as it was.
    pelko_accounts_snapshot untouched{};
    // Neither 0 nor the configuration's 5, so a record that was cleared or filled in would both
    // show.
    untouched.revision = 77;
    const std::string wrong = R"({"id":"x","ok":true})";
    EXPECT_EQ(pelko_accounts_snapshot_read(&r.context, bytesOf(wrong), lengthOf(wrong),
                                           r.area.data(), 4096, &untouched),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(untouched.revision, 77u);
}

// One full reply, followed into the records. It mixes an account with everything set, one with
// little and one without health, so that given values and defaults are both seen.
TEST(AccountsSnapshot, Records) {
    Reader r;
    const std::string health =
        R"(,"health":{"checked_at":150,"code":"rate_limited","operation":"runtime","correlation":"00112233445566778899aabbccddeeff","provider_message":"slow down"})";
    const std::string identity =
        R"(,"identity":{"subject":"sub","workspace":"ws","email":"a@b.c","plan":"pro","workspace_label":"W"})";
    // The window sets its own fresh_until but no observed_at, so one time is inherited and the
    // other is not.
    const std::string cx =
        R"({"id":"cx","executable":"/opt/codex","snapshot":{"authentication":"signed_in","observed_at":100,"fresh_until":200,"reset_credits":3,"paid_usage_active":true,"windows":[{"key":"5h","label":"Five hours","capacity":"exhausted","used_basis_points":10000,"window_seconds":18000,"resets_at":300,"fresh_until":250}])" +
        health + identity + "}}";
    // No identity, but a reason of its own, which takes the place of the word for the code.
    const std::string cl =
        R"({"id":"cl","snapshot":{"authentication":"reconnect_required","observed_at":1,"fresh_until":2,"windows":[],"health":{"checked_at":2,"code":"login_failed","operation":"login","correlation":"","reason":"bad_grant"}}})";
    // The attempt is named inside the prompt and nowhere else in the reply.
    std::string login = prompt("cl", kAuthorize + "?state=1", R"(,"login_attempt":"att-1")");
    // The 20 characters replaced are the quoted name, the colon and false. The count must fit
    // exactly or the JSON breaks.
    login.replace(login.find("\"expects_code\":false"), 20, "\"expects_code\":true");
    // The statuses come as cl, gq, cx, while the configuration lists cx, cl, gq. The records must
    // follow the configuration, which proves that a status is matched by id and not by position.
    ASSERT_EQ(r.read(reply(R"(,"account_statuses":[)" + cl + "," + status("gq") + "," + cx + "]" +
                           login)),
              PELKO_OK);
    const auto& s = r.snapshot;
    EXPECT_EQ(s.revision, 5u);
    ASSERT_EQ(s.account_count, 3u);
    const auto& a = s.accounts[0];
    EXPECT_EQ(text(a.id), "cx");
    EXPECT_EQ(text(a.adapter), "codex-native");
    EXPECT_EQ(text(a.label), "Codex");
    // The configuration says nothing about this for cx, so 1 is the default, as it is for
    // exclusive_credentials.
    EXPECT_EQ(a.enabled, 1u);
    EXPECT_EQ(a.exclusive_credentials, 1u);
    EXPECT_EQ(a.authentication, 1u);
    EXPECT_EQ(text(a.subject), "sub");
    EXPECT_EQ(text(a.workspace), "ws");
    EXPECT_EQ(text(a.email), "a@b.c");
    EXPECT_EQ(text(a.plan), "pro");
    EXPECT_EQ(a.observed_at, 100);
    EXPECT_EQ(a.fresh_until, 200);
    EXPECT_EQ(a.reset_credits, 3u);
    EXPECT_EQ(a.has_reset_credits, 1u);
    EXPECT_EQ(a.paid_usage_active, 1u);
    EXPECT_EQ(a.has_paid_usage_active, 1u);
    ASSERT_EQ(a.window_count, 1u);
    EXPECT_EQ(text(a.windows[0].key), "5h");
    EXPECT_EQ(a.windows[0].capacity, 2u);
    EXPECT_EQ(a.windows[0].window_seconds, 18000u);
    // Taken from the snapshot, while fresh_until below is the window's own 250 and not the
    // snapshot's 200.
    EXPECT_EQ(a.windows[0].observed_at, 100);
    EXPECT_EQ(a.windows[0].fresh_until, 250);
    // No such address is in the reply. The three accounts get different ones, according to their
    // adapters.
    EXPECT_EQ(text(a.usage_page), "https://chatgpt.com/settings/usage");
    EXPECT_EQ(a.health_code, 17u);
    EXPECT_EQ(a.operation, 4u);
    // The recovery is worked out from the code and the operation: 17 at runtime gives 1. The
    // Recovery test has the whole table.
    EXPECT_EQ(a.recovery, 1u);
    EXPECT_EQ(a.checked_at, 150);
    EXPECT_EQ(text(a.correlation), "00112233445566778899aabbccddeeff");
    // Health gave no reason, so the word for the code stands in.
    EXPECT_EQ(text(s.extras[0].reason), "rate_limited");
    EXPECT_EQ(text(s.extras[0].provider_message), "slow down");
    EXPECT_EQ(text(s.extras[0].executable), "/opt/codex");

    const auto& b = s.accounts[1];
    EXPECT_EQ(b.exclusive_credentials, 0u); // false survives reading
    EXPECT_EQ(b.authentication, 4u);
    // "login_failed" is code 12, which gives 7 for a login.
    EXPECT_EQ(b.recovery, 7u);
    // Without an identity the text is empty, and the read does not fail.
    EXPECT_EQ(text(b.subject), "");
    EXPECT_EQ(text(s.extras[1].reason), "bad_grant");
    EXPECT_EQ(text(b.usage_page), "https://claude.ai/settings/usage");
    EXPECT_EQ(text(s.accounts[2].usage_page), "https://console.groq.com/dashboard/usage");
    // An account without health has the code 0 and its word.
    EXPECT_EQ(text(s.extras[2].reason), "none");
    EXPECT_EQ(s.accounts[2].health_code, 0u);

    ASSERT_EQ(s.pool_count, 2u);
    EXPECT_EQ(text(s.pools[0].id), "team");
    ASSERT_EQ(s.pools[0].member_count, 1u);
    EXPECT_EQ(text(s.pools[0].members[0]), "cl");
    ASSERT_EQ(s.pools[0].project_count, 1u);
    EXPECT_EQ(text(s.pools[0].projects[0]), "/srv");

    ASSERT_EQ(s.adapter_count, 3u);
    EXPECT_EQ(text(s.adapters[2].id), "groq-api-key");
    // The reply names adapters by id on the accounts and says nothing of their providers, so this
    // word comes from the reader.
    EXPECT_EQ(text(s.adapters[2].provider), "opencode");
    EXPECT_EQ(s.adapters[2].usage, 0u);

    // The disabled groq account and its pool offer nothing.
    ASSERT_EQ(s.launch_choice_count, 3u);
    // Accounts come first, in the order of the configuration, then the pools.
    EXPECT_EQ(text(s.launch_choices[0].id), "cx");
    EXPECT_EQ(text(s.launch_choices[0].provider), "codex");
    EXPECT_EQ(text(s.launch_choices[1].id), "cl");
    EXPECT_EQ(text(s.launch_choices[2].id), "team");
    // A pool has no adapter of its own. The provider is that of its member cl.
    EXPECT_EQ(text(s.launch_choices[2].provider), "claude");
    EXPECT_EQ(s.launch_choices[2].is_pool, 1u);

    EXPECT_EQ(text(s.login_account), "cl");
    EXPECT_EQ(text(s.prompt_url), kAuthorize + "?state=1");
    EXPECT_EQ(s.expects_code, 1u);
    // A negative expiry time is kept as it came.
    EXPECT_EQ(s.expires_at, -3);
    // A negative time left becomes zero: the prompt said -9.
    EXPECT_EQ(s.expires_in_ms, 0);
    EXPECT_EQ(s.secret_input, 0u);
    EXPECT_EQ(text(s.login_attempt), "att-1"); // from the prompt, the reply naming none
}

// A null list of statuses is accepted, and the accounts are still laid out from the configuration,
// with empty defaults.
TEST(AccountsSnapshot, WithoutStatuses) {
    Reader r;
    ASSERT_EQ(r.read(reply(R"(,"account_statuses":null,"login_attempt":"top")")), PELKO_OK);
    for (std::uint64_t i = 0; i < r.snapshot.account_count; ++i) {
        // "signed_in" reads as 1, so 0 sets an account without a status apart from one that is
        // signed in.
        EXPECT_EQ(r.snapshot.accounts[i].authentication, 0u);
        EXPECT_EQ(r.snapshot.accounts[i].window_count, 0u);
        EXPECT_EQ(text(r.snapshot.extras[i].reason), "none");
        EXPECT_EQ(text(r.snapshot.extras[i].executable), "");
    }
    // Here the reply itself names the attempt, without any prompt or login account.
    EXPECT_EQ(text(r.snapshot.login_attempt), "top");
    EXPECT_EQ(text(r.snapshot.prompt_url), "");
}

// A disabled account is not offered. A pool is offered when one member is enabled, even if another
// is not, so the second row gives b and p but not a.
TEST(AccountsSnapshot, LaunchChoices) {
    struct Case {
        const char* name;
        std::string configuration;
        // The expected ids in order, accounts before pools.
        std::vector<std::string> ids;
    } cases[] = {
        {"a disabled account in a pool of its own",
         R"({"accounts":[{"id":"a","adapter":"codex-native","label":"A","enabled":false}],"pools":[{"id":"p","label":"P","members":["a"]}]})",
         {}},
        {"a pool with one enabled member",
         R"({"accounts":[{"id":"a","adapter":"codex-native","label":"A","enabled":false},{"id":"b","adapter":"codex-native","label":"B"}],"pools":[{"id":"p","label":"P","members":["a","b"]}]})",
         {"b", "p"}},
        {"empty", "{}", {}},
    };
    for (const auto& c : cases) {
        Reader r;
        // ASSERT ends the whole test, because after a refused read the choices would mean nothing.
        ASSERT_EQ(r.read(reply("", c.configuration)), PELKO_OK) << c.name;
        std::vector<std::string> ids;
        for (std::uint64_t i = 0; i < r.snapshot.launch_choice_count; ++i)
            ids.push_back(text(r.snapshot.launch_choices[i].id));
        // Comparing whole lists checks the count and the order along with the ids.
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

// Reads a reply for every pair of the five operations and twenty codes, a hundred in all, and
// compares the recovery number derived for the account.
TEST(AccountsSnapshot, Recovery) {
    // By code: the recovery for a check, and for a login (where they differ).
    const std::uint32_t check[20] = {0, 2, 3, 3, 4, 5, 6, 1, 1, 3, 5, 5, 7, 7, 7, 1, 1, 1, 1, 7};
    // Differs from check at 7, 8, 16, 17 and 18, where 1 becomes 7. A timeout, code 7, thus gives
    // 1 for a check and 7 for a login, while 15 stays at 1 in both.
    const std::uint32_t login[20] = {0, 2, 3, 3, 4, 5, 6, 7, 7, 3, 5, 5, 7, 7, 7, 1, 7, 7, 7, 7};
    struct Operation {
        const char* word;
        // Points at one of the two tables: logout shares the one for login, and admission and
        // runtime share the one for a check. A new code needs an entry in both.
        const std::uint32_t* table;
    } operations[] = {{"check", check},
                      {"login", login},
                      {"logout", login},
                      {"admission", check},
                      {"runtime", check}};
    for (const auto& op : operations) {
        // Must stop at 20, since the name of code 20 is null and no string can be made from it.
        for (std::uint32_t code = 0; code < 20; ++code) {
            Reader r;
            const std::string h = R"(,"health":{"checked_at":1,"code":")" +
                                  std::string(pelko_account_failure_code_name(code)) +
                                  R"(","operation":")" + op.word + R"(","correlation":""})";
            // The health text is the third argument, so it goes inside the snapshot. Its
            // checked_at of 1 lies before the observed_at of 100, which is accepted.
            ASSERT_EQ(r.read(reply(statuses(status("cx", "", h)))), PELKO_OK);
            // cx is the first account configured, so its record is at 0. The message names the
            // operation and code that failed.
            EXPECT_EQ(r.snapshot.accounts[0].recovery, op.table[code]) << op.word << " " << code;
        }
    }
}

} // namespace
