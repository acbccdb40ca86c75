// The host's account routes read by the local client against the fake host: the request's keys,
// the reply's host, the route records' edge cases and the owner-proof resend.
#include "core-client/local_client/local_core_accounts.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core/json/json_error.h"

#include <set>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using Route = CoreAccountRoute;

// A route naming nothing but its provider and, when given, a reset time.
Route only(std::string provider, std::optional<std::chrono::sys_seconds> reset = std::nullopt) {
    Route route;
    route.provider = std::move(provider);
    route.nextReset = reset;
    return route;
}

// Scripts the route reply and reads it back through accountRoutes, so a case checks the request as
// the host saw it and the result as a caller gets it.
class AccountRoutesTest : public ReservedCommandFixture {
  protected:
    // Answers with `routes` (a JSON text) under `host`; no routes member when empty.
    void answer(std::string routes, std::string host = FakeHost::hostIdentity()) {
        // The script holds copies of both strings, since it runs when a request arrives, after
        // answer() has returned. The reply is put together as text so that a case can leave a
        // member out or send a number such as 60.5 exactly as written.
        host_.on("host.accounts.route", [routes, host](const FakeHost::Request& r) {
            std::string text = R"({"id":"$ID","ok":true)";
            if (!host.empty())
                text += R"(,"host":")" + host + '"';
            if (!routes.empty())
                text += R"(,"routes":)" + routes;
            return FakeHost::verbatim(r, text + "}");
        });
    }
    std::vector<Route> routes(std::optional<std::string> project = std::nullopt) {
        return run([&] { return local_client::accounts::accountRoutes(*client_, project); });
    }
};

TEST_F(AccountRoutesTest, RequestNamesTheProjectOnlyWhenGiven) {
    answer("[]");
    routes();
    routes("/home/me/app");
    auto sent = host_.requestsOf("host.accounts.route");
    ASSERT_EQ(sent.size(), 2u);
    // Comparing sets of keys catches an extra member as well as a missing one, whatever their
    // order in the body.
    auto keys = [](const boost::json::object& body) {
        std::set<std::string> out;
        for (const auto& member : body)
            out.insert(std::string(member.key()));
        return out;
    };
    // Without a project the key is absent, not null or empty.
    EXPECT_EQ(keys(sent[0].body), (std::set<std::string>{"id", "op"}));
    EXPECT_EQ(keys(sent[1].body), (std::set<std::string>{"id", "op", "project"}));
    EXPECT_EQ(sent[1].body.at("project"), "/home/me/app");
    EXPECT_TRUE(Uuid::parse(sent[0].id));
    EXPECT_EQ(storedCount(), 0u) << "a read reserves nothing";
}

TEST_F(AccountRoutesTest, RoutesDecodeAsSentOrTheWholeReplyFails) {
    const std::string upper(FakeHost::hostIdentity().size(), 'A');
    std::string upperHost = FakeHost::hostIdentity();
    // toupper is undefined for a negative char, hence the cast through unsigned char.
    for (char& c : upperHost)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The fields are given by position: provider, basis, pool, account, label, blocked and reset.
    // They match the JSON of the "every field" row.
    Route full{"codex",
               Route::Basis::mostHeadroom,
               "pool-1",
               "acct-1",
               "Work",
               Route::Blocked::capacityUnknown,
               std::chrono::sys_seconds(std::chrono::seconds(1'767'225'600))};
    // `outcome` is what failureOf reports: "ok" or the name of the error. An absent or null
    // optional field decodes to nothing and the unknown member `extra` is ignored, but one bad
    // value fails the reply: next_reset 60 is one minute, 60.5 is an error, and an unknown basis
    // beside a valid claude route leaves no route at all. A wrong or absent host ends as
    // wrongResponse.
    struct Row {
        const char* why;
        std::string routes;
        std::string host;
        std::string outcome;
        std::vector<Route> decoded;
    } rows[] = {
        {"none", "[]", FakeHost::hostIdentity(), "ok", {}},
        {"only a provider, twice",
         R"([{"provider":"claude"},{"provider":"claude"}])",
         FakeHost::hostIdentity(),
         "ok",
         {only("claude"), only("claude")}},
        {"every field",
         R"([{"provider":"codex","basis":"most_headroom","pool":"pool-1","account":"acct-1",)"
         R"("label":"Work","blocked":"capacity_unknown","next_reset":1767225600,"extra":1}])",
         FakeHost::hostIdentity(),
         "ok",
         {full}},
        {"null basis and block",
         R"([{"provider":"codex","basis":null,"blocked":null,"next_reset":null}])",
         FakeHost::hostIdentity(),
         "ok",
         {only("codex")}},
        {"a reset at 60",
         R"([{"provider":"codex","next_reset":60}])",
         FakeHost::hostIdentity(),
         "ok",
         {only("codex", std::chrono::sys_seconds(std::chrono::minutes(1)))}},
        {"a reset at 60.5",
         R"([{"provider":"codex","next_reset":60.5}])",
         FakeHost::hostIdentity(),
         "pelko.json",
         {}},
        {"an unknown basis beside a valid route",
         R"([{"provider":"claude"},{"provider":"codex","basis":"cheapest"}])",
         FakeHost::hostIdentity(),
         "pelko.json",
         {}},
        {"an unknown block",
         R"([{"provider":"codex","blocked":"asleep"}])",
         FakeHost::hostIdentity(),
         "pelko.json",
         {}},
        {"no provider", R"([{"basis":"ambient"}])", FakeHost::hostIdentity(), "pelko.json", {}},
        {"no routes", "", FakeHost::hostIdentity(), "pelko.json", {}},
        {"the host in upper case", "[]", upperHost, "wrongResponse", {}},
        {"another host", "[]", upper, "wrongResponse", {}},
        {"no host", "[]", "", "wrongResponse", {}},
    };
    for (const auto& row : rows) {
        answer(row.routes, row.host);
        // Assigned once routes() has returned, so it stays empty when the read throws and then
        // matches the empty list of the failing rows.
        std::vector<Route> decoded;
        EXPECT_EQ(failureOf([&] { decoded = routes(); }), row.outcome) << row.why;
        EXPECT_EQ(decoded, row.decoded) << row.why;
    }
}

TEST_F(AccountRoutesTest, OwnerProofIsHandedOverOnce) {
    // The prompt is installed before the first read and finishes at once, so the proof goes ahead
    // without waiting for a person.
    run([&] {
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    host_.on("host.accounts.route", FakeHost::provingOwner([](const FakeHost::Request& r) {
                 return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                         {"routes", boost::json::array{{{"provider", "codex"}}}}});
             }));
    EXPECT_EQ(routes().size(), 1u);
    // One call makes two requests: the first is answered with a demand for the proof, the second
    // is the resend.
    EXPECT_EQ(host_.requestCount("host.accounts.route"), 2u);

    host_.on("host.accounts.route", [](const FakeHost::Request& r) {
        return FakeHost::refuse(r, "OwnerProofRequired", {{"not_dispatched", true}});
    });
    EXPECT_EQ(failureOf([&] { routes(); }), "refused:OwnerProofRequired");
    // The count runs on from the 2 above: the refused read and its one resend make 4. A client
    // that kept resending would go past that instead of handing the error to the caller.
    EXPECT_EQ(host_.requestCount("host.accounts.route"), 4u);
}

TEST_F(AccountRoutesTest, AFailedReadReachesTheCallerWithoutASecondSend) {
    // The host drops the connection under the first read and would answer a second one.
    int calls = 0;
    host_.on("host.accounts.route", [&calls](const FakeHost::Request& r) {
        // The first request loses its connection. A hidden resend would get a good reply, so the
        // count below tells whether one was made.
        if (calls++ == 0)
            return FakeHost::drop();
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"routes", boost::json::array{{{"provider", "codex"}}}}});
    });
    EXPECT_NE(failureOf([&] { routes(); }), "");
    EXPECT_EQ(host_.requestCount("host.accounts.route"), 1u);
    // The next read is the caller's own, over a new connection.
    EXPECT_EQ(routes().size(), 1u);
}

} // namespace
} // namespace pelko
