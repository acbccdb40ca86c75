#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core-client/frame_connection/core_enrollment_connector.h"
#include "core-client/local_client/local_core_preview.h"
#include "core-client/local_client/testing/preview_grant_reply.h"
#include "core-client/local_client/tests/device_admin_fixture.h"
#include "core-client/local_client/tests/socket_connectors.h"
#include "core/json/json_error.h"
#include "core/json/json_writer.h"
#include "core/preview/preview_error.h"
#include "core/preview/testing/preview_fixtures.h"
#include "core/trust/testing/trust_status_json.h"

#include <functional>
#include <vector>

namespace pelko {
namespace {

using test_support::DeviceAdminFixture;
using test_support::FakeHost;
using test_support::legacyRelay;
using test_support::upgradedRelay;
namespace preview = local_client::preview;

// A direct or relay connector over the fake host's socket whose status-only copies say they
// reached this device, so the device status is read from the fake host too.
class PreviewConnector final : public CoreEnrollmentConnector {
  public:
    PreviewConnector(std::string path, std::shared_ptr<CoreCredentialStore> credentials,
                     Bytes deviceKey)
        : path_(std::move(path)), local_(path_), credentials_(std::move(credentials)),
          deviceKey_(std::move(deviceKey)) {}

    async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override {
        co_return co_await local_.connect();
    }
    std::shared_ptr<CoreCredentialStore> credentials() const override { return credentials_; }
    std::shared_ptr<CoreFrameConnector>
    enrollmentConnector(const CoreHostProfile&,
                        const std::optional<CoreEnrollmentInvitation>&) const override {
        return std::make_shared<test_support::SocketConnector>(
            path_, test_support::SocketConnectorOptions{true, std::nullopt, deviceKey_});
    }

  private:
    std::string path_;
    CoreLocalConnector local_;
    std::shared_ptr<CoreCredentialStore> credentials_;
    Bytes deviceKey_;
};

class PreviewRequestsTest : public DeviceAdminFixture {
  protected:
    void SetUp() override {
        DeviceAdminFixture::SetUp();
        credentials_->insert(reference_, device_);
        defaults();
    }
    // The answers of a host that serves previews of the fixture's session over a legacy relay.
    void defaults() {
        host_.on("session.status", [](const FakeHost::Request& r) { return FakeHost::status(r); });
        helloWith({std::string(preview::kScopedPreview)});
        relayWith(relayStatus(false, true));
        host_.on("device.status", [this](const FakeHost::Request& r) {
            return FakeHost::ok(r, deviceFields("approved", true));
        });
        host_.on("host.identity",
                 [](const FakeHost::Request& r) { return FakeHost::ok(r, identityFields()); });
    }
    void TearDown() override {
        for (const auto& client : remotes_)
            run([&] { return client->disconnect(); });
        DeviceAdminFixture::TearDown();
    }

    // A rotation of the fake host's key to 0x66, the key its relay routes derive from.
    static test_support::TrustRecordBuilder rotation() {
        test_support::TrustRecordBuilder record;
        record.host = 0xaa;
        return record;
    }
    static CoreTrustContext trust(const test_support::TrustRecordBuilder& record = rotation()) {
        return CoreTrustContext::fromCanonical(record.build());
    }
    static Bytes relayBytes(const CoreRelayEndpoint& endpoint) {
        return json::writeBytes(endpoint.toJSON());
    }
    // A review of the fixture's session reached through `endpoint`, unbound.
    static CorePreviewReview review(const CoreRelayEndpoint& endpoint = legacyRelay()) {
        CorePreviewReview r = test_support::previewReview();
        r.scope.target = target();
        r.browser.hostPublicKey = hostKey();
        r.browser.relay = relayBytes(endpoint);
        return r;
    }
    CorePreviewReview boundReview() const {
        CorePreviewReview r = review(upgradedRelay());
        r.browser.generation = CorePreviewGeneration(trust(), device_.publicKey);
        return r;
    }

    void helloWith(std::vector<std::string> words, bool withCapabilities = true) {
        words.emplace_back(LocalCoreClient::kRelayReaderLiveness);
        host_.on("hello", [words, withCapabilities](const FakeHost::Request& r) {
            return withCapabilities ? FakeHost::hello(r, words)
                                    : FakeHost::ok(r, FakeHost::helloFields());
        });
    }
    static boost::json::value route(const CoreRelayEndpoint& endpoint, bool ready) {
        auto o = CoreRelayEndpointWire::of(endpoint).toJSON().as_object();
        o["ready"] = ready;
        o["failure"] = "none";
        return o;
    }
    static boost::json::object relayStatus(bool upgradedReady, bool legacyReady,
                                           const CoreRelayEndpoint& legacy = legacyRelay(),
                                           const std::string& host = hostHex()) {
        return {{"host", host},
                {"host_public_key", coreHexString(hostKey())},
                {"relay_status",
                 {{"configured", true},
                  {"legacy", route(legacy, legacyReady)},
                  {"upgraded", route(upgradedRelay(), upgradedReady)},
                  {"upgrade_command", test_support::reference().string()}}}};
    }
    void relayWith(boost::json::object fields) { answer("relay.status", std::move(fields)); }

    boost::json::object deviceFields(const std::string& state, bool withTrust) const {
        boost::json::object o{{"host", hostHex()},
                              {"device", coreHexString(device_.publicKey)},
                              {"state", state},
                              {"permission", "control"}};
        if (withTrust)
            o["trust"] = test_support::trustStatusJSON(rotation());
        return o;
    }
    static boost::json::object identityFields() {
        return {{"host", hostHex()},
                {"host_public_key", coreHexString(hostKey())},
                {"trust", test_support::trustStatusJSON(rotation())},
                {"relay", route(upgradedRelay(), true)}};
    }

    // A client under a direct (or, with `relay`, relay) profile of the fake host.
    std::shared_ptr<LocalCoreClient> profileClient(std::optional<CoreTrustContext> pinned,
                                                   std::optional<CoreRelayEndpoint> relay) {
        // Made in one expression: GCC's optimiser took an empty optional profile, assigned in
        // two branches, for one read uninitialised.
        const CoreConnectionProfile connection =
            relay ? CoreConnectionProfile::relay(
                        CoreRelayHost(*relay, hostID(), hostKey(), reference_, std::move(pinned)))
                  : CoreConnectionProfile::direct(
                        CoreDirectHost(CoreNetworkEndpoint::validate("office.local", 7443),
                                       hostID(), hostKey(), reference_, std::move(pinned)));
        auto connector =
            std::make_shared<PreviewConnector>(host_.path(), credentials_, device_.publicKey);
        auto client = LocalCoreClient::make(io_.get_executor(),
                                            CoreHostProfile{Uuid::random(), "Office", connection},
                                            database_, connector);
        remotes_.push_back(client);
        return client;
    }

    std::string caseOf(const std::function<void()>& step) {
        try {
            step();
        } catch (const CorePreviewError& e) {
            return std::string(CorePreviewError::name(e.errorCase()));
        } catch (...) {
            return outcome([&] { throw; });
        }
        return "ok";
    }
    // A context has no empty value to start from.
    template <class Where>
    CorePreviewContext context(const std::shared_ptr<LocalCoreClient>& client, Where where) {
        auto wrapped = [&]() -> async::Awaitable<std::optional<CorePreviewContext>> {
            co_return co_await preview::previewContext(*client, where);
        };
        return *run(wrapped);
    }
    std::string contextOutcome(const std::shared_ptr<LocalCoreClient>& client,
                               CoreSessionTarget at = target()) {
        return caseOf([&] { context(client, at); });
    }
    std::string hostContextOutcome(const std::shared_ptr<LocalCoreClient>& client) {
        return caseOf([&] { context(client, hostID()); });
    }
    CorePreviewContext contextOf(const std::shared_ptr<LocalCoreClient>& client) {
        return context(client, target());
    }
    static std::string bodyText(const FakeHost::Request& r) {
        return std::string(r.frame.body.begin(), r.frame.body.end());
    }

    NoiseKeyPair device_{Bytes(32, 0x01)};
    Uuid reference_ = Uuid::random();
    std::shared_ptr<CoreMemoryCredentialStore> credentials_ =
        std::make_shared<CoreMemoryCredentialStore>();
    std::vector<std::shared_ptr<LocalCoreClient>> remotes_;
};

// ---- The context of a session ---------------------------------------------------------------

TEST_F(PreviewRequestsTest, ALocalSocketTakesTheUpgradedRouteOnlyWhenReady) {
    const CorePreviewContext legacy = contextOf(client_);
    EXPECT_EQ(legacy, (CorePreviewContext{hostID(), hostKey(), legacyRelay(), std::nullopt}));
    relayWith(relayStatus(true, true));
    EXPECT_EQ(contextOf(client_).relay, upgradedRelay());
    relayWith(relayStatus(false, false));
    EXPECT_EQ(contextOutcome(client_), "unavailable");
}

TEST_F(PreviewRequestsTest, ARelayProfileTakesTheGenerationOfItsOwnEndpoint) {
    relayWith(relayStatus(true, true));
    EXPECT_EQ(contextOf(profileClient(std::nullopt, legacyRelay())).relay, legacyRelay());
    EXPECT_EQ(contextOf(profileClient(std::nullopt, upgradedRelay())).relay, upgradedRelay());
    // The profile's legacy endpoint is not the one the host reports: changed, not unavailable.
    relayWith(relayStatus(true, false, legacyRelay("https://other.example/base")));
    EXPECT_EQ(contextOutcome(profileClient(std::nullopt, legacyRelay())), "changed");
    relayWith(relayStatus(true, false));
    EXPECT_EQ(contextOutcome(profileClient(std::nullopt, legacyRelay())), "unavailable");
}

TEST_F(PreviewRequestsTest, AHostThatCannotPreviewThisSessionIsRefusedInOrder) {
    struct Row {
        const char* name;
        std::function<void()> script;
        CoreSessionTarget at;
        std::string expected;
        std::size_t statusReads;
        std::size_t relayReads;
    };
    const CoreSessionTarget elsewhere{identity('d'), identity('b'), identity('c')};
    const std::vector<Row> rows = {
        {"no capabilities", [this] { helloWith({}, false); }, target(), "unavailable", 0, 0},
        {"another capability", [this] { helloWith({"scoped_preview_v2"}); }, target(),
         "unavailable", 0, 0},
        {"a target of another host", [] {}, elsewhere, "unavailable", 0, 0},
        {"a session that stopped",
         [this] {
             host_.on("session.status", [](const FakeHost::Request& r) {
                 return FakeHost::status(r, {{"state", "exited"}});
             });
         },
         target(), "expired", 1, 0},
        {"a relay status of another host",
         [this] { relayWith(relayStatus(true, true, legacyRelay(), std::string(32, 'd'))); },
         target(), "unavailable", 1, 1},
        {"all of it in order", [] {}, target(), "ok", 1, 1},
    };
    for (const auto& row : rows) {
        defaults();
        row.script();
        const std::size_t relayReads = host_.requestCount("relay.status");
        const std::size_t statusReads = host_.requestCount("session.status");
        EXPECT_EQ(contextOutcome(client_, row.at), row.expected) << row.name;
        EXPECT_EQ(host_.requestCount("session.status") - statusReads, row.statusReads) << row.name;
        EXPECT_EQ(host_.requestCount("relay.status") - relayReads, row.relayReads) << row.name;
    }
}

TEST_F(PreviewRequestsTest, ATrustContextNeedsTheSecondCapabilityAndTheHostForm) {
    const auto trusted = profileClient(trust(), std::nullopt);
    EXPECT_EQ(contextOutcome(trusted), "unavailable");
    EXPECT_EQ(host_.requestCount("device.status"), 0u);
    helloWith({std::string(preview::kScopedPreview), std::string(preview::kTrustedPreview)});
    const CorePreviewContext context = contextOf(trusted);
    EXPECT_EQ(context, (CorePreviewContext{hostID(), hostKey(), upgradedRelay(),
                                           CorePreviewGeneration(trust(), device_.publicKey)}));
    EXPECT_EQ(host_.requestCount("relay.status"), 0u);
}

// ---- The context of a host under a trust context ----------------------------------------------

TEST_F(PreviewRequestsTest, TheHostFormNeedsATrustedProfileBeforeAnyRequest) {
    EXPECT_EQ(hostContextOutcome(client_), "changed");
    EXPECT_EQ(hostContextOutcome(profileClient(std::nullopt, std::nullopt)), "changed");
    EXPECT_TRUE(host_.requests().empty());
}

TEST_F(PreviewRequestsTest, TheHostFormNeedsAnApprovedDeviceWithATrustStatus) {
    const auto trusted = profileClient(trust(), std::nullopt);
    for (const auto& [state, withTrust] :
         {std::pair{"pending", true}, std::pair{"approved", false}, std::pair{"revoked", true}}) {
        host_.on("device.status", [this, state, withTrust](const FakeHost::Request& r) {
            return FakeHost::ok(r, deviceFields(state, withTrust));
        });
        EXPECT_EQ(hostContextOutcome(trusted), "unavailable") << state << withTrust;
    }
    EXPECT_EQ(host_.requestCount("host.identity"), 0u);
}

TEST_F(PreviewRequestsTest, TheHostFormRefusesAnIdentityReplyThatDiffersInAnyField) {
    auto other = rotation();
    other.operation = 0x23;
    struct Row {
        const char* name;
        std::function<void(boost::json::object&)> change;
        bool throughRelay;
    };
    const std::vector<Row> rows = {
        {"another host", [](auto& o) { o["host"] = std::string(32, 'd'); }, false},
        {"no host", [](auto& o) { o.erase("host"); }, false},
        {"another host key", [](auto& o) { o["host_public_key"] = std::string(64, '7'); }, false},
        {"another trust", [&other](auto& o) { o["trust"] = test_support::trustStatusJSON(other); },
         false},
        {"no trust", [](auto& o) { o.erase("trust"); }, false},
        {"a relay not ready", [](auto& o) { o["relay"] = route(upgradedRelay(), false); }, false},
        {"a legacy relay", [](auto& o) { o["relay"] = route(legacyRelay(), true); }, false},
        {"no relay", [](auto& o) { o.erase("relay"); }, false},
        {"another endpoint than the relay host's",
         [](auto& o) { o["relay"] = route(upgradedRelay("https://other.example/base"), true); },
         true},
    };
    for (const auto& row : rows) {
        auto fields = identityFields();
        row.change(fields);
        answer("host.identity", fields);
        const auto client = profileClient(trust(), row.throughRelay ? std::optional(upgradedRelay())
                                                                    : std::nullopt);
        EXPECT_EQ(hostContextOutcome(client), "changed") << row.name;
    }
    answer("host.identity", identityFields());
    EXPECT_EQ(hostContextOutcome(profileClient(trust(), upgradedRelay())), "ok");
}

TEST_F(PreviewRequestsTest, TheHostFormResendsOnceForTheOwnersProofWithAPrompt) {
    host_.on("host.identity", FakeHost::provingOwner([](const FakeHost::Request& r) {
                 return FakeHost::ok(r, identityFields());
             }));
    const auto trusted = profileClient(trust(), std::nullopt);
    EXPECT_EQ(hostContextOutcome(trusted), "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("host.identity"), 1u);
    std::vector<CoreOwnerConfirmationEvent> prompts;
    run([&] {
        return trusted->setOwnerPrompt(
            [&prompts](CoreOwnerConfirmationEvent e) -> async::Awaitable<void> {
                prompts.push_back(e);
                co_return;
            });
    });
    EXPECT_EQ(hostContextOutcome(trusted), "ok");
    EXPECT_EQ(host_.requestCount("host.identity"), 3u);
    EXPECT_TRUE(host_.last("host.identity").body.contains("owner_confirmation"));
    // A host that keeps asking is refused after the one resend.
    host_.on("host.identity",
             [](const FakeHost::Request& r) { return refusal(r, "OwnerProofRequired"); });
    EXPECT_EQ(hostContextOutcome(trusted), "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("host.identity"), 5u);
}

// ---- Creating, revoking and reading a grant ----------------------------------------------------

TEST_F(PreviewRequestsTest, ACreationIsRefusedWhenTheReviewNoLongerMatchesTheContext) {
    answerCommand("preview.create");
    struct Row {
        const char* name;
        std::function<void(CorePreviewReview&)> change;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"a generation the context lacks",
         [](auto& r) {
             r.browser.generation = test_support::previewReview(true).browser.generation;
         },
         "changed"},
        {"another host key", [](auto& r) { r.browser.hostPublicKey = Bytes(32, 0x67); }, "changed"},
        {"another relay", [](auto& r) { r.browser.relay = relayBytes(upgradedRelay()); },
         "changed"},
        {"an invalid review", [](auto& r) { r.scope.lifetime = 59; }, "invalid"},
    };
    for (const auto& row : rows) {
        auto r = review();
        row.change(r);
        EXPECT_EQ(caseOf([&] { run([&] { return preview::createPreview(*client_, r); }); }),
                  row.expected)
            << row.name;
    }
    auto notAnEndpoint = review();
    notAnEndpoint.browser.relay = toBytes("not json");
    EXPECT_THROW(run([&] { return preview::createPreview(*client_, notAnEndpoint); }),
                 json::JsonError);
    EXPECT_EQ(host_.requestCount("preview.create"), 0u);
}

TEST_F(PreviewRequestsTest, RequestsCarryExactlyTheirKeys) {
    answerCommand("preview.create");
    answerCommand("preview.revoke");
    const auto r = review();
    const auto first = run([&] { return preview::createPreview(*client_, r); });
    EXPECT_EQ(first.id, r.id);
    const std::string target = R"({"host":")" + std::string(32, 'a') + R"(","session":")" +
                               std::string(32, 'b') + R"(","incarnation":")" +
                               std::string(32, 'c') + R"("})";
    const std::string id = r.id.string();
    const std::string grant = r.grantID.text();
    EXPECT_EQ(bodyText(host_.last("preview.create")),
              R"({"id":")" + id + R"(","target":)" + target + R"(,"preview_id":")" + grant +
                  R"(","browser_key":")" + coreHexString(r.browser.publicKey) +
                  R"(","op":"preview.create","command_id":")" + id +
                  R"(","port":5173,"ipv6":false,"expires_in":300})");
    // The same review is the same command: its id is already reserved.
    EXPECT_EQ(outcome([&] { run([&] { return preview::createPreview(*client_, r); }); }),
              "alreadyReserved");

    const Uuid revocation = *Uuid::parse("11111111-2222-3333-4444-555555555555");
    run([&] { return preview::revokePreview(*client_, r, revocation); });
    EXPECT_EQ(bodyText(host_.last("preview.revoke")),
              R"({"id":")" + revocation.string() + R"(","target":)" + target +
                  R"(,"preview_id":")" + grant + R"(","op":"preview.revoke","command_id":")" +
                  revocation.string() + R"("})");

    host_.on("preview.read", [](const FakeHost::Request& r) { return FakeHost::ok(r, {}); });
    EXPECT_EQ(outcome([&] { run([&] { return preview::readPreview(*client_, r); }); }),
              "wrongResponse");
    const auto read = host_.last("preview.read");
    EXPECT_EQ(bodyText(read), R"({"id":")" + read.id + R"(","target":)" + target +
                                  R"(,"preview_id":")" + grant + R"(","op":"preview.read"})");
}

TEST_F(PreviewRequestsTest, RevokeAndReadCheckTheTrustAloneAndReadTheGrantBack) {
    const auto r = review();
    host_.on("preview.read", [&r](const FakeHost::Request& q) {
        return FakeHost::ok(q, test_support::previewGrantReply(r, 1000, std::string(64, 'e')));
    });
    answerCommand("preview.revoke");
    const auto status = run([&] { return preview::readPreview(*client_, r); });
    EXPECT_TRUE(status.active);
    EXPECT_EQ(status.access.issuedAt, 1000u);
    EXPECT_EQ(status.mailboxToken, Bytes(32, 0xee));
    run([&] { return preview::revokePreview(*client_, r, Uuid::random()); });
    EXPECT_EQ(host_.requestCount("session.status"), 0u);
    EXPECT_EQ(host_.requestCount("relay.status"), 0u);

    // A bound review over a profile without that trust is changed, and nothing is sent.
    EXPECT_EQ(caseOf([&] { run([&] { return preview::readPreview(*client_, boundReview()); }); }),
              "changed");
    EXPECT_EQ(
        caseOf([&] {
            run([&] { return preview::revokePreview(*client_, boundReview(), Uuid::random()); });
        }),
        "changed");
    EXPECT_EQ(host_.requestCount("preview.read"), 1u);
    EXPECT_EQ(host_.requestCount("preview.revoke"), 1u);
}

TEST_F(PreviewRequestsTest, AReadRefusedForTheOwnersProofIsResentOnceWithAPrompt) {
    host_.on("preview.read", FakeHost::provingOwner(
                                 [](const FakeHost::Request& r) { return FakeHost::ok(r, {}); }));
    const auto r = review();
    EXPECT_EQ(outcome([&] { run([&] { return preview::readPreview(*client_, r); }); }),
              "refused:OwnerProofRequired");
    run([&] {
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    // Resent with the confirmation, and answered without "preview".
    EXPECT_EQ(outcome([&] { run([&] { return preview::readPreview(*client_, r); }); }),
              "wrongResponse");
    EXPECT_EQ(host_.requestCount("preview.read"), 3u);
}

} // namespace
} // namespace pelko
