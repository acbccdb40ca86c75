#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/service/host_service_record.h"
#include "host-installation/service/host_service_security_policy.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Strings = std::vector<std::string>;

HostServiceRecord recordNamed(std::string name, HostServicePlatform platform,
                              std::optional<HostServiceSecurityPolicy> security) {
    HostServiceRecord record;
    record.name = std::move(name);
    record.platform = platform;
    record.security = security;
    return record;
}

TEST(HostServiceSecurityPolicy, ReleaseDefaultFlags) {
    const auto policy = HostServiceSecurityPolicy::releaseDefault();
    EXPECT_EQ(policy.daemonFlags(),
              (Strings{"--owner-proof", "required", "--session-confinement", "state", "--store-key",
                       "os", "--relay-mailbox-access", "keys", "--relay-registration", "v2"}));
    EXPECT_TRUE(policy.nonDefaultFlags().empty());
    EXPECT_TRUE(policy.weakenedFlags().empty());
    EXPECT_TRUE(policy.isReleaseDefault());
    EXPECT_FALSE(policy.isWeakened());
    EXPECT_EQ(
        HostServiceSecurityPolicy::legacy().daemonFlags(),
        (Strings{"--owner-proof", "session", "--session-confinement", "none", "--store-key", "file",
                 "--relay-mailbox-access", "transition", "--relay-registration", "v1"}));
}

TEST(HostServiceSecurityReport, Cases) {
    auto project = HostServiceSecurityPolicy::releaseDefault();
    project.sessionConfinement = HostSessionConfinementPolicy::project;
    auto fileKey = HostServiceSecurityPolicy::releaseDefault();
    fileKey.storeKey = HostStoreKeyPolicy::file;
    auto legacyFile = HostServiceSecurityPolicy::legacy();
    auto legacySystem = HostServiceSecurityPolicy::legacy();
    legacySystem.storeKey = HostStoreKeyPolicy::system;
    const Strings allFive{"--owner-proof session", "--session-confinement none", "--store-key file",
                          "--relay-mailbox-access transition", "--relay-registration v1"};
    const Strings allButKey{"--owner-proof session", "--session-confinement none",
                            "--relay-mailbox-access transition", "--relay-registration v1"};

    const struct {
        const char* label;
        HostServiceRecord record;
        HostServiceSecurityReport expected;
    } cases[] = {
        {"release default",
         recordNamed("sh.pelko.host", HostServicePlatform::macOS,
                     HostServiceSecurityPolicy::releaseDefault()),
         {HostServiceSecurityMode::releaseDefault,
          true,
          false,
          HostServiceSecurityPolicy::releaseDefault(),
          {},
          {}}},
        {"project confinement",
         recordNamed("sh.pelko.host", HostServicePlatform::macOS, project),
         {HostServiceSecurityMode::hardened,
          false,
          false,
          project,
          {"--session-confinement project"},
          {}}},
        {"file store key",
         recordNamed("sh.pelko.host", HostServicePlatform::macOS, fileKey),
         {HostServiceSecurityMode::optOut,
          false,
          true,
          fileKey,
          {"--store-key file"},
          {"--store-key file"}}},
        {"legacy record, other name, macOS",
         recordNamed("sh.pelko.host.other", HostServicePlatform::macOS, std::nullopt),
         {HostServiceSecurityMode::legacy, false, true, legacyFile, allFive, allFive}},
        {"legacy record named sh.pelko.host",
         recordNamed("sh.pelko.host", HostServicePlatform::macOS, std::nullopt),
         {HostServiceSecurityMode::legacy, false, true, legacySystem, allButKey, allButKey}},
        {"legacy record on Linux",
         recordNamed("sh.pelko.host.other", HostServicePlatform::linux, std::nullopt),
         {HostServiceSecurityMode::legacy, false, true, legacySystem, allButKey, allButKey}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto report = c.record.securityReport();
        EXPECT_EQ(report, c.expected);
        EXPECT_EQ(HostServiceSecurityReport::fromJSON(report.toJSON()), report);
    }
}

TEST(HostServiceRecord, EffectiveStoreKey) {
    auto record = recordNamed("sh.pelko.host.other", HostServicePlatform::macOS, std::nullopt);
    EXPECT_EQ(record.effectiveStoreKey(), HostStoreKeyPolicy::file);
    record.storeKeyOverride = HostStoreKeyPolicy::system;
    EXPECT_EQ(record.effectiveStoreKey(), HostStoreKeyPolicy::system);
    auto policy = HostServiceSecurityPolicy::releaseDefault();
    policy.storeKey = HostStoreKeyPolicy::file;
    record.security = policy; // the policy's key wins over the override
    EXPECT_EQ(record.effectiveStoreKey(), HostStoreKeyPolicy::file);
    EXPECT_EQ(record.effectivePolicy(), policy);
}

TEST(HostServiceSecurityReport, KeyOrder) {
    const auto report =
        recordNamed("sh.pelko.host", HostServicePlatform::macOS, std::nullopt).securityReport();
    const auto text = json::write(report.toJSON());
    EXPECT_EQ(text.find("\"mode\""), 1u);
    EXPECT_LT(text.find("\"mode\""), text.find("\"weakened\""));
    EXPECT_LT(text.find("\"weakened\""), text.find("\"policy\""));
    EXPECT_LT(text.find("\"policy\""), text.find("\"is_default\""));
    EXPECT_LT(text.find("\"is_default\""), text.find("\"non_default_flags\""));
    EXPECT_LT(text.find("\"non_default_flags\""), text.find("\"weakened_flags\""));
}

TEST(HostServiceSecurityPolicy, JSON) {
    const struct {
        const char* text;
        std::optional<HostServiceSecurityPolicy> expected;
        json::JsonErrorCase failure;
    } cases[] = {
        {R"({"owner_proof":"required","session_confinement":"state","store_key":"os",)"
         R"("relay_mailbox_access":"keys"})",
         HostServiceSecurityPolicy::releaseDefault(),
         {}},
        {R"({"owner_proof":"session","session_confinement":"none","store_key":"file",)"
         R"("relay_mailbox_access":"transition","relay_registration":"v1","extra":1})",
         HostServiceSecurityPolicy::legacy(),
         {}},
        {R"({"owner_proof":"required","session_confinement":"state","store_key":"os",)"
         R"("relay_mailbox_access":"keys","relay_registration":"v3"})",
         std::nullopt, json::JsonErrorCase::invalidValue},
        {R"({"owner_proof":"required","session_confinement":"state",)"
         R"("relay_mailbox_access":"keys"})",
         std::nullopt, json::JsonErrorCase::missingKey},
        {R"({"owner_proof":"required","session_confinement":"state","store_key":"system",)"
         R"("relay_mailbox_access":"keys"})",
         std::nullopt, json::JsonErrorCase::invalidValue},
        {R"({"owner_proof":"Required","session_confinement":"state","store_key":"os",)"
         R"("relay_mailbox_access":"keys"})",
         std::nullopt, json::JsonErrorCase::invalidValue},
        {R"({"owner_proof":null,"session_confinement":"state","store_key":"os",)"
         R"("relay_mailbox_access":"keys"})",
         std::nullopt, json::JsonErrorCase::wrongType},
        {R"(["owner_proof"])", std::nullopt, json::JsonErrorCase::wrongType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = json::parse(std::string_view(c.text));
        if (c.expected) {
            const auto policy = HostServiceSecurityPolicy::fromJSON(value);
            EXPECT_EQ(policy, *c.expected);
            EXPECT_EQ(HostServiceSecurityPolicy::fromJSON(policy.toJSON()), policy);
            EXPECT_EQ(policy.toJSON().size(), 5u);
        } else {
            try {
                HostServiceSecurityPolicy::fromJSON(value);
                ADD_FAILURE() << "decoded";
            } catch (const json::JsonError& error) {
                EXPECT_EQ(error.errorCase(), c.failure);
            }
        }
    }
}

} // namespace
} // namespace pelko
