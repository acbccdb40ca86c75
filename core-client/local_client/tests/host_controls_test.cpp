/*
 * Checks the host status, the host commands and the host search of the local client against a fake
 * host. Replies are built from complete valid objects with one thing changed, so a row shows which
 * change makes the client refuse. Two kinds of refusal are kept apart: "wrongResponse" for a reply
 * that does not belong to the connected host, and "pelko.json" for one that lacks a field the
 * decoder needs. The search tests also follow the count of replies that is kept per connection
 * route.
 */
#include "core-client/local_client/local_core_host_controls.h"
#include "core-client/local_client/local_core_search.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/sessions/core_send_ledger.h"
#include "core/platform/user_defaults.h"

#include <cstdlib>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

// A complete status reply. The default host is the one the fake host connects as, so a row has to
// ask for a mismatch.
boost::json::object statusFields(std::string host = FakeHost::hostIdentity()) {
    return {{"host", host},
            {"name", "Studio"},
            {"version", "1.4.0"},
            {"build", 140},
            {"protocol", 3},
            {"os", {{"name", "Linux"}, {"version", "6.1"}}},
            {"hardware", {{"kind", "server"}, {"model", "x"}}},
            {"paused", true},
            {"storage", {{"database_bytes", 1}, {"history_bytes", 2}, {"file_bytes", 3}}},
            {"update", {{"can_self_update", false}, {"method", "host_app"}}},
            {"running_sessions", 0}};
}

// A complete search hit. The host sits inside the target, so a hit can name another host than the
// page that holds it.
boost::json::object hit(const std::string& host) {
    return {{"target",
             {{"host", host},
              {"session", std::string(32, 'b')},
              {"incarnation", std::string(32, 'c')}}},
            {"item", "i"},
            {"role", "user"},
            {"sequence", 1},
            {"snippet", "s"},
            {"ranges", boost::json::array{}},
            {"provider", "claude"},
            {"project", "/p"}};
}

using HostControlsTest = ReservedCommandFixture;

// The identity is compared strictly: capitals, another host and a missing host are all refused as
// the wrong response, while a missing storage figure fails in decoding.
TEST_F(HostControlsTest, TheStatusMustNameTheConnectedHost) {
    struct Row {
        const char* why;
        boost::json::object fields;
        std::string outcome;
    } rows[] = {
        {"this host", statusFields(), "ok"},
        {"this host in capitals", statusFields(std::string(32, 'A')), "wrongResponse"},
        {"another host", statusFields(std::string(32, 'b')), "wrongResponse"},
        {"no host",
         [] {
             // Starts from a valid reply and takes one field away, so nothing else can be the
             // cause of the refusal.
             auto o = statusFields();
             o.erase("host");
             return o;
         }(),
         "wrongResponse"},
        {"no file bytes",
         [] {
             auto o = statusFields();
             o["storage"].as_object().erase("file_bytes");
             return o;
         }(),
         "pelko.json"},
    };
    // Connects before the rows start, so that their outcomes depend on the status reply and not on
    // making the connection.
    run([&] { return client_->connect(); });
    for (const auto& row : rows) {
        // The handler refers to this pass's `row` and is replaced in the next pass before another
        // request goes out.
        host_.on("host.status",
                 [&](const FakeHost::Request& r) { return FakeHost::ok(r, row.fields); });
        std::optional<CoreComputerStatus> status;
        EXPECT_EQ(failureOf([&] {
                      status =
                          run([&] { return local_client::host_controls::hostStatus(*client_); });
                  }),
                  row.outcome)
            << row.why;
        // Filled only when the call returned, so the refused rows skip these checks.
        if (status) {
            EXPECT_TRUE(status->paused);
            EXPECT_EQ(status->hardware.kind, CoreComputerHardware::server);
        }
    }
    host_.on("host.status",
             [](const FakeHost::Request& r) { return refusal(r, "OwnerProofRequired"); });
    EXPECT_EQ(
        failureOf([&] { run([&] { return local_client::host_controls::hostStatus(*client_); }); }),
        "refused:OwnerProofRequired")
        << "no owner prompt: the refusal reaches the caller";
}

TEST_F(HostControlsTest, CommandsGoOutReservedWithTheirKeys) {
    // One list for the three operations, so its order is the order in which the commands reached
    // the host.
    std::vector<boost::json::object> sent;
    for (const char* op : {"host.rename", "host.pause", "repo.approve_hooks"}) {
        host_.on(op, [&](const FakeHost::Request& r) {
            sent.push_back(r.body);
            return receipt(r, "dispatched", 0);
        });
    }
    // A separate id for each command, so that the lookups in the store at the end cannot find one
    // command in place of another.
    const Uuid rename = Uuid::random(), resume = Uuid::random(), hooks = Uuid::random();
    int hooked = 0;
    // Counts its calls. It is a coroutine because the client awaits the hook, hence the
    // `co_return` with nothing to return.
    LocalCoreClient::ReservedHook hook = [&](const CorePendingCommand&) -> async::Awaitable<void> {
        ++hooked;
        co_return;
    };
    auto renamed = run(
        [&] { return local_client::host_controls::renameHost(*client_, "Studio", rename, hook); });
    auto resumed = run(
        [&] { return local_client::host_controls::setHostPaused(*client_, false, resume, hook); });
    // No hook is passed here: the argument is optional, and the command is reserved without it.
    auto approved = run([&] {
        return local_client::host_controls::approveRepositoryHooks(*client_, "/p", "sha", hooks);
    });
    // Two of the three commands were given the hook, and it ran once for each.
    EXPECT_EQ(hooked, 2);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].at("name"), "Studio");
    // The id the caller chose is the id on the wire, so the caller can recognise its command
    // later.
    EXPECT_EQ(sent[0].at("id"), boost::json::value(rename.string()));
    EXPECT_EQ(sent[1].at("paused"), false) << "resuming sends the key, not its absence";
    EXPECT_EQ(sent[2].at("project"), "/p");
    EXPECT_EQ(sent[2].at("data"), "sha");
    // The receipt moves a command to dispatched, and its record can still be found by id
    // afterwards.
    for (const auto* command : {&renamed, &resumed, &approved}) {
        EXPECT_EQ(command->lifecycle, CoreCommand(CoreCommand::State::dispatched, 0, 0));
        EXPECT_TRUE(stored(command->id));
    }
}

TEST_F(HostControlsTest, SearchClampsItsLengthAndSendsOnlyTheGivenKeys) {
    std::vector<boost::json::object> sent;
    host_.on("host.search", [&](const FakeHost::Request& r) {
        sent.push_back(r.body);
        return FakeHost::ok(r,
                            {{"host", FakeHost::hostIdentity()}, {"hits", boost::json::array{}}});
    });
    // Pairs of the limit asked for and the length sent. The range is 1 to 50: -5 and 0 become 1,
    // 51 and 1000 become 50, and values inside it pass unchanged.
    const std::pair<std::int64_t, std::int64_t> lengths[] = {{-5, 1},  {0, 1},   {1, 1},    {2, 2},
                                                             {50, 50}, {51, 50}, {1000, 50}};
    for (const auto& [limit, length] : lengths) {
        // `limit` is a structured binding, which a lambda cannot capture by reference before
        // C++20, so it is copied under its own name.
        auto page = run([&, limit = limit] {
            return local_client::search::searchHost(*client_, "needle", std::nullopt, std::nullopt,
                                                    limit, 0);
        });
        EXPECT_TRUE(page.hits.empty());
        // The reply has no `next_after`, which reads as no further page and not as zero.
        EXPECT_FALSE(page.nextAfter);
        // Stops the test here if nothing was sent, since `back()` on an empty vector is undefined.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().at("length"), length) << limit;
        EXPECT_EQ(sent.back().at("after"), 0);
        EXPECT_EQ(sent.back().at("data"), "needle");
        // Filters that were not given leave no key at all, neither null nor an empty string.
        EXPECT_FALSE(sent.back().contains("provider") || sent.back().contains("project"));
    }
    // With both filters given and a start of 40, the same call must send all three values as they
    // are.
    run([&] {
        return local_client::search::searchHost(*client_, "needle", "codex", "/p", 10, 40);
    });
    EXPECT_EQ(sent.back().at("provider"), "codex");
    EXPECT_EQ(sent.back().at("project"), "/p");
    EXPECT_EQ(sent.back().at("after"), 40);
}

// One foreign hit refuses the whole page, even behind a good one; the client does not drop the hit
// and return the rest.
TEST_F(HostControlsTest, EverySearchReplyIsCountedAndForeignHitsRefuseThePage) {
    struct Row {
        const char* why;
        boost::json::object fields;
        std::string outcome;
    } rows[] = {
        {"two hits of this host",
         {{"host", FakeHost::hostIdentity()},
          {"hits",
           boost::json::array{hit(FakeHost::hostIdentity()), hit(FakeHost::hostIdentity())}},
          {"next_after", 2}},
         "ok"},
        {"a second hit of another host",
         {{"host", FakeHost::hostIdentity()},
          {"hits", boost::json::array{hit(FakeHost::hostIdentity()), hit(std::string(32, 'e'))}}},
         "wrongResponse"},
        {"the host in capitals",
         {{"host", std::string(32, 'A')}, {"hits", boost::json::array{}}},
         "wrongResponse"},
        {"a hit without ranges",
         {{"host", FakeHost::hostIdentity()}, {"hits", boost::json::array{[] {
                                                   auto o = hit(FakeHost::hostIdentity());
                                                   o.erase("ranges");
                                                   return o;
                                               }()}}},
         "pelko.json"},
    };
    // Connecting comes before the baseline is read, so whatever it may count is not taken for a
    // search reply.
    run([&] { return client_->connect(); });
    std::int64_t expected = counted("direct");
    for (const auto& row : rows) {
        host_.on("host.search",
                 [&](const FakeHost::Request& r) { return FakeHost::ok(r, row.fields); });
        std::optional<CoreSearchPage> page;
        EXPECT_EQ(failureOf([&] {
                      page = run([&] {
                          return local_client::search::searchHost(*client_, "q", std::nullopt,
                                                                  std::nullopt, 5, 0);
                      });
                  }),
                  row.outcome)
            << row.why;
        // Raised for refused rows too: a reply counts because it arrived, not because it was
        // accepted. After the four rows the count is four above the baseline.
        EXPECT_EQ(counted("direct"), ++expected) << row.why << ": one count per reply";
        if (page) {
            // Only the first row gets here, with its two hits and its `next_after` of 2.
            EXPECT_EQ(page->hits.size(), 2u);
            EXPECT_EQ(page->nextAfter, 2u);
        }
    }
    // The replies came over the direct route, so nothing may be booked under the relay.
    EXPECT_EQ(counted("relay"), 0);
    EXPECT_TRUE(platform::UserDefaults::standard().value(CoreSendLedger::kSince));
}

} // namespace
} // namespace pelko
