/*
 * Tests what the client asks and accepts when a host is being set up: its catalog of
 * installations, a single installation, directory listings, provider models and permission
 * challenges. Most tests are tables in which a valid reply is altered in one place and the outcome
 * is compared as text, "ok" or "wrongResponse". A handler is set for the operation, the call runs
 * to its end, and then the result, the request body and the recorded analytics events are checked.
 * Events add up over a test, so the tables clear them before each row.
 */
#include "core-client/local_client/local_core_host_setup.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

#include <functional>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
namespace analytics = analytics_contract;

// Adds a filter over the recorded analytics, because connecting to the host leaves events of its
// own among them.
class HostSetupTest : public ReservedCommandFixture {
  protected:
    // The installations' events, without those of the connections.
    std::vector<CoreProductAnalytics::Event> providerEvents() {
        // Copies the events in the order they were recorded, which the test on reply order relies
        // on.
        std::vector<CoreProductAnalytics::Event> out;
        for (const auto& e : events()) {
            switch (e.kind) {
            case analytics::Event::providerReady:
            case analytics::Event::providerMissing:
            case analytics::Event::providerSignInRequired:
            case analytics::Event::providerIncompatible:
            case analytics::Event::providerSetupRequired:
                // The five installation kinds share this step; a new kind must be listed above as
                // well or the tests will not see it.
                out.push_back(e);
                break;
            default:
                break;
            }
        }
        return out;
    }
};

// A valid installation unless the caller passes a bad id or state. The provider stays "acp"
// whatever the id, so tests that expect different providers rely on the id or the executable name.
boost::json::object installation(const std::string& id, const std::string& state = "ready") {
    return {{"id", id},
            {"provider", "acp"},
            {"executable_name", id},
            {"arguments", boost::json::array{}},
            {"state", state},
            {"permission_modes", boost::json::array{}},
            {"action", ""}};
}

// The ids run from "agent0" upwards and never repeat, so a long list can be refused only for its
// length and not for a duplicate.
boost::json::array installations(std::size_t count) {
    boost::json::array out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(installation("agent" + std::to_string(i)));
    return out;
}

// Takes name and path separately, so that a row can make them disagree.
boost::json::object entry(const std::string& name, const std::string& path) {
    return {{"name", name}, {"path", path}};
}

// One fault anywhere refuses the whole catalog. The list may hold 32 installations but not 33, and
// the home must be absolute; "/" with 4,096 letters makes 4,097 bytes and is too long.
TEST_F(HostSetupTest, TheCatalogIsCheckedWhole) {
    struct Row {
        const char* why;
        boost::json::object fields;
        std::string outcome;
    } rows[] = {
        {"32 installations",
         {{"host", FakeHost::hostIdentity()},
          {"home", "/home/me"},
          {"providers", installations(32)}},
         "ok"},
        {"33 installations",
         {{"host", FakeHost::hostIdentity()},
          {"home", "/home/me"},
          {"providers", installations(33)}},
         "wrongResponse"},
        {"the host in capitals",
         {{"host", std::string(32, 'A')}, {"home", "/home/me"}, {"providers", installations(1)}},
         "wrongResponse"},
        {"no host", {{"home", "/home/me"}, {"providers", installations(1)}}, "wrongResponse"},
        {"another host",
         {{"host", std::string(32, 'b')}, {"home", "/home/me"}, {"providers", installations(1)}},
         "wrongResponse"},
        {"a relative home",
         {{"host", FakeHost::hostIdentity()}, {"home", "home/me"}, {"providers", installations(1)}},
         "wrongResponse"},
        {"a home of 4,097 bytes",
         {{"host", FakeHost::hostIdentity()},
          {"home", "/" + std::string(4096, 'h')},
          {"providers", installations(1)}},
         "wrongResponse"},
        {"no providers", {{"host", FakeHost::hostIdentity()}, {"home", "/"}}, "wrongResponse"},
        {"two of one id",
         {{"host", FakeHost::hostIdentity()},
          {"home", "/"},
          {"providers", boost::json::array{installation("a"), installation("a")}}},
         "wrongResponse"},
        {"an invalid installation",
         {{"host", FakeHost::hostIdentity()},
          {"home", "/"},
          {"providers", boost::json::array{installation("")}}},
         "wrongResponse"},
    };
    for (const auto& row : rows) {
        host_.on("host.catalog",
                 [&](const FakeHost::Request& r) { return FakeHost::ok(r, row.fields); });
        // Drops the events of earlier rows and of the connection, so what is seen below comes from
        // this row.
        clearEvents();
        std::optional<CoreHostCatalog> catalog;
        EXPECT_EQ(failureOf([&] {
                      catalog =
                          run([&] { return local_client::host_setup::hostCatalog(*client_); });
                  }),
                  row.outcome)
            << row.why;
        // Several refused rows hold perfectly valid installations, so this shows that the catalog
        // is checked to its end before the first one is counted.
        if (row.outcome != "ok") {
            EXPECT_TRUE(providerEvents().empty())
                << row.why << ": a refused catalog counts nothing";
            // Also keeps the checks below from reading `catalog`, which is empty after a refusal.
            continue;
        }
        EXPECT_EQ(catalog->host, CoreIdentity::fromHex(FakeHost::hostIdentity()));
        EXPECT_EQ(catalog->home, "/home/me");
        // One row alone is accepted, the one with 32 installations, so fixed values will do here.
        // Another accepted row would need its own.
        EXPECT_EQ(catalog->providers.size(), 32u);
    }
}

// The state picks the event: "needs_sign_in", "found", "ready" and "missing" give sign-in
// required, setup required, ready and missing. Only "ready" counts as succeeded; the other three
// are unavailable.
TEST_F(HostSetupTest, EachAcceptedInstallationCountsOnceInReplyOrder) {
    host_.on("host.catalog", [](const FakeHost::Request& r) {
        return FakeHost::ok(
            r, {{"host", FakeHost::hostIdentity()},
                {"home", "/home/me"},
                {"providers", boost::json::array{installation("codex", "needs_sign_in"),
                                                 installation("acp-gemini", "found"),
                                                 installation("terminal", "ready"),
                                                 installation("claude", "missing")}}});
    });
    // The catalog is not kept, since this test is about the events that reading it leaves behind.
    run([&] { return local_client::host_setup::hostCatalog(*client_); });
    auto seen = providerEvents();
    // Must hold before the loop, which uses the same index for `expected` and its four entries.
    ASSERT_EQ(seen.size(), 4u);
    // The expected events in reply order. "acp-gemini" has no provider of its own in the analytics
    // and is reported as unknown.
    struct Expected {
        analytics::Event event;
        analytics::Outcome outcome;
        analytics::Provider provider;
    } expected[] = {
        {analytics::Event::providerSignInRequired, analytics::Outcome::unavailable,
         analytics::Provider::codex},
        {analytics::Event::providerSetupRequired, analytics::Outcome::unavailable,
         analytics::Provider::unknown},
        {analytics::Event::providerReady, analytics::Outcome::succeeded,
         analytics::Provider::terminal},
        {analytics::Event::providerMissing, analytics::Outcome::unavailable,
         analytics::Provider::claude},
    };
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].kind, expected[i].event) << i;
        EXPECT_EQ(seen[i].outcome, expected[i].outcome) << i;
        EXPECT_EQ(seen[i].provider, expected[i].provider) << i;
        EXPECT_EQ(seen[i].connection, analytics::Connection::local);
        EXPECT_EQ(seen[i].durationMilliseconds, 0u);
        // Each event stands for one installation and has no duration, as nothing was timed.
        EXPECT_EQ(seen[i].value, 1u);
    }
}

TEST_F(HostSetupTest, OneInstallationWithItsStartDefaults) {
    struct Row {
        const char* why;
        boost::json::object fields;
        std::string outcome;
        // What the caller should find as start defaults. A missing field gives none, while an
        // empty model in it refuses the reply instead of being read as none.
        std::optional<CoreProviderSettings> defaults;
    } rows[] = {
        {"no start defaults",
         {{"host", FakeHost::hostIdentity()}, {"installation", installation("codex")}},
         "ok",
         std::nullopt},
        {"start defaults",
         {{"host", FakeHost::hostIdentity()},
          {"installation", installation("codex")},
          {"start_defaults", {{"model", "gpt"}}}},
         "ok",
         CoreProviderSettings{"gpt", {}, {}, {}, {}}},
        {"empty start defaults field",
         {{"host", FakeHost::hostIdentity()},
          {"installation", installation("codex")},
          {"start_defaults", {{"model", ""}}}},
         "wrongResponse",
         std::nullopt},
        {"another installation",
         {{"host", FakeHost::hostIdentity()}, {"installation", installation("claude")}},
         "wrongResponse",
         std::nullopt},
        {"no installation", {{"host", FakeHost::hostIdentity()}}, "wrongResponse", std::nullopt},
        {"an invalid installation",
         {{"host", FakeHost::hostIdentity()},
          {"installation",
           [] {
               // A relative path to the executable makes an otherwise valid installation invalid.
               auto o = installation("codex");
               o["executable"] = "bin/codex";
               return o;
           }()}},
         "wrongResponse",
         std::nullopt},
    };
    for (const auto& row : rows) {
        // Checks the name on its way out, then answers with the row's reply. One row answers with
        // "claude", which is refused although it is valid, because "codex" was asked for.
        host_.on("host.provider", [&](const FakeHost::Request& r) {
            EXPECT_EQ(r.body.at("name"), "codex");
            return FakeHost::ok(r, row.fields);
        });
        clearEvents();
        std::optional<CoreProviderInstallation> found;
        EXPECT_EQ(failureOf([&] {
                      found = run([&] {
                          return local_client::host_setup::providerInstallation(*client_, "codex");
                      });
                  }),
                  row.outcome)
            << row.why;
        // An accepted installation counts once, as it does in a catalog, and a refused one not at
        // all.
        EXPECT_EQ(providerEvents().size(), row.outcome == "ok" ? 1u : 0u) << row.why;
        if (found) {
            EXPECT_EQ(found->startDefaults, row.defaults) << row.why;
        }
    }
}

// A listing must answer the question that was asked: same host, same requested path, same revision
// when one was given. Its entries must be direct children of the listed path, and its next
// position must move forward.
TEST_F(HostSetupTest, ListingChecks) {
    // A valid listing of one directory, with the given keys put over it.
    auto listing = [](boost::json::object more) {
        boost::json::object o{{"host", FakeHost::hostIdentity()},
                              {"requested_path", "/home/me"},
                              {"path", "/home/me"},
                              {"revision", "r1"},
                              {"directories", boost::json::array{entry("src", "/home/me/src")}}};
        // Replaces a key that is there and adds one that is not, such as `next_after`.
        for (auto& [key, value] : more)
            o[key] = value;
        return o;
    };
    // Here the listed path differs from the requested one, which is allowed: `requested_path` must
    // repeat the request, while `path` says what was listed.
    auto root = [](boost::json::array entries) {
        return boost::json::object{{"host", FakeHost::hostIdentity()},
                                   {"requested_path", "/home/me"},
                                   {"path", "/"},
                                   {"revision", "r1"},
                                   {"directories", std::move(entries)}};
    };
    // Each name fits its path, so only the number of entries can decide: 128 pass and 129 do not.
    auto many = [](std::size_t count) {
        boost::json::array out;
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(entry("d" + std::to_string(i), "/home/me/d" + std::to_string(i)));
        return out;
    };
    // An entry's path must be the listed path, one slash and the name. Under "/" the child "etc"
    // is therefore "/etc", and "//etc" is refused. The names ".", ".." and "a/b" are refused even
    // where the path agrees with them.
    struct Row {
        const char* why;
        boost::json::object fields;
        // Where the request starts. A reply's `next_after` must be above it and at most 65,536:
        // with 100 here, 65,536 passes, while 99, 100 and 65,537 do not.
        std::uint64_t after;
        // The revision the caller saw before, or none for a first page. If the host now answers
        // "r2" to "r1", the pages would come from different listings, so the reply is refused.
        std::optional<std::string> revision;
        std::string outcome;
    } rows[] = {
        {"as listed", listing({}), 0, std::nullopt, "ok"},
        {"the root's child", root({entry("etc", "/etc")}), 0, std::nullopt, "ok"},
        {"the root's child with two slashes", root({entry("etc", "//etc")}), 0, std::nullopt,
         "wrongResponse"},
        {"a name '.'", listing({{"directories", boost::json::array{entry(".", "/home/me/.")}}}), 0,
         std::nullopt, "wrongResponse"},
        {"a name '..'", listing({{"directories", boost::json::array{entry("..", "/home/me/..")}}}),
         0, std::nullopt, "wrongResponse"},
        {"an empty name", listing({{"directories", boost::json::array{entry("", "/home/me/")}}}), 0,
         std::nullopt, "wrongResponse"},
        {"a name with '/'",
         listing({{"directories", boost::json::array{entry("a/b", "/home/me/a/b")}}}), 0,
         std::nullopt, "wrongResponse"},
        {"a path elsewhere",
         listing({{"directories", boost::json::array{entry("src", "/tmp/src")}}}), 0, std::nullopt,
         "wrongResponse"},
        {"128 entries", listing({{"directories", many(128)}}), 0, std::nullopt, "ok"},
        {"129 entries", listing({{"directories", many(129)}}), 0, std::nullopt, "wrongResponse"},
        {"next_after 65,536", listing({{"next_after", 65536}}), 100, "r1", "ok"},
        {"next_after 65,537", listing({{"next_after", 65537}}), 100, "r1", "wrongResponse"},
        {"next_after equal to after", listing({{"next_after", 100}}), 100, "r1", "wrongResponse"},
        {"next_after below after", listing({{"next_after", 99}}), 100, "r1", "wrongResponse"},
        {"no requested_path",
         [&] {
             // Leaving the field out is refused like a wrong value, so the host cannot skip
             // repeating the path.
             auto o = listing({});
             o.erase("requested_path");
             return o;
         }(),
         0, std::nullopt, "wrongResponse"},
        {"another requested_path", listing({{"requested_path", "/home/me/"}}), 0, std::nullopt,
         "wrongResponse"},
        {"a relative path", listing({{"path", "home/me"}}), 0, std::nullopt, "wrongResponse"},
        {"a changed revision", listing({{"revision", "r2"}}), 30, "r1", "wrongResponse"},
        {"an empty revision", listing({{"revision", ""}}), 0, std::nullopt, "wrongResponse"},
        {"a revision of 161 bytes", listing({{"revision", std::string(161, 'r')}}), 0, std::nullopt,
         "wrongResponse"},
        {"another host", listing({{"host", std::string(32, 'b')}}), 0, std::nullopt,
         "wrongResponse"},
    };
    for (const auto& row : rows) {
        // Fresh in each pass. The handler refers to it, so each pass has to set its own handler
        // before it makes the call.
        std::optional<boost::json::object> sent;
        host_.on("host.directories", [&](const FakeHost::Request& r) {
            sent = r.body;
            return FakeHost::ok(r, row.fields);
        });
        std::optional<CoreHostDirectoryPage> page;
        EXPECT_EQ(failureOf([&] {
                      page = run([&] {
                          return local_client::host_setup::hostDirectories(*client_, "/home/me",
                                                                           row.after, row.revision);
                      });
                  }),
                  row.outcome)
            << row.why;
        // Holds for the refused rows too: the request did go out, so the refusal comes from
        // checking the reply and not the arguments.
        ASSERT_TRUE(sent) << row.why;
        // Sent even when it is 0, whereas the revision is left out when the caller has none.
        EXPECT_EQ(sent->at("after"), row.after) << row.why;
        EXPECT_EQ(sent->contains("revision"), row.revision.has_value()) << row.why;
        if (page) {
            EXPECT_EQ(page->revision, "r1");
            // A listing without `next_after` is the last page, and the caller gets no next
            // position instead of 0.
            EXPECT_EQ(page->next, row.fields.contains("next_after")
                                      ? std::optional<std::uint64_t>(
                                            row.fields.at("next_after").to_number<std::uint64_t>())
                                      : std::nullopt);
        }
    }
}

// The account keys are sent only for a selection, and then only those it fills in. The reply must
// repeat the path asked for and may not list a model twice.
TEST_F(HostSetupTest, ProviderModelsNameTheAccountOnlyWhenSelected) {
    boost::json::object model{{"model", "m"},
                              {"name", "M"},
                              {"description", ""},
                              {"efforts", boost::json::array{}},
                              {"is_default", true}};
    std::vector<boost::json::object> sent;
    // Repeats the name and path it was asked for, as the client compares the path with its own
    // request.
    host_.on("host.models", [&](const FakeHost::Request& r) {
        sent.push_back(r.body);
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"name", r.body.at("name")},
                                {"path", r.body.at("path")},
                                {"models", boost::json::array{model}}});
    });
    auto models =
        run([&] { return local_client::host_setup::readProviderModels(*client_, "claude", "/p"); });
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].model, "m");
    // A selection by pool: no account id, the pool's name and revision 7.
    run([&] {
        return local_client::host_setup::readProviderModels(
            *client_, "claude", "/p", CoreAccountLaunchSelection{std::nullopt, "pool", 7});
    });
    ASSERT_EQ(sent.size(), 2u);
    // Without a selection none of the three keys may appear, not even as null.
    for (const char* key : {"account_id", "account_pool", "account_revision"})
        EXPECT_FALSE(sent[0].contains(key)) << key;
    EXPECT_FALSE(sent[1].contains("account_id"));
    EXPECT_EQ(sent[1].at("account_pool"), "pool");
    EXPECT_EQ(sent[1].at("account_revision"), 7);

    // The same reply with another path: models read for a different directory must not be taken
    // for those of "/p".
    host_.on("host.models", [&](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"name", r.body.at("name")},
                                {"path", "/elsewhere"},
                                {"models", boost::json::array{model}}});
    });
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::host_setup::readProviderModels(*client_, "claude", "/p");
                  });
              }),
              "wrongResponse");
    // The path is right again, so the repeated model is the only thing left to refuse.
    host_.on("host.models", [&](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"name", r.body.at("name")},
                                {"path", r.body.at("path")},
                                {"models", boost::json::array{model, model}}});
    });
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::host_setup::readProviderModels(*client_, "claude", "/p");
                  });
              }),
              "wrongResponse");
}

// A challenge is asked for either a start, named by provider, path and mode, or a session, named
// by its target. The two forms do not mix their keys.
TEST_F(HostSetupTest, PermissionChallengesForAStartAndForASession) {
    std::vector<boost::json::object> sent;
    // Answers "bypass" whatever the request says, so it also serves the request that names no
    // mode.
    host_.on("permission.challenge", [&](const FakeHost::Request& r) {
        sent.push_back(r.body);
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"challenge", std::string(32, 'c')},
                                {"phrase", "I understand"},
                                {"mode", "bypass"}});
    });
    auto challenge = run([&] {
        return local_client::host_setup::permissionChallenge(
            *client_, CorePermissionMoment::start("claude", "/p", "bypass"));
    });
    EXPECT_EQ(challenge, (CorePermissionChallenge{std::string(32, 'c'), "I understand", "bypass"}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("name"), "claude");
    EXPECT_EQ(sent[0].at("path"), "/p");
    EXPECT_EQ(sent[0].at("mode"), "bypass");
    // There is no session yet at a start, so the request must not carry a target.
    EXPECT_FALSE(sent[0].contains("target"));

    // For a session the mode may be left open. The key is then missing from the request, and the
    // mode in the reply is accepted as it comes.
    run([&] {
        return local_client::host_setup::permissionChallenge(
            *client_, CorePermissionMoment::session(target(), std::nullopt));
    });
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].at("target"), encodeSessionTarget(target()));
    EXPECT_FALSE(sent[1].contains("mode"));

    // A copy of the session's target with only the host changed, so nothing but the host can cause
    // the refusal.
    auto elsewhere = target();
    elsewhere.host = identity('e');
    // The outcome reads like a refused reply, yet it is decided from the target before a request
    // is made.
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::host_setup::permissionChallenge(
                          *client_, CorePermissionMoment::session(elsewhere, "bypass"));
                  });
              }),
              "wrongResponse");
    EXPECT_EQ(sent.size(), 2u) << "nothing is sent for another host's session";

    // The mode agrees with the "m" asked for below, which leaves "short" to be refused; the
    // challenge accepted above has 32 characters.
    host_.on("permission.challenge", [&](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"challenge", "short"},
                                {"phrase", "p"},
                                {"mode", "m"}});
    });
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::host_setup::permissionChallenge(
                          *client_, CorePermissionMoment::start("claude", "/p", "m"));
                  });
              }),
              "wrongResponse");
}

} // namespace
} // namespace pelko
