#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/direct_host.h"
#include "core-client/addressing/network_endpoint.h"
#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core/base/testing/error_case.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace test_support;
using test_support::errorCaseOf;
using Case = CoreConnectionErrorCase;

std::optional<Case> endpointError(const std::string& address, std::uint16_t port) {
    return errorCaseOf<CoreConnectionError>([&] { CoreNetworkEndpoint(address, port); });
}

TEST(CoreNetworkEndpoint, AddressRules) {
    struct Row {
        std::string name;
        std::string address;
        std::uint16_t port;
        bool valid;
    };
    const std::string e = "\xc3\xa9"; // two UTF-8 bytes
    const Row rows[] = {
        {"253 bytes", std::string(253, 'a'), 1, true},
        {"254 bytes", std::string(254, 'a'), 1, false},
        {"251 ASCII and one two-byte character", std::string(251, 'a') + e, 1, true},
        {"252 ASCII and one two-byte character", std::string(252, 'a') + e, 1, false},
        {"empty", "", 7000, false},
        {"port 0", "host.local", 0, false},
        {"IPv6 with a zone", "fe80::1%en0", 7000, true},
        {"space", "host local", 7000, false},
        {"tab", "host\tlocal", 7000, false},
        {"no-break space", "host\xc2\xa0local", 7000, false},
        {"ideographic space", "host\xe3\x80\x80local", 7000, false},
        {"user name", "user@host", 7000, false},
        {"brackets", "[fe80::1]", 7000, false},
        {"slash", "host/path", 7000, false},
        {"question mark", "host?", 7000, false},
        {"number sign", "host#", 7000, false},
        {"NUL", std::string("ho\0st", 5), 7000, false},
        {"NUL with a combining mark", std::string("ho\0\xcc\x81st", 7), 7000, false},
        {"slash with a combining mark", "host/\xcc\x81path", 7000, true},
        {"at sign with a combining mark last", "host@\xcc\x81", 7000, true},
        // U+0600 is a prepended mark: it joins the character after it into one.
        {"slash after a prepended mark", "host\xd8\x80/path", 7000, true},
        {"slash after a prepended mark and a letter", "host\xd8\x80x/path", 7000, false},
        {"not UTF-8", "host\xff", 7000, false},
    };
    for (const auto& row : rows) {
        auto error = endpointError(row.address, row.port);
        if (row.valid)
            EXPECT_FALSE(error) << row.name;
        else
            EXPECT_EQ(error, Case::invalidProfile) << row.name;
    }
}

TEST(CoreNetworkEndpoint, JSONReadsBackEqual) {
    CoreNetworkEndpoint endpoint("fe80::1%en0", 7000);
    const std::string fixture = R"({"address":"fe80::1%en0","port":7000})";
    EXPECT_EQ(json::write(endpoint.toJSON()), fixture);
    EXPECT_EQ(CoreNetworkEndpoint::fromJSON(json::parse(fixture)), endpoint);
    EXPECT_EQ(endpoint, CoreNetworkEndpoint("fe80::1%en0", 7000));
    EXPECT_NE(endpoint, CoreNetworkEndpoint("FE80::1%en0", 7000));
    EXPECT_EQ(errorCaseOf<json::JsonError>(
                  [] { CoreNetworkEndpoint::fromJSON(json::parse(R"({"address":"a"})")); }),
              json::JsonErrorCase::missingKey);
}

CoreDirectHost directHost(std::optional<CoreTrustContext> trust = std::nullopt,
                          std::string address = "office.local") {
    return CoreDirectHost(CoreNetworkEndpoint(address, 7443), hostID(), hostKey(), reference(),
                          std::move(trust));
}

TEST(CoreDirectHost, KeyAndTrustRules) {
    struct Row {
        std::string name;
        std::function<void()> make;
    };
    const Row rows[] = {
        {"31-byte key",
         [] {
             CoreDirectHost(CoreNetworkEndpoint("h", 1), hostID(), Bytes(31, 0x66), reference());
         }},
        {"33-byte key",
         [] {
             CoreDirectHost(CoreNetworkEndpoint("h", 1), hostID(), Bytes(33, 0x66), reference());
         }},
        {"trust for another host", [] { directHost(trust(0x12, 0x66)); }},
        {"trust with another candidate key", [] { directHost(trust(0x11, 0x67)); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(errorCaseOf<CoreConnectionError>(row.make), Case::invalidProfile) << row.name;
    EXPECT_NO_THROW(directHost(trust()));
}

TEST(CoreDirectHost, Links) {
    EXPECT_EQ(directHost(std::nullopt, "fe80::1%en0").link(),
              "pelko-direct-v1://[fe80::1%en0]:7443");
    EXPECT_EQ(directHost().addressText(), "pelko-direct-v1://office.local:7443");
    const auto withTrust = directHost(trust());
    const auto context = trust();
    EXPECT_EQ(withTrust.link(), "pelko-direct-v1://office.local:7443#pelko-trust-v2/" +
                                    std::string(32, '4') + "/1/" + coreHexString(context.digest));
    EXPECT_EQ(withTrust.addressText(), "pelko-direct-v1://office.local:7443");

    auto serialZero = context;
    serialZero.candidate.serial = 0;
    EXPECT_EQ(coreTrustFragment(serialZero),
              "#pelko-trust-v2/" + std::string(32, '4') + "/0/" + coreHexString(context.digest));
}

constexpr std::string_view kFlat =
    R"({"endpoint":{"address":"office.local","port":7443},"hostID":"EREREREREREREREREREREQ==",)"
    R"("hostPublicKey":"ZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmZmY=",)"
    R"("credentialReference":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})";

TEST(CoreDirectHost, JSONFormsAreByteExactAndReadBack) {
    const auto plain = directHost();
    EXPECT_EQ(json::write(plain.toJSON()), kFlat);
    EXPECT_EQ(CoreDirectHost::fromJSON(json::parse(kFlat)), plain);

    const auto trusted = directHost(trust());
    const std::string hostKeys(kFlat.substr(1, kFlat.size() - 2));
    const std::string generation = R"({"version":2,"generation":{)" + hostKeys + R"(,"trust":)" +
                                   json::write(trust().toJSON()) + "}}";
    EXPECT_EQ(json::write(trusted.toJSON()), generation);
    EXPECT_EQ(CoreDirectHost::fromJSON(json::parse(generation)), trusted);
    EXPECT_NE(trusted, plain);

    // Lowercase UUID text reads as the same reference.
    std::string lower(kFlat);
    lower.replace(lower.find("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), 36,
                  "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(CoreDirectHost::fromJSON(json::parse(lower)), plain);
}

TEST(CoreDirectHost, VersionsAndShapes) {
    const std::string flat(kFlat);
    const std::string keys = flat.substr(1, flat.size() - 2);
    auto read = [](const std::string& text) {
        return errorCaseOf<CoreConnectionError>(
            [&] { CoreDirectHost::fromJSON(json::parse(text)); });
    };
    EXPECT_FALSE(read(R"({"version":1,)" + keys + "}"));
    EXPECT_FALSE(read(R"({"version":null,)" + keys + "}"));
    EXPECT_EQ(read(R"({"version":3,)" + keys + "}"), Case::invalidProfile);
    EXPECT_EQ(read("{" + keys + R"(,"generation":{}})"), Case::invalidProfile);
    EXPECT_EQ(read(R"({"version":2,"endpoint":{"address":"a","port":1},"generation":{}})"),
              Case::invalidProfile);
    EXPECT_EQ(errorCaseOf<json::JsonError>([&] {
                  CoreDirectHost::fromJSON(
                      json::parse(R"({"version":2,"generation":{)" + keys + "}}"));
              }),
              json::JsonErrorCase::missingKey);
    EXPECT_EQ(errorCaseOf<json::JsonError>([&] {
                  CoreDirectHost::fromJSON(json::parse(R"({"version":"1",)" + keys + "}"));
              }),
              json::JsonErrorCase::wrongType);
}

} // namespace
} // namespace pelko
