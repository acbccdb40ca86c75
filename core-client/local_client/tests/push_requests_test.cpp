/*
 * Runs the push requests against the fake host: status, authorization, registration, live
 * activities and disabling. The authorization tests let the host grant a chosen subject and check
 * whether the client accepts it for its connection profile and the registration it sent. Clients
 * with a direct or relay profile still talk to the fake host's local socket, so only the profile
 * differs between them. The command tests follow a reserved command from its hook to the request
 * body and the stored row.
 */
#include "core-client/local_client/local_core_push.h"
#include "core-client/local_client/tests/device_admin_fixture.h"
#include "core/bytes/byte_helpers.h"
#include "core/relay/core_relay_egress.h"

#include <set>

namespace pelko::test_support {
namespace {

using Version = CoreRelayEndpoint::Version;
using Region = CorePushSubject::Region;
namespace push = local_client::push;

// Prints as 32 lower-case hex digits, "abab...", the form a subject's route takes.
const Bytes kRoute(16, 0xab);
const Bytes kRelayKey(32, 0x07);

// Carries no device key, key id or route fields; tests that need them set them on a copy. The
// token bytes AB 01 go out as "ab01".
CorePushRegistration registration() {
    return CorePushRegistration(Bytes{0xAB, 0x01}, "sh.pelko.app",
                                CorePushSubject::Environment::production, 3);
}

// Token, topic and environment come from the registration and so agree with it, which leaves
// route, region, version and epoch as the parts a row can get wrong.
CorePushSubject subjectFor(const CorePushRegistration& r, std::string route, Region region,
                           std::optional<Version> version = std::nullopt,
                           std::optional<std::uint32_t> epoch = std::nullopt) {
    return {r.apnsToken, r.topic, r.environment, std::move(route), region, version, epoch};
}

CoreRelayEndpoint legacyEndpoint(const std::string& url) {
    return CoreRelayEndpoint(url, kRoute);
}
// The route is derived from the key and the epoch, so a subject for this endpoint must derive its
// route with the same two values, as the relay rows do.
CoreRelayEndpoint selfCertifyingEndpoint(const std::string& url, std::uint32_t epoch) {
    return CoreRelayEndpoint(url, CoreRelayEgress::routeV2(kRelayKey, epoch), epoch, kRelayKey);
}

// Names without values: enough to demand that no further key is sent, even where a value such as
// the id is random.
std::set<std::string> keysOf(const boost::json::object& o) {
    std::set<std::string> keys;
    for (const auto& member : o)
        keys.emplace(member.key());
    return keys;
}

class PushRequestsTest : public DeviceAdminFixture {
  protected:
    // Makes a client whose profile says direct or relay while its connector dials the fake host's
    // socket. It also replaces the greeting on the shared host, so connect one client before
    // making another of the other kind.
    std::shared_ptr<LocalCoreClient> clientOver(CoreConnectionProfile connection) {
        if (connection.asRelay()) {
            // Both branches set the handler, because a direct client made after a relay one would
            // otherwise be greeted with the relay's capabilities.
            host_.on("hello", [](const FakeHost::Request& r) {
                auto fields = FakeHost::helloFields();
                fields["capabilities"] = {LocalCoreClient::kRelayReaderLiveness};
                return FakeHost::ok(r, fields);
            });
        } else {
            host_.on("hello", [](const FakeHost::Request& r) {
                return FakeHost::ok(r, FakeHost::helloFields());
            });
        }
        auto client = LocalCoreClient::make(
            io_.get_executor(), CoreHostProfile{Uuid::random(), "Office", std::move(connection)},
            database_, std::make_shared<CoreLocalConnector>(host_.path()));
        // Kept so that TearDown can disconnect it; a test that makes one client per row leaves
        // them all here until then.
        extra_.push_back(client);
        return client;
    }
    // The address is never dialled, since clientOver supplies its own connector; it only fills the
    // profile.
    static CoreConnectionProfile direct() {
        return CoreConnectionProfile::direct(
            CoreDirectHost(CoreNetworkEndpoint::validate("office.local", 7443), hostID(),
                           Bytes(32, 0x66), Uuid::random()));
    }
    static CoreConnectionProfile relay(CoreRelayEndpoint endpoint) {
        return CoreConnectionProfile::relay(
            CoreRelayHost(std::move(endpoint), hostID(), Bytes(32, 0x66), Uuid::random()));
    }

    // The host answers "push.authorize" with `subject` and a proof.
    void authorizeWith(const CorePushSubject& subject) {
        const CorePushAuthorization authorization{subject,
                                                  {1'700'000'000'000, std::string(43, 'n'), "s"}};
        // The handler copies these fields, so it stays valid after `subject` and the authorization
        // are gone.
        boost::json::object fields{{"push_authorization", authorization.toJSON()}};
        host_.on("push.authorize",
                 [fields](const FakeHost::Request& r) { return FakeHost::ok(r, fields); });
    }

    // Gives "ok" when the client accepts the authorization and the name of the failure otherwise.
    // The signature "s" is the one authorizeWith puts in, which shows that the host's proof is
    // handed on.
    std::string authorizeOutcome(LocalCoreClient& client,
                                 const CorePushRegistration& sent = registration()) {
        return failureOf([&] {
            const auto a = run([&] { return push::authorizePush(client, sent); });
            EXPECT_EQ(a.proof.signature, "s");
        });
    }

    // The extra clients disconnect first, while the base fixture that run() depends on is still
    // up.
    void TearDown() override {
        for (auto& client : extra_)
            run([&] { return client->disconnect(); });
        DeviceAdminFixture::TearDown();
    }

    std::vector<std::shared_ptr<LocalCoreClient>> extra_;
};

TEST_F(PushRequestsTest, StatusIsTheHostsOrWrongResponseWithoutIt) {
    host_.on("push.status", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"push_status",
                                 {{"configured", true},
                                  {"expires_at", 5},
                                  {"preferences", 7},
                                  {"state", "enabled"}}}});
    });
    const CorePushHostStatus status = run([&] { return push::pushStatus(*client_); });
    EXPECT_TRUE(status.configured);
    EXPECT_EQ(status.state, "enabled");
    // A status request has no arguments of its own, so op and id are the whole body.
    EXPECT_EQ(keysOf(lastBody("push.status")), (std::set<std::string>{"op", "id"}));

    // A successful reply that lacks push_status is not an empty status but a wrong response.
    host_.on("push.status", [](const FakeHost::Request& r) { return FakeHost::ok(r); });
    EXPECT_EQ(failureOf([&] { run([&] { return push::pushStatus(*client_); }); }), "wrongResponse");
    // A subject that breaks the route rule is the decoder's error, as it came.
    host_.on("push.status", [](const FakeHost::Request& r) {
        // The subject has no route version, so an epoch does not belong in it. The key is added to
        // the finished JSON because it has to break the rule on the host's side of the exchange.
        auto subject = subjectFor(registration(), "r", Region::global).toJSON();
        subject["route_epoch"] = 2;
        return FakeHost::ok(r, {{"push_status",
                                 {{"configured", true},
                                  {"expires_at", 5},
                                  {"preferences", 7},
                                  {"state", "enabled"},
                                  {"subject", subject}}}});
    });
    EXPECT_EQ(failureOf([&] { run([&] { return push::pushStatus(*client_); }); }),
              "CoreConnectionError");
}

// The request counts tell the story: 1 without a prompt, 3 after a confirmed resend, 5 when the
// host refuses the resend as well.
TEST_F(PushRequestsTest, OwnerProofIsResentOnceThroughTheConfirmation) {
    auto answer = [](const FakeHost::Request& r) {
        return FakeHost::ok(
            r,
            {{"push_status",
              {{"configured", false}, {"expires_at", 0}, {"preferences", 0}, {"state", "off"}}}});
    };
    // Refuses a request that comes without an owner proof and passes one that has it on to
    // `answer`.
    host_.on("push.status", FakeHost::provingOwner(answer));
    EXPECT_EQ(failureOf([&] { run([&] { return push::pushStatus(*client_); }); }),
              "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("push.status"), 1u);

    run([&] {
        // A prompt that returns without throwing counts as confirmed.
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    EXPECT_EQ(failureOf([&] { run([&] { return push::pushStatus(*client_); }); }), "ok");
    // Two more than before: the refused request and its resend with the proof.
    EXPECT_EQ(host_.requestCount("push.status"), 3u);

    // This host refuses even with a proof. The client must give up after one resend and hand the
    // refusal to the caller; without that limit it would ask again and again.
    host_.on("push.status", [](const FakeHost::Request& r) {
        return FakeHost::refuse(r, "OwnerProofRequired", {{"not_dispatched", true}});
    });
    EXPECT_EQ(failureOf([&] { run([&] { return push::pushStatus(*client_); }); }),
              "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("push.status"), 5u);
}

// The same subject is accepted over a direct connection in the next test ("no version"), so here
// it is the connection alone that rules it out.
TEST_F(PushRequestsTest, AuthorizationOverTheLocalSocketNeverMatches) {
    authorizeWith(subjectFor(registration(), coreHexString(kRoute), Region::global));
    EXPECT_EQ(authorizeOutcome(*client_), "wrongResponse");
    // The registration went as it was given.
    EXPECT_EQ(lastBody("push.authorize").at("push"), registration().toJSON());
}

// A direct profile knows no relay route to compare with. A self-certifying subject is accepted
// only if the registration carried a device key, as the first and third rows show; a legacy or
// unversioned one passes without it.
TEST_F(PushRequestsTest, AuthorizationOverADirectConnection) {
    CorePushRegistration keyed = registration();
    keyed.deviceKey = std::string(43, 'k');
    const std::string route = coreHexString(kRoute);
    struct Row {
        const char* name;
        bool withDeviceKey;
        std::optional<Version> version;
        std::optional<std::uint32_t> epoch;
        const char* outcome;
    } rows[] = {
        {"device key, self-certifying", true, Version::selfCertifying, 9u, "ok"},
        {"device key, legacy", true, Version::legacy, std::nullopt, "ok"},
        {"self-certifying", false, Version::selfCertifying, 9u, "wrongResponse"},
        {"legacy", false, Version::legacy, std::nullopt, "ok"},
        {"no version", false, std::nullopt, std::nullopt, "ok"},
    };
    // One client serves all rows, since only the host's answer and the registration change.
    auto client = clientOver(direct());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The subject looks the same with or without the device key; only the registration that is
        // sent differs.
        const CorePushRegistration sent = row.withDeviceKey ? keyed : registration();
        authorizeWith(subjectFor(sent, route, Region::global, row.version, row.epoch));
        EXPECT_EQ(authorizeOutcome(*client, sent), row.outcome);
    }
    // Another token, topic or environment never matches.
    CorePushSubject other = subjectFor(keyed, route, Region::global);
    // The topic alone is changed; token, environment and device key still fit, so nothing else can
    // cause the refusal.
    other.topic = "sh.pelko.other";
    authorizeWith(other);
    EXPECT_EQ(authorizeOutcome(*client, keyed), "wrongResponse");
}

// The region follows from the last piece of the relay's path: "/eu" and "/a/b/eu/" mean europe,
// while "/EU", "/eu/x" and an empty path mean global. So a trailing slash is ignored but case
// counts. The route must match in lower case, a missing version equals legacy, and a
// self-certifying endpoint demands both its version and its epoch.
TEST_F(PushRequestsTest, AuthorizationOverARelayNamesItsRouteRegionVersionAndEpoch) {
    const std::string route = coreHexString(kRoute);
    struct Row {
        const char* name;
        // For a self-certifying endpoint the right route is not enough: "another epoch" has the
        // route of epoch 4 but names epoch 5 and is refused.
        CoreRelayEndpoint endpoint;
        CorePushSubject subject;
        const char* outcome;
    } rows[] = {
        {"eu", legacyEndpoint("https://relay.example/eu"),
         subjectFor(registration(), route, Region::europe), "ok"},
        {"eu/", legacyEndpoint("https://relay.example/a/b/eu/"),
         subjectFor(registration(), route, Region::europe), "ok"},
        {"eu as global", legacyEndpoint("https://relay.example/eu"),
         subjectFor(registration(), route, Region::global), "wrongResponse"},
        {"EU", legacyEndpoint("https://relay.example/EU"),
         subjectFor(registration(), route, Region::global), "ok"},
        {"EU as europe", legacyEndpoint("https://relay.example/EU"),
         subjectFor(registration(), route, Region::europe), "wrongResponse"},
        {"no piece", legacyEndpoint("https://relay.example/"),
         subjectFor(registration(), route, Region::global), "ok"},
        {"no path", legacyEndpoint("https://relay.example"),
         subjectFor(registration(), route, Region::europe), "wrongResponse"},
        {"eu not last", legacyEndpoint("https://relay.example/eu/x"),
         subjectFor(registration(), route, Region::global), "ok"},
        {"upper-case route", legacyEndpoint("https://relay.example/"),
         subjectFor(registration(), "ABABABABABABABABABABABABABABABAB", Region::global),
         "wrongResponse"},
        {"legacy named", legacyEndpoint("https://relay.example/"),
         subjectFor(registration(), route, Region::global, Version::legacy), "ok"},
        {"no version against self-certifying", selfCertifyingEndpoint("https://relay.example/", 4),
         subjectFor(registration(), coreHexString(CoreRelayEgress::routeV2(kRelayKey, 4)),
                    Region::global),
         "wrongResponse"},
        {"self-certifying", selfCertifyingEndpoint("https://relay.example/", 4),
         subjectFor(registration(), coreHexString(CoreRelayEgress::routeV2(kRelayKey, 4)),
                    Region::global, Version::selfCertifying, 4u),
         "ok"},
        {"another epoch", selfCertifyingEndpoint("https://relay.example/", 4),
         subjectFor(registration(), coreHexString(CoreRelayEgress::routeV2(kRelayKey, 4)),
                    Region::global, Version::selfCertifying, 5u),
         "wrongResponse"},
        {"self-certifying against legacy", legacyEndpoint("https://relay.example/"),
         subjectFor(registration(), route, Region::global, Version::selfCertifying, 4u),
         "wrongResponse"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The endpoint is part of the profile, so each row needs its own client.
        auto client = clientOver(relay(row.endpoint));
        authorizeWith(row.subject);
        EXPECT_EQ(authorizeOutcome(*client), row.outcome);
        // The rule is asked directly as well. The proof is left empty here, so the verdict rests
        // on the subject, the registration and the connection alone.
        EXPECT_EQ(push::authorizationMatches(client->profile().connection, registration(),
                                             {row.subject, {}}),
                  std::string(row.outcome) == "ok");
    }
}

TEST_F(PushRequestsTest, CommandsCarryTheirRegistrationsAndReturnTheReservedCommand) {
    for (const char* op : {"push.register", "push.activity", "push.disable"})
        host_.on(op, [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });

    // Every optional field is filled, so that the registration can be compared whole and the
    // activity request below has something to leave out.
    CorePushRegistration full = registration();
    full.keyID = "key-1";
    full.deviceKey = std::string(43, 'k');
    full.routeVersion = Version::selfCertifying;
    full.routeEpoch = 3;
    const Uuid registerID = Uuid::random();
    int reserved = 0;
    // The hook must run once, after the command is reserved and before it is sent. That is why it
    // expects no push.register request yet.
    LocalCoreClient::ReservedHook hook =
        [&](const CorePendingCommand& c) -> async::Awaitable<void> {
        EXPECT_EQ(host_.requestCount("push.register"), 0u);
        EXPECT_EQ(c.id, registerID);
        ++reserved;
        co_return;
    };
    const CorePendingCommand registered =
        run([&] { return push::registerPush(*client_, full, registerID, hook); });
    EXPECT_EQ(registered.id, registerID);
    EXPECT_EQ(reserved, 1);
    EXPECT_EQ(lastBody("push.register").at("push"), full.toJSON());
    // The caller's command id doubles as the id of the request.
    EXPECT_EQ(lastBody("push.register").at("id"), boost::json::value(registerID.string()));

    std::vector<CoreLiveActivityCard> cards = {CoreLiveActivityCard("b", "tb", "gb", 1),
                                               CoreLiveActivityCard("a", "ta", "ga", 2)};
    const CoreLiveActivityTokens tokens(Bytes{0x5e}, CoreLiveActivityGrant{"st", "sg", 3}, cards);
    const Uuid activityID = Uuid::random();
    // Takes the same full registration but sends only part of it.
    const CorePendingCommand activity =
        run([&] { return push::registerLiveActivities(*client_, tokens, full, activityID); });
    EXPECT_EQ(activity.id, activityID);
    const boost::json::object sent = lastBody("push.activity").at("push").as_object();
    // Key id, device key, route version and route epoch are all set in `full`, yet none of them
    // may appear here.
    EXPECT_EQ(keysOf(sent), (std::set<std::string>{"apns_token", "topic", "environment",
                                                   "preferences", "live_activity"}));
    EXPECT_EQ(sent.at("preferences"), 15);
    EXPECT_EQ(sent.at("apns_token"), "ab01");
    EXPECT_EQ(sent.at("environment"), "production");
    EXPECT_EQ(sent.at("live_activity"), tokens.toJSON());

    const Uuid disableID = Uuid::random();
    const CorePendingCommand disabled = run([&] { return push::disablePush(*client_, disableID); });
    EXPECT_EQ(disabled.id, disableID);
    // "command_id" is the reserved-command send's own; the request adds nothing.
    EXPECT_EQ(keysOf(lastBody("push.disable")), (std::set<std::string>{"op", "id", "command_id"}));
    // The row in the database shows that disabling, too, goes through a reservation and can be
    // settled later.
    EXPECT_TRUE(stored(disableID).has_value());
}

} // namespace
} // namespace pelko::test_support
