/*
 * Checks how a connecting client proves to its host that it runs in the owner's application. After
 * the greeting the client asks "owner.app.prove" for a challenge, signs it with the installed key
 * and sends the key and the signature in a second request of the same name. The outcome reaches
 * the application as an event, and a proof that is refused or cannot be made leaves the connection
 * up. The key and the event handler are set through static calls, so the fixture installs them
 * before each test and takes them away after it.
 */
#include "core-client/devices/owner_app_key.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/local_client/tests/socket_connectors.h"
#include "core-client/sessions/core_request_trace.h"
#include "core/bytes/byte_helpers.h"

#include <algorithm>
#include <sodium.h>

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;
using test_support::SocketConnector;
using test_support::SocketConnectorOptions;

// A real libsodium key pair, new for each object, which stands in for the key that the application
// would supply.
class Ed25519Key final : public CoreOwnerAppKey {
  public:
    Ed25519Key() {
        // sodium_init must come before the key is made. It returns 1 when the library was already
        // set up, which happens from the second test on, so only a negative result is a failure.
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(public_, secret_);
    }
    Bytes publicKey() const override { return Bytes(public_, public_ + sizeof public_); }
    Bytes sign(ByteView message) const override {
        // A detached signature has a fixed size, so the buffer is allocated in full and the length
        // output is passed as null.
        Bytes signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_);
        return signature;
    }

  private:
    std::uint8_t public_[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t secret_[crypto_sign_SECRETKEYBYTES];
};

// Installs the key, records the events and keeps the proof request, so a test can look at both
// ends of the exchange.
class OwnerAppProofTest : public ClientFixture {
  protected:
    // The key is in place before a test connects, because connecting is what starts the proof. A
    // test about a missing key has to remove it first.
    void SetUp() override {
        ClientFixture::SetUp();
        key_ = std::make_shared<Ed25519Key>();
        CoreOwnerAppProof::install(key_);
        CoreOwnerAppProof::setHandler([this](const CoreOwnerAppProofEvent& e) {
            // The handler takes this mutex itself, so a test must not hold it while a call that
            // may raise an event is running.
            std::lock_guard guard(mutex_);
            events_.push_back(e);
        });
    }
    // The handler captures this fixture, so it has to be cleared before the fixture is destroyed.
    // Clearing the key keeps it from reaching the next test in the same process.
    void TearDown() override {
        ClientFixture::TearDown();
        CoreOwnerAppProof::install(nullptr);
        CoreOwnerAppProof::setHandler({});
    }
    std::vector<CoreOwnerAppProofEvent> events() {
        // Returns a copy made under the lock, so a test can compare it without holding the mutex.
        std::lock_guard guard(mutex_);
        return events_;
    }
    // The first "owner.app.prove" answers `challenge`; the second runs `second`.
    void script(std::string challenge,
                std::function<FakeHost::Action(const FakeHost::Request&)> second) {
        // Both requests have the same operation name and are told apart by "app_key", which only
        // the second one carries.
        host_.on("owner.app.prove", [this, challenge, second](const FakeHost::Request& r) {
            if (!r.body.contains("app_key"))
                return FakeHost::ok(r, {{"challenge", challenge}});
            // Kept before the scripted answer runs, so the request can be inspected even when the
            // answer is a refusal. An empty proof_ therefore means that no signed request arrived.
            proof_ = r;
            return second(r);
        });
    }

    std::shared_ptr<Ed25519Key> key_;
    std::mutex mutex_;
    std::vector<CoreOwnerAppProofEvent> events_;
    // Stays set from one connection to the next until a test resets it.
    std::optional<FakeHost::Request> proof_;
};

// The challenge is 32 bytes, sent as 64 hexadecimal digits. The key and the signature come back as
// hexadecimal text too, and the event for an accepted proof has neither a fingerprint nor an error
// code.
TEST_F(OwnerAppProofTest, AProvedKeySignsTheChallengeForThisHost) {
    const Bytes challenge(32, 0x42);
    script(coreHexString(challenge), [](const FakeHost::Request& r) { return FakeHost::ok(r); });
    run([&] { return client_->connect(); });
    ASSERT_TRUE(proof_.has_value());
    EXPECT_EQ(proof_->body.at("app_key").as_string(), coreHexString(key_->publicKey()).c_str());
    auto signature = coreDataFromHex(proof_->body.at("app_signature").as_string());
    // The decoding gives an empty optional for text that is not hexadecimal, so that is tested
    // before the size is read.
    ASSERT_TRUE(signature && signature->size() == crypto_sign_BYTES);
    const std::string host = FakeHost::hostIdentity();
    EXPECT_EQ(events(), (std::vector<CoreOwnerAppProofEvent>{
                            {CoreOwnerAppProofEvent::Case::proved, host, std::nullopt, {}}}));
    EXPECT_TRUE(state().connected);
}

// A challenge has to be 64 hexadecimal digits: 62 and 66 are one byte short and one byte long, and
// 64 times 'g' has the right length but the wrong digits. The client then drops the proof silently
// and stays connected.
TEST_F(OwnerAppProofTest, BadChallengesSendNoProofAndNoEvent) {
    for (std::string challenge :
         {std::string(62, 'a'), std::string(66, 'a'), std::string(64, 'g'), std::string()}) {
        proof_.reset();
        script(challenge, [](const FakeHost::Request& r) { return FakeHost::ok(r); });
        run([&] { return client_->connect(); });
        EXPECT_FALSE(proof_.has_value()) << challenge;
        EXPECT_TRUE(events().empty()) << challenge;
        EXPECT_TRUE(state().connected) << challenge;
        // Only a new connection starts a proof, so each round has to close its own before the next
        // challenge can be tried.
        run([&] { return client_->disconnect(); });
    }
}

// Three refusal codes mean that the owner has yet to approve this key, and their event carries the
// key's fingerprint. Another code is reported as a plain refusal, with the code itself and no
// fingerprint.
TEST_F(OwnerAppProofTest, OneEventPerRefusalKind) {
    const auto fingerprint = CoreOwnerAppProof::fingerprint(key_->publicKey());
    const std::string host = FakeHost::hostIdentity();
    struct Row {
        std::string code;
        CoreOwnerAppProofEvent event;
    } rows[] = {
        {"OwnerProofRequired",
         {CoreOwnerAppProofEvent::Case::requiresApproval, host, fingerprint, {}}},
        {"OwnerConfirmationRequired",
         {CoreOwnerAppProofEvent::Case::requiresApproval, host, fingerprint, {}}},
        {"OwnerAppKeyUnenrolled",
         {CoreOwnerAppProofEvent::Case::requiresApproval, host, fingerprint, {}}},
        {"PermissionDenied",
         {CoreOwnerAppProofEvent::Case::refused, host, std::nullopt, "PermissionDenied"}},
    };
    for (const auto& row : rows) {
        {
            // The inner block ends the lock before connect runs. Held any longer, it would block
            // the event handler, which needs the same mutex.
            std::lock_guard guard(mutex_);
            events_.clear();
        }
        // Refers to the row and not to a copy, so the whole connection has to run inside this turn
        // of the loop.
        script(std::string(64, 'a'), [&](const FakeHost::Request& r) {
            return FakeHost::refuse(r, row.code, {{"not_dispatched", true}});
        });
        run([&] { return client_->connect(); });
        EXPECT_EQ(events(), std::vector<CoreOwnerAppProofEvent>{row.event}) << row.code;
        EXPECT_TRUE(state().connected) << row.code;
        run([&] { return client_->disconnect(); });
    }
}

// Without an installed key even the request for a challenge is left out, so the count is 0 and not
// 1.
TEST_F(OwnerAppProofTest, WithoutAKeyNothingIsSent) {
    CoreOwnerAppProof::install(nullptr);
    script(std::string(64, 'a'), [](const FakeHost::Request& r) { return FakeHost::ok(r); });
    run([&] { return client_->connect(); });
    EXPECT_EQ(host_.requestCount("owner.app.prove"), 0u);
    EXPECT_TRUE(events().empty());
}

// One proof is two requests, so a first connection makes 2 and a second one brings the count to 4.
// Confirming a live connection sends another greeting but adds no proof and no event.
TEST_F(OwnerAppProofTest, OnlyANewConnectionProvesItselfNotOneGreetedAgain) {
    script(std::string(64, 'a'), [](const FakeHost::Request& r) { return FakeHost::ok(r); });
    run([&] { return client_->connect(); });
    EXPECT_EQ(host_.requestCount("owner.app.prove"), 2u);
    // Confirming names the connection by its generation, so this is read after connecting.
    const Uuid generation = state().generation;
    run([&] { return client_->confirmConnection(generation); });
    EXPECT_EQ(host_.requestCount("hello"), 2u);
    EXPECT_EQ(host_.requestCount("owner.app.prove"), 2u);
    EXPECT_EQ(events().size(), 1u);

    // A connection opened again after a drop proves itself again.
    run([&] { return client_->disconnect(); });
    run([&] { return client_->connect(); });
    EXPECT_EQ(host_.requestCount("owner.app.prove"), 4u);
}

// The greeting and both proof requests are recorded in the request trace like any other request,
// and the refusal of the proof completes its own entry.
TEST_F(OwnerAppProofTest, TheGreetingsAndTheProofAreInTheRequestTrace) {
    test_support::traceRequests();
    script(std::string(64, 'a'), [](const FakeHost::Request& r) {
        return FakeHost::refuse(r, "PermissionDenied", {{"not_dispatched", true}});
    });
    run([&] { return client_->connect(); });
    const Uuid generation = state().generation;
    run([&] { return client_->confirmConnection(generation); });
    const auto requests = host_.requests();
    // The order is the greeting, the request for a challenge, the signed proof and the greeting of
    // the confirmation, which puts the proof at index 2.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(test_support::untraced(requests), std::vector<std::string>{});
    const auto entries = CoreRequestTrace::shared().entries();
    // Both proof requests share an operation name, so the entry is found through the id of the
    // request. Searching by name could find the challenge request, which was not refused.
    const auto proof = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.correlation == CoreRequestTrace::correlationText(*Uuid::parse(requests[2].id));
    });
    ASSERT_NE(proof, entries.end());
    EXPECT_EQ(proof->operation, "owner.app.prove");
    EXPECT_EQ(proof->error, "PermissionDenied");
}

// The key is installed and the fake host would answer, so only the kind of profile or the
// connector's option can hold the proof back. Both connections still have to succeed.
TEST_F(OwnerAppProofTest, NeitherARemoteProfileNorAStatusOnlyConnectorProves) {
    script(std::string(64, 'a'), [](const FakeHost::Request& r) { return FakeHost::ok(r); });
    host_.on("device.status", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"device", std::string(64, 'b')},
                                {"state", "not_found"}});
    });
    CoreDirectHost direct(CoreNetworkEndpoint("studio.example", 7443),
                          CoreIdentity::fromHex(FakeHost::hostIdentity()), Bytes(32, 0x66),
                          Uuid::random());
    SocketConnectorOptions statusOnly;
    statusOnly.statusOnly = true;
    statusOnly.peerKey = Bytes(32, 0xbb);
    struct Row {
        const char* why;
        CoreConnectionProfile connection;
        SocketConnectorOptions options;
    } rows[] = {
        {"a direct profile", CoreConnectionProfile::direct(direct), {}},
        {"a status-only local connector", CoreConnectionProfile::localSocket(host_.path()),
         statusOnly},
    };
    for (const auto& row : rows) {
        // A client of its own for each row, since the profile and the connector are fixed when it
        // is made. Both rows reach the same fake host through its socket, including the one with a
        // direct profile.
        auto client = LocalCoreClient::make(
            io_.get_executor(), CoreHostProfile{Uuid::random(), "Host", row.connection}, database_,
            std::make_shared<SocketConnector>(host_.path(), row.options));
        EXPECT_EQ(failureOf([&] { run([&] { return client->connect(); }); }), "ok") << row.why;
        run([&] { return client->disconnect(); });
    }
    EXPECT_EQ(host_.requestCount("owner.app.prove"), 0u);
    EXPECT_TRUE(events().empty());
}

// The application may take its key away between the two requests. The proof under way holds its
// own reference and finishes with that key, and the reference must be gone once it is done.
TEST_F(OwnerAppProofTest, AKeyRemovedWhileAProofRunsStillSignsThatProof) {
    host_.on("owner.app.prove", [this](const FakeHost::Request& r) {
        if (r.body.contains("app_key")) {
            proof_ = r;
            return FakeHost::ok(r);
        }
        // The application takes its key away after the challenge went out.
        CoreOwnerAppProof::install(nullptr);
        return FakeHost::ok(r, {{"challenge", std::string(64, 'a')}});
    });
    const auto publicKey = key_->publicKey();
    // Watches the key without keeping it alive. After the reset below the fixture no longer owns
    // it, and the handler above then removes the installed one, so the running proof is the last
    // owner.
    std::weak_ptr<Ed25519Key> held = key_;
    key_.reset();
    run([&] { return client_->connect(); });
    ASSERT_TRUE(proof_.has_value());
    EXPECT_EQ(proof_->body.at("app_key").as_string(), coreHexString(publicKey).c_str());
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].kind, CoreOwnerAppProofEvent::Case::proved);
    // The proof let go of the key once it was done.
    EXPECT_TRUE(held.expired());

    // The next connection finds no key and sends nothing.
    run([&] { return client_->disconnect(); });
    run([&] { return client_->connect(); });
    // Still the 2 requests of the first connection, because the second found no key.
    EXPECT_EQ(host_.requestCount("owner.app.prove"), 2u);
}

} // namespace
} // namespace pelko
