#include "host-installation/replacement/host_fresh_host_command.h"
#include "host-installation/replacement_records/testing/host_replacement_fixtures.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Arguments = std::vector<std::string>;

test_support::HostReplacementFixture f;

TEST(HostFreshHostCommand, PrepareAndStatusCommandLines) {
    auto record = f.record();
    record.storeKeyOverride = HostStoreKeyPolicy::file;
    const std::filesystem::path install = "/Users/ana/Library/Application Support/Pelko/Service";
    const Arguments common{install.string() + "/pelko-host",
                           "fresh-host",
                           "status",
                           "--state-dir",
                           f.replacementState(),
                           "--operation-id",
                           "6f9619ff8b86d011b42d00c04fc964ff"};
    EXPECT_EQ(freshHostArguments(install, record, FreshHostVerb::status), common);

    Arguments prepare = common;
    prepare[2] = "prepare";
    prepare.insert(prepare.end(), {"--store-key", "file", "--original-host", f.originalHost(),
                                   "--original-public-key", f.originalPublicKey()});
    EXPECT_EQ(freshHostArguments(install, record, FreshHostVerb::prepare), prepare);
}

TEST(HostFreshHostCommand, TheStoreKeyWordFollowsTheRecord) {
    auto filePolicy = HostServiceSecurityPolicy::releaseDefault();
    filePolicy.storeKey = HostStoreKeyPolicy::file;
    struct Case {
        std::optional<HostStoreKeyPolicy> override;
        std::optional<HostServiceSecurityPolicy> security;
        const char* word;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "os"}, // sh.pelko.host implies "os"
        {HostStoreKeyPolicy::file, std::nullopt, "file"},
        {std::nullopt, filePolicy, "file"},
        {HostStoreKeyPolicy::system, filePolicy, "os"},
    };
    for (const auto& c : cases) {
        auto record = f.record();
        record.storeKeyOverride = c.override;
        record.securityOverride = c.security;
        EXPECT_EQ(freshHostArguments("/i", record, FreshHostVerb::prepare)[8], c.word);
    }
}

TEST(HostFreshHostCommand, OverridesRecordOnlyWhatTheOriginalDoesNotImply) {
    auto configuredFile = HostServiceSecurityPolicy::releaseDefault();
    configuredFile.storeKey = HostStoreKeyPolicy::file;
    const auto configuredSystem = HostServiceSecurityPolicy::releaseDefault();

    // Neither a policy nor an override on the original, named sh.pelko.host on macOS: "os".
    auto plain = f.original();
    EXPECT_EQ(replacementOverrides(plain, configuredFile).storeKey, HostStoreKeyPolicy::file);
    EXPECT_FALSE(replacementOverrides(plain, configuredSystem).storeKey);
    EXPECT_FALSE(replacementOverrides(plain, configuredFile).security);

    auto overridden = f.original();
    overridden.storeKeyOverride = HostStoreKeyPolicy::file;
    // The original's own override is part of its effective policy: nothing to record.
    EXPECT_FALSE(replacementOverrides(overridden, configuredSystem).storeKey);

    auto withPolicy = f.original();
    withPolicy.security = configuredFile;
    const auto overrides = replacementOverrides(withPolicy, configuredSystem);
    EXPECT_FALSE(overrides.storeKey); // the policy's own key is the effective one
    EXPECT_EQ(overrides.security, configuredFile);
}

} // namespace
} // namespace pelko
