/*
 * Connects a LocalCoreClient through a connector that reports itself as status-only and checks
 * that a single device.status exchange takes the place of hello. Each test installs the host's
 * reply with answer, builds a client whose connector may know a peer key or carry an invitation,
 * and connects. The result is then read from the failure text, the client's state, the host's
 * request counts and the binding stored in the database. The reply has to be installed before
 * connect, because the greeting is sent during that call.
 */
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/local_client/tests/socket_connectors.h"
#include "core-storage/commands/command_operations.h"
#include "core/bytes/byte_helpers.h"

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;
using test_support::SocketConnector;
using test_support::SocketConnectorOptions;

// Serves twice: as the key that keyed connections report for their peer and, in hex, as the
// reply's "device". The greeting passes when the two agree. Its 32 bytes make 64 hex digits, so
// the "another device" row is well formed but different.
const Bytes kDeviceKey(32, 0x0b);

// The endpoint is never dialled here, since SocketConnector goes to the fake host's socket. The
// identity matters: it is what the reply's "host" is compared with.
CoreHostProfile directProfile() {
    CoreDirectHost host(CoreNetworkEndpoint("studio.example", 7443),
                        CoreIdentity::fromHex(FakeHost::hostIdentity()), Bytes(32, 0x66),
                        Uuid::random());
    return CoreHostProfile{Uuid::random(), "Studio", CoreConnectionProfile::direct(host)};
}

// Carries the same host identity and key bytes as directProfile, so an enrollment row fails for
// its review or peer key and not for naming a different host.
CoreEnrollmentInvitation invitation() {
    CoreEnrollmentInvitation::Fields fields;
    fields.hostID = CoreIdentity::fromHex(FakeHost::hostIdentity());
    fields.hostPublicKey = Bytes(32, 0x66);
    // Counted from the current time so that the invitation is still valid while the test runs.
    fields.expiresAt = std::chrono::system_clock::now() + std::chrono::hours(1);
    fields.invitationID = Bytes(16, 0x77);
    fields.secret = Bytes(32, 0x88);
    return CoreEnrollmentInvitation(std::move(fields));
}

// A complete reply that the greeting accepts. The table removes or replaces one field at a time,
// so a refusal can be traced to that field.
boost::json::object deviceStatus() {
    return {{"host", FakeHost::hostIdentity()},
            {"device", coreHexString(kDeviceKey)},
            {"state", "approved"},
            {"permission", "control"}};
}

SocketConnectorOptions keyed(std::optional<CoreEnrollmentInvitation> invitation = std::nullopt) {
    SocketConnectorOptions options;
    options.invitation = std::move(invitation);
    options.peerKey = kDeviceKey;
    return options;
}
// With peerKey left empty, SocketConnector::connect hands out the plain connection instead of
// wrapping it in a KeyedConnection.
SocketConnectorOptions unkeyed(std::optional<CoreEnrollmentInvitation> invitation = std::nullopt) {
    SocketConnectorOptions options;
    options.invitation = std::move(invitation);
    return options;
}

class StatusOnlyGreetingTest : public ClientFixture {
  protected:
    // Takes the options by value, so setting statusOnly leaves the caller's row as it was. The
    // client shares database_ with the fixture, which lets bound see what connect wrote.
    std::shared_ptr<LocalCoreClient> statusOnlyClient(SocketConnectorOptions options) {
        options.statusOnly = true;
        return LocalCoreClient::make(io_.get_executor(), directProfile(), database_,
                                     std::make_shared<SocketConnector>(host_.path(), options));
    }
    void answer(boost::json::object fields) {
        // The fields are captured by value because the handler runs after answer has returned.
        host_.on("device.status", [fields](const FakeHost::Request& r) {
            // The greeting's request carries nothing but its id and op.
            if (r.body.size() != 2)
                return FakeHost::refuse(r, "UnexpectedKeys");
            return FakeHost::ok(r, fields);
        });
    }
    // Reads the stored binding in a database turn; nullopt means that no host is bound to the
    // endpoint.
    std::optional<CoreIdentity> bound(const std::string& endpoint) {
        auto read = [endpoint](storage::CoreConversationDatabase& d) {
            return storage::commands::hostBinding(d, endpoint);
        };
        return turn(read);
    }
};

TEST_F(StatusOnlyGreetingTest, AReadableDeviceStatusForThisPeerCompletesTheConnection) {
    answer(deviceStatus());
    auto client = statusOnlyClient(keyed());
    EXPECT_EQ(run([&] { return client->connect(); }).text(), FakeHost::hostIdentity());
    EXPECT_EQ(host_.requestCount("hello"), 0u);
    EXPECT_EQ(host_.requestCount("device.status"), 1u);
    auto greeted = run([&] { return client->state(); });
    EXPECT_TRUE(greeted.connected);
    // No hello was decoded, so there is none to keep.
    EXPECT_FALSE(greeted.hostHello.has_value());
    EXPECT_EQ(bound(client->endpoint()), CoreIdentity::fromHex(FakeHost::hostIdentity()));
    run([&] { return client->disconnect(); });
}

// Each row gets its own client and connector but shares the host and database. "ok" stands for a
// connect that threw nothing.
TEST_F(StatusOnlyGreetingTest, RepliesAndConnectionsTheGreetingRefuses) {
    auto without = [](const char* key) {
        auto fields = deviceStatus();
        fields.erase(key);
        return fields;
    };
    auto with = [](const char* key, auto value) {
        auto fields = deviceStatus();
        fields[key] = boost::json::value_from(value);
        return fields;
    };
    struct Row {
        const char* why;
        boost::json::object fields;
        SocketConnectorOptions options;
        const char* expected;
    } rows[] = {
        {"no host", without("host"), keyed(), "wrongResponse"},
        {"no device", without("device"), keyed(), "wrongResponse"},
        {"no state", without("state"), keyed(), "wrongResponse"},
        {"an unknown state", with("state", "lost"), keyed(), "wrongResponse"},
        {"another device", with("device", std::string(64, 'c')), keyed(), "wrongResponse"},
        {"approved without a permission", without("permission"), keyed(), "wrongResponse"},
        {"a connection that knows no peer key", deviceStatus(), unkeyed(), "wrongResponse"},
        {"an invitation and no review", deviceStatus(), keyed(invitation()),
         "refused:EnrollmentUpgradeRequired"},
        {"an invitation and review 2", with("enrollment_review", 2), keyed(invitation()),
         "refused:EnrollmentUpgradeRequired"},
        {"an invitation, review 1 and no peer key", with("enrollment_review", 1),
         unkeyed(invitation()), "wrongResponse"},
        {"an invitation and review 1", with("enrollment_review", 1), keyed(invitation()), "ok"},
        {"review without an invitation is not read", with("enrollment_review", 0), keyed(), "ok"},
    };
    for (const auto& row : rows) {
        answer(row.fields);
        auto client = statusOnlyClient(row.options);
        EXPECT_EQ(failureOf([&] { run([&] { return client->connect(); }); }), row.expected)
            << row.why;
        // A refused greeting must also leave the client disconnected, not just report an error.
        EXPECT_EQ(run([&] { return client->state(); }).connected, row.expected == std::string("ok"))
            << row.why;
        run([&] { return client->disconnect(); });
    }
    // Checked once after all rows: neither a refusal nor a success may fall back to hello.
    EXPECT_EQ(host_.requestCount("hello"), 0u);
}

// The 32 digits form a valid identity, so the reply is readable and fails for naming a different
// host. That is why the error is CoreConnectionError and not the wrongResponse of a malformed
// reply.
TEST_F(StatusOnlyGreetingTest, AnotherHostIsRefusedBeforeAnythingIsBound) {
    auto fields = deviceStatus();
    fields["host"] = std::string(32, 'b');
    answer(fields);
    auto client = statusOnlyClient(keyed());
    EXPECT_EQ(failureOf([&] { run([&] { return client->connect(); }); }), "CoreConnectionError");
    // An empty binding shows that the host was compared before the database was written.
    EXPECT_FALSE(bound(client->endpoint()).has_value());
}

} // namespace
} // namespace pelko
