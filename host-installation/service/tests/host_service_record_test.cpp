#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "host-installation/service/host_service_record.h"
#include "host-installation/service/validated_relay.h"
#include "host-installation/service_files/host_service_error.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

constexpr const char* kRelayRule = "Relay must use HTTPS without credentials, query or fragment.";

HostServiceRecord installed() {
    HostServiceRecord record;
    record.name = "sh.pelko.host";
    record.platform = HostServicePlatform::linux;
    record.binarySHA256 = std::string(64, 'a');
    record.unit = "/home/owner/.config/systemd/user/sh.pelko.host.service";
    record.stateDirectory = "/home/owner/.local/share/Pelko/CoreHost";
    record.unitSHA256 = std::string(64, 'b');
    record.relay = "https://relay.example";
    record.security = HostServiceSecurityPolicy::releaseDefault();
    return record;
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(HostServiceRecord, FileKeysAreSortedAndRoundTrip) {
    auto record = installed();
    record.pushURL = "https://push.example/v1";
    record.storeKeyOverride = HostStoreKeyPolicy::file;
    record.ownership = HostServiceOwnership::smAppService;
    const auto file = text(record.encode());
    const char* order[] = {
        "binary_sha256", "name",     "ownership", "platform",           "push_url", "relay",
        "schema",        "security", "state_dir", "store_key_override", "unit",     "unit_sha256"};
    std::size_t at = 0;
    for (const char* key : order) {
        SCOPED_TRACE(key);
        const auto found = file.find(std::string("\n  \"") + key + "\" : ");
        ASSERT_NE(found, std::string::npos);
        EXPECT_GT(found, at);
        at = found;
    }
    EXPECT_EQ(HostServiceRecord::decode(record.encode()), record);
    EXPECT_EQ(HostServiceRecord::decode(installed().encode()), installed());
}

TEST(HostServiceRecord, AbsentOptionalsAreLeftOut) {
    auto record = installed();
    record.relay.reset();
    record.security.reset();
    const auto file = text(record.encode());
    for (const char* key : {"relay", "push_url", "store_key_override", "security", "ownership"})
        EXPECT_EQ(file.find(std::string("\"") + key + "\""), std::string::npos) << key;
    EXPECT_EQ(file.find("null"), std::string::npos);
}

TEST(HostServiceRecord, EqualityCoversPushURL) {
    auto a = installed();
    auto b = installed();
    EXPECT_EQ(a, b);
    b.pushURL = "https://push.example";
    EXPECT_NE(a, b);
}

TEST(HostServiceRecord, Decoding) {
    const std::string required =
        R"("schema":1,"name":"sh.pelko.host","platform":"Linux","binary_sha256":"aa",)"
        R"("unit":"/u","state_dir":"/s","unit_sha256":"bb")";
    const struct {
        std::string text;
        std::optional<json::JsonErrorCase> failure;
    } cases[] = {
        {"{" + required + "}", std::nullopt},
        {"{" + required +
             R"(,"relay":null,"push_url":null,"store_key_override":null,"security":null,)"
             R"("ownership":null,"future":[1]})",
         std::nullopt},
        {R"({"schema":1,"name":"sh.pelko.host","platform":"Windows","binary_sha256":"aa",)"
         R"("unit":"/u","state_dir":"/s","unit_sha256":"bb"})",
         json::JsonErrorCase::invalidValue},
        {"{" + required + R"(,"ownership":"launchd"})", json::JsonErrorCase::invalidValue},
        {"{" + required + R"(,"store_key_override":"system"})", json::JsonErrorCase::invalidValue},
        {"{" + required + R"(,"security":{"owner_proof":"required"}})",
         json::JsonErrorCase::missingKey},
        {R"({"schema":1,"name":"sh.pelko.host","platform":"Linux","binary_sha256":"aa",)"
         R"("unit":"/u","unit_sha256":"bb"})",
         json::JsonErrorCase::missingKey},
        {R"({"schema":"1","name":"sh.pelko.host","platform":"Linux","binary_sha256":"aa",)"
         R"("unit":"/u","state_dir":"/s","unit_sha256":"bb"})",
         json::JsonErrorCase::wrongType},
        {"{" + required, json::JsonErrorCase::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Bytes bytes(c.text.begin(), c.text.end());
        if (!c.failure) {
            const auto record = HostServiceRecord::decode(bytes);
            EXPECT_EQ(record.platform, HostServicePlatform::linux);
            EXPECT_FALSE(record.relay || record.pushURL || record.storeKeyOverride ||
                         record.security || record.ownership);
            EXPECT_EQ(record.effectiveOwnership(), HostServiceOwnership::systemd);
            continue;
        }
        try {
            HostServiceRecord::decode(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const json::JsonError& error) {
            EXPECT_EQ(error.errorCase(), *c.failure);
        }
    }
}

TEST(HostServiceSnapshot, RoundTrip) {
    HostServiceSnapshot snapshot{installed(), true, false};
    const auto back = HostServiceSnapshot::fromJSON(snapshot.toJSON());
    EXPECT_EQ(back, snapshot);
    EXPECT_THROW(HostServiceSnapshot::fromJSON(json::parse(std::string_view(
                     R"({"installation":{},"active":true,"updatePending":false})"))),
                 json::JsonError);
}

TEST(ValidatedRelay, Rule) {
    const std::string host = "https://relay.example/";
    const std::string at1800 = host + std::string(1800 - host.size(), 'a');
    const std::string at1801 = at1800 + "a";
    const struct {
        std::string input;
        std::optional<std::string> result;
    } cases[] = {
        {"https://relay.example", "https://relay.example"},
        {"https://relay.example/", "https://relay.example"},
        {"https://relay.example///", "https://relay.example"},
        {"https://relay.example/v1/mailbox/", "https://relay.example/v1/mailbox"},
        {"https://Relay.Example/A%20b", "https://Relay.Example/A%20b"},
        {"https://relay.example:443", "https://relay.example:443"},
        {"https://relay.example:1", "https://relay.example:1"},
        {"https://relay.example:65535/", "https://relay.example:65535"},
        {"https://relay.example:0", std::nullopt},
        {"https://relay.example:65536", std::nullopt},
        {"https://relay.example:", std::nullopt},
        {"https://user@relay.example", std::nullopt},
        {"https://user:secret@relay.example", std::nullopt},
        {"https://@relay.example", std::nullopt},
        {"https://relay.example?a=1", std::nullopt},
        {"https://relay.example?", std::nullopt},
        {"https://relay.example#top", std::nullopt},
        {"https://relay.example#", std::nullopt},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://[::1]", "http://[::1]"},
        {"http://[::1]:8443/relay", "http://[::1]:8443/relay"},
        {"http://localhost", std::nullopt},
        {"http://relay.example", std::nullopt},
        {"http://127.0.0.2", std::nullopt},
        {"ftp://relay.example", std::nullopt},
        {"HTTPS://relay.example", std::nullopt},
        {"relay.example", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://relay.example/a\tb", std::nullopt},
        {"https://relay.example/\x7f", std::nullopt},
        {"https://relay.example/a b", std::nullopt},
        {"", std::nullopt},
        {at1800, at1800},
        {at1801, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        if (c.result) {
            EXPECT_EQ(validatedRelay(c.input), *c.result);
            continue;
        }
        try {
            validatedRelay(c.input);
            ADD_FAILURE() << "accepted";
        } catch (const HostServiceError& error) {
            EXPECT_EQ(error, HostServiceError::invalid(kRelayRule));
        }
    }
}

} // namespace
} // namespace pelko
