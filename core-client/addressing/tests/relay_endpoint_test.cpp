#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/relay_endpoint.h"
#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core/base/testing/error_case.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/noise_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/platform/strings_table.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace test_support;
using test_support::errorCaseOf;
using Case = CoreConnectionErrorCase;
using Version = CoreRelayEndpoint::Version;

TEST(CoreRelayEgress, RouteV2Vector) {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    // Computed independently from the definition (SHA-256 of label, 2, epoch, key).
    EXPECT_EQ(coreHexString(CoreRelayEgress::routeV2(key, 7)), "c2477406adfa4ab6e776bb100717666c");
    EXPECT_EQ(errorCaseOf<NoiseError>([] { CoreRelayEgress::routeV2(Bytes(31), 0); }),
              NoiseErrorCase::malformed);
    EXPECT_EQ(errorCaseOf<NoiseError>([] { CoreRelayEgress::routeV2(Bytes(33), 0); }),
              NoiseErrorCase::malformed);
}

TEST(CoreRelayEndpoint, VersionFromRaw) {
    EXPECT_EQ(CoreRelayEndpoint::version(1), Version::legacy);
    EXPECT_EQ(CoreRelayEndpoint::version(2), Version::selfCertifying);
    EXPECT_FALSE(CoreRelayEndpoint::version(0));
    EXPECT_FALSE(CoreRelayEndpoint::version(3));
}

std::string urlOfLength(std::size_t bytes) {
    std::string url = "https://relay.example/";
    url += std::string(bytes - url.size(), 'p');
    return url;
}

TEST(CoreRelayEndpoint, URLRules) {
    struct Row {
        std::string url;
        bool valid;
    };
    const Row rows[] = {
        {"https://relay.example", true},
        {"https://relay.example/any/path/", true},
        {"https://relay.example:8443/v", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.1", true},
        {"http://[::1]:9000/", true},
        {"http://localhost:8080", false},
        {"http://127.0.0.2", false},
        {"http://relay.example", false},
        {"HTTPS://relay.example", false},
        {"Https://relay.example", false},
        {"wss://relay.example", false},
        {"https://@relay.example", false},
        {"https://user@relay.example", false},
        {"https://user:pass@relay.example", false},
        {"https://relay.example?", false},
        {"https://relay.example/?a=1", false},
        {"https://relay.example#", false},
        {"https://relay.example/#top", false},
        {"https://", false},
        {"https:///path", false},
        {"relay.example", false},
        {"https://relay.example/\xc3\xa9", false}, // not a URL until percent-encoded
        {"not a url", false},
        {urlOfLength(1800), true},
        {urlOfLength(1801), false},
    };
    for (const auto& row : rows) {
        auto error = errorCaseOf<CoreConnectionError>(
            [&] { CoreRelayEndpoint::validate(row.url, Bytes(16)); });
        if (row.valid)
            EXPECT_FALSE(error) << row.url;
        else
            EXPECT_EQ(error, Case::invalidProfile) << row.url;
    }
}

TEST(CoreRelayEndpoint, RouteAndKeyRules) {
    const std::string url = "https://relay.example";
    auto fails = [](auto&& make) {
        return errorCaseOf<CoreConnectionError>(make) == Case::invalidProfile;
    };
    EXPECT_TRUE(fails([&] { CoreRelayEndpoint(url, Bytes(15)); }));
    EXPECT_TRUE(fails([&] { CoreRelayEndpoint(url, Bytes(17)); }));
    EXPECT_NO_THROW(CoreRelayEndpoint(url, Bytes(16, 0)));

    const auto key = hostKey();
    const auto route = CoreRelayEgress::routeV2(key, 5);
    EXPECT_NO_THROW(CoreRelayEndpoint(url, route, 5, key));
    EXPECT_TRUE(fails([&] { CoreRelayEndpoint(url, route, 6, key); }));
    EXPECT_TRUE(fails([&] { CoreRelayEndpoint(url, route, 5, Bytes(31, 0x66)); }));
    EXPECT_TRUE(fails([&] { CoreRelayEndpoint(url, route, 5, Bytes(33, 0x66)); }));
    auto flipped = route;
    flipped[9] ^= 0x04;
    EXPECT_TRUE(fails([&] { CoreRelayEndpoint(url, flipped, 5, key); }));
}

TEST(CoreRelayEndpoint, CallURLsDropTrailingSlashesWhileLinksKeepThem) {
    const auto legacy = legacyRelay("https://relay.example/base///");
    const std::string zeros(32, '0');
    EXPECT_EQ(legacy.callURL("recv?after=12&wait=25000").buffer(),
              "https://relay.example/base/v1/r/" + zeros + "/recv?after=12&wait=25000");
    EXPECT_EQ(legacy.callURL("send?hold=0").buffer(),
              "https://relay.example/base/v1/r/" + zeros + "/send?hold=0");
    EXPECT_EQ(legacy.link(), "https://relay.example/base///#pelko-relay-v1/" + zeros);

    const auto upgraded = upgradedRelay("https://relay.example/");
    const auto route = coreHexString(upgraded.route());
    EXPECT_EQ(upgraded.callURL("ws").buffer(), "https://relay.example/v2/r/" + route + "/ws");
    EXPECT_EQ(upgraded.link(),
              "https://relay.example/#pelko-relay-v2/5/" + route + "/" + std::string(64, '6'));
    EXPECT_EQ(errorCaseOf<CoreConnectionError>([&] { legacy.callURL("pair\x01"); }),
              Case::invalidProfile);
}

constexpr std::string_view kLegacy =
    R"({"url":"https:\/\/relay.example\/base","route":"AAAAAAAAAAAAAAAAAAAAAA=="})";
constexpr std::string_view kUpgraded =
    R"({"version":2,"v2":{"url":"https:\/\/relay.example\/base","route":"0xP7F01a5tm6+6QdhiRO0w==",)"
    R"("epoch":5,"authPublicKey":"ZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmY="}})";

TEST(CoreRelayEndpoint, JSONFormsAreByteExactAndReadBack) {
    EXPECT_EQ(json::write(legacyRelay().toJSON()), kLegacy);
    EXPECT_EQ(CoreRelayEndpoint::fromJSON(json::parse(kLegacy)), legacyRelay());
    EXPECT_EQ(json::write(upgradedRelay().toJSON()), kUpgraded);
    EXPECT_EQ(CoreRelayEndpoint::fromJSON(json::parse(kUpgraded)), upgradedRelay());
    const std::string withVersion1 =
        R"({"version":1,"url":"https://relay.example/base","route":"AAAAAAAAAAAAAAAAAAAAAA=="})";
    EXPECT_EQ(CoreRelayEndpoint::fromJSON(json::parse(withVersion1)), legacyRelay());
}

TEST(CoreRelayEndpoint, VersionsAndMixedShapes) {
    const std::string keys = R"("url":"https://relay.example","route":"AAAAAAAAAAAAAAAAAAAAAA==")";
    auto versionError = [](const std::string& text) {
        return errorCaseOf<CoreRelayVersionError>(
            [&] { CoreRelayEndpoint::fromJSON(json::parse(text)); });
    };
    auto profileError = [](const std::string& text) {
        return errorCaseOf<CoreConnectionError>(
            [&] { CoreRelayEndpoint::fromJSON(json::parse(text)); });
    };
    EXPECT_EQ(versionError(R"({"version":3,)" + keys + "}"),
              CoreRelayVersionErrorCase::unsupported);
    EXPECT_EQ(versionError(R"({"version":0})"), CoreRelayVersionErrorCase::unsupported);
    EXPECT_EQ(profileError(R"({"version":2,)" + keys + R"(,"v2":{}})"), Case::invalidProfile);
    EXPECT_EQ(profileError("{" + keys + R"(,"v2":{}})"), Case::invalidProfile);
    EXPECT_EQ(profileError(R"({"version":null,)" + keys + "}"), std::nullopt);
    EXPECT_EQ(errorCaseOf<json::JsonError>([] {
                  CoreRelayEndpoint::fromJSON(
                      json::parse(R"({"url":"https://r.example","route":"!"})"));
              }),
              json::JsonErrorCase::invalidValue);
}

TEST(CoreRelayEndpoint, EqualityAndVersionErrorText) {
    EXPECT_EQ(legacyRelay(), legacyRelay());
    EXPECT_NE(legacyRelay("https://relay.example/base"),
              legacyRelay("https://relay.example/base/"));
    // Same URL and route, different versions.
    const auto upgraded = upgradedRelay();
    EXPECT_NE(CoreRelayEndpoint(upgraded.url(), upgraded.route()), upgraded);
    EXPECT_EQ(CoreRelayVersionError(), CoreRelayVersionError());
    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.3a0ff0369a240047d890", "translated");
    EXPECT_EQ(CoreRelayVersionError().description(),
              "This Relay connection uses an unsupported version. Update Pelko; the saved "
              "connection remains unchanged.");
    platform::ScopedStringsTable scoped(table);
    EXPECT_EQ(CoreRelayVersionError().description(), "translated");
}

} // namespace
} // namespace pelko
