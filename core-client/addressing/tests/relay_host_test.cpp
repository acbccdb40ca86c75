#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/connection_profile.h"
#include "core-client/addressing/relay_host.h"
#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core/base/testing/error_case.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace test_support;
using test_support::errorCaseOf;
using Case = CoreConnectionErrorCase;

CoreRelayHost relayHost(CoreRelayEndpoint endpoint, std::optional<CoreTrustContext> trust = {},
                        std::optional<CoreNetworkEndpoint> direct = {}, Bytes key = hostKey()) {
    return CoreRelayHost(std::move(endpoint), hostID(), std::move(key), reference(),
                         std::move(trust), std::move(direct));
}

TEST(CoreRelayHost, Rules) {
    EXPECT_NO_THROW(relayHost(legacyRelay()));
    EXPECT_NO_THROW(relayHost(upgradedRelay()));
    EXPECT_NO_THROW(relayHost(upgradedRelay(), trust()));
    struct Row {
        std::string name;
        std::function<void()> make;
    };
    const Row rows[] = {
        {"trust over a legacy endpoint", [] { relayHost(legacyRelay(), trust()); }},
        {"trust pinning another key", [] { relayHost(upgradedRelay(), trust(0x11, 0x67)); }},
        {"trust for another host", [] { relayHost(upgradedRelay(), trust(0x12, 0x66)); }},
        {"31-byte key", [] { relayHost(legacyRelay(), {}, {}, Bytes(31, 0x66)); }},
        {"33-byte key", [] { relayHost(legacyRelay(), {}, {}, Bytes(33, 0x66)); }},
        {"31-byte key with trust",
         [] { relayHost(upgradedRelay(), trust(), {}, Bytes(31, 0x66)); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(errorCaseOf<CoreConnectionError>(row.make), Case::invalidProfile) << row.name;
}

TEST(CoreRelayHost, Links) {
    const auto plain = relayHost(upgradedRelay());
    EXPECT_EQ(plain.link(), upgradedRelay().link());
    const auto trusted = relayHost(upgradedRelay(), trust());
    const auto link = trusted.link();
    EXPECT_EQ(std::count(link.begin(), link.end(), '#'), 2);
    EXPECT_EQ(link, upgradedRelay().link() + coreTrustFragment(trust()));

    const auto withDirect = relayHost(upgradedRelay(), {}, CoreNetworkEndpoint("10.0.0.2", 7443));
    EXPECT_NE(withDirect, plain);
    EXPECT_EQ(withDirect.link(), plain.link());
    const CoreRelayHost otherReference(upgradedRelay(), hostID(), hostKey(), Uuid::random());
    EXPECT_NE(otherReference, plain);
    EXPECT_EQ(otherReference.link(), plain.link());
}

const std::string kHostKeys = R"("hostID":"EREREREREREREREREREREQ==",)"
                              R"("hostPublicKey":"ZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmY=",)"
                              R"("credentialReference":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")";

std::string endpointJSON(const CoreRelayEndpoint& endpoint) {
    return json::write(endpoint.toJSON());
}

TEST(CoreRelayHost, JSONFormsAreByteExactAndReadBack) {
    const auto legacy = relayHost(legacyRelay());
    const std::string flat =
        R"({"endpoint":)" + endpointJSON(legacyRelay()) + "," + kHostKeys + "}";
    EXPECT_EQ(json::write(legacy.toJSON()), flat);
    EXPECT_EQ(CoreRelayHost::fromJSON(json::parse(flat)), legacy);

    const auto direct = relayHost(legacyRelay(), {}, CoreNetworkEndpoint("10.0.0.2", 7443));
    const std::string flatDirect =
        flat.substr(0, flat.size() - 1) + R"(,"direct":{"address":"10.0.0.2","port":7443}})";
    EXPECT_EQ(json::write(direct.toJSON()), flatDirect);
    EXPECT_EQ(CoreRelayHost::fromJSON(json::parse(flatDirect)), direct);

    const auto trusted = relayHost(upgradedRelay(), trust(), CoreNetworkEndpoint("10.0.0.2", 7443));
    const std::string generation = R"({"version":2,"generation":{"endpoint":)" +
                                   endpointJSON(upgradedRelay()) + "," + kHostKeys +
                                   R"(,"trust":)" + json::write(trust().toJSON()) +
                                   R"(},"direct":{"address":"10.0.0.2","port":7443}})";
    EXPECT_EQ(json::write(trusted.toJSON()), generation);
    EXPECT_EQ(CoreRelayHost::fromJSON(json::parse(generation)), trusted);

    const std::string nullDirect = flat.substr(0, flat.size() - 1) + R"(,"direct":null})";
    EXPECT_EQ(CoreRelayHost::fromJSON(json::parse(nullDirect)), legacy);
}

TEST(CoreRelayHost, VersionsAndShapes) {
    const std::string flatKeys = R"("endpoint":)" + endpointJSON(legacyRelay()) + "," + kHostKeys;
    auto profileError = [](const std::string& text) {
        return errorCaseOf<CoreConnectionError>(
            [&] { CoreRelayHost::fromJSON(json::parse(text)); });
    };
    EXPECT_EQ(profileError(R"({"version":3,)" + flatKeys + "}"), Case::invalidProfile);
    EXPECT_EQ(profileError(R"({"version":2,"hostID":"EREREREREREREREREREREQ==","generation":{}})"),
              Case::invalidProfile);
    EXPECT_EQ(profileError("{" + flatKeys + R"(,"generation":{}})"), Case::invalidProfile);
    EXPECT_FALSE(profileError(R"({"version":1,)" + flatKeys + "}"));
    // The endpoint's own version error passes through.
    EXPECT_EQ(errorCaseOf<CoreRelayVersionError>([&] {
                  CoreRelayHost::fromJSON(
                      json::parse(R"({"endpoint":{"version":3},)" + kHostKeys + "}"));
              }),
              CoreRelayVersionErrorCase::unsupported);
}

TEST(CoreConnectionProfile, JSONAndLinks) {
    const auto socket = CoreConnectionProfile::localSocket("/run/user/1000/pelko/host.sock");
    const std::string socketJSON =
        R"({"localSocket":{"path":"\/run\/user\/1000\/pelko\/host.sock"}})";
    EXPECT_EQ(json::write(socket.toJSON()), socketJSON);
    EXPECT_EQ(CoreConnectionProfile::fromJSON(json::parse(socketJSON)), socket);
    EXPECT_EQ(socket.link(), "/run/user/1000/pelko/host.sock");
    EXPECT_FALSE(socket.credentialReference());

    const auto relay = CoreConnectionProfile::relay(relayHost(upgradedRelay(), trust()));
    const std::string relayJSON =
        R"({"relay":{"_0":)" + json::write(relayHost(upgradedRelay(), trust()).toJSON()) + "}}";
    EXPECT_EQ(json::write(relay.toJSON()), relayJSON);
    EXPECT_EQ(CoreConnectionProfile::fromJSON(json::parse(relayJSON)), relay);
    EXPECT_EQ(relay.link(), relayHost(upgradedRelay(), trust()).link());
    EXPECT_EQ(relay.credentialReference(), reference());

    const CoreDirectHost directHost(CoreNetworkEndpoint("office.local", 7443), hostID(), hostKey(),
                                    reference());
    const auto direct = CoreConnectionProfile::direct(directHost);
    EXPECT_EQ(CoreConnectionProfile::fromJSON(direct.toJSON()), direct);
    EXPECT_EQ(direct.link(), "pelko-direct-v1://office.local:7443");
    EXPECT_NE(direct, socket);
}

TEST(CoreConnectionProfile, ExactlyOneCaseKey) {
    for (const std::string& text :
         {std::string(R"({"localSocket":{"path":"a"},"direct":{"_0":{}}})"), std::string("{}"),
          std::string(R"({"other":{}})")}) {
        try {
            CoreConnectionProfile::fromJSON(json::parse(text), "profile");
            ADD_FAILURE() << text;
        } catch (const json::JsonError& error) {
            EXPECT_EQ(error.errorCase(), json::JsonErrorCase::wrongType) << text;
            EXPECT_EQ(error.detail(), "Invalid number of keys found, expected one.");
            EXPECT_EQ(error.path(), "profile");
        }
    }
    EXPECT_EQ(
        CoreConnectionProfile::fromJSON(json::parse(R"({"localSocket":{"path":"a"},"extra":1})")),
        CoreConnectionProfile::localSocket("a"));
}

TEST(CoreHostProfile, JSONAndSameHost) {
    const CoreHostProfile profile{reference(), "Office",
                                  CoreConnectionProfile::localSocket("/tmp/host.sock")};
    const std::string fixture = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Office",)"
                                R"("connection":{"localSocket":{"path":"\/tmp\/host.sock"}}})";
    EXPECT_EQ(json::write(profile.toJSON()), fixture);
    EXPECT_EQ(CoreHostProfile::fromJSON(json::parse(fixture)), profile);

    auto renamed = profile;
    renamed.name = "Studio";
    EXPECT_NE(renamed, profile);
    EXPECT_TRUE(renamed.isSameHost(profile));
    auto moved = profile;
    moved.connection = CoreConnectionProfile::localSocket("/tmp/other.sock");
    EXPECT_FALSE(moved.isSameHost(profile));
    EXPECT_EQ(errorCaseOf<json::JsonError>([] {
                  CoreHostProfile::fromJSON(
                      json::parse(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"x"})"));
              }),
              json::JsonErrorCase::missingKey);
}

} // namespace
} // namespace pelko
