/*
 * Pins down what HostServiceConfiguration accepts, how it fills in omitted options, and the exact
 * texts of its errors. Refused input is run through a helper that hands back the thrown error,
 * which is compared whole, so a change of wording fails as well as a change of kind. Default paths
 * are checked with HOME and XDG_DATA_HOME replaced for the length of one test, which keeps the
 * results independent of the machine.
 */
#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service/testing/environment_override.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/testing/host_service_refusal.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace pelko {
namespace {

using test_support::EnvironmentOverride;
using test_support::refusal;

// Expected word for word for each refused name, whatever the reason for the refusal.
constexpr const char* kNameRule = "Use a service name beginning with sh.pelko.host.";
constexpr const char* kPathRule = "Use an absolute file path without control characters.";

TEST(HostServiceConfiguration, NameRule) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"sh.pelko.host", true},           {"sh.pelko.host.replacement-2", true},
        {"sh.pelko.host-a.b-c", true},     {"sh.pelko.host--", true},
        {"sh.pelko.hosts", false},         {"SH.pelko.host", false},
        {"sh.pelko.host.", false},         {"sh.pelko.host..a", false},
        {"sh.pelko.host.a_b", false},      {"sh.pelko.host-", false},
        {"xsh.pelko.host", false},         {"sh.pelko.host.a b", false},
        {"sh.pelko.host.\xc3\xa9", false}, {"", false},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, since the cases share the same assertions.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HostServiceConfiguration::isServiceName(c.name), c.accepted);
        if (c.accepted) {
            // An accepted name must also come back unchanged.
            EXPECT_EQ(HostServiceConfiguration::create(c.name).name(), c.name);
        } else {
            auto error = refusal([&] { HostServiceConfiguration::create(c.name); });
            EXPECT_EQ(error, HostServiceError::invalid(kNameRule));
        }
    }
}

TEST(HostServiceConfiguration, StoreKeyAndPolicy) {
    auto keyOnly =
        HostServiceConfiguration::create("sh.pelko.host", {.storeKey = HostStoreKeyPolicy::file});
    // A store key given alone changes that one field; the other four stay at the release default.
    auto expected = HostServiceSecurityPolicy::releaseDefault();
    expected.storeKey = HostStoreKeyPolicy::file;
    EXPECT_EQ(keyOnly.security(), expected);

    // The policy says `file` and the separate option says `os`, so the result shows which one
    // wins: the option replaces the policy's store key and leaves the rest of the policy alone.
    HostServiceSecurityPolicy given = HostServiceSecurityPolicy::legacy();
    given.storeKey = HostStoreKeyPolicy::file;
    auto both = HostServiceConfiguration::create(
        "sh.pelko.host", {.storeKey = HostStoreKeyPolicy::system, .security = given});
    auto overridden = given;
    overridden.storeKey = HostStoreKeyPolicy::system;
    EXPECT_EQ(both.security(), overridden);

    // With neither option the result is the plain release default, whose store key is `os`.
    EXPECT_EQ(HostServiceConfiguration::create("sh.pelko.host").security(),
              HostServiceSecurityPolicy::releaseDefault());
}

TEST(HostServiceConfiguration, ProjectConfinementIsRefusedOnLinuxOnly) {
    auto project = HostServiceSecurityPolicy::releaseDefault();
    project.sessionConfinement = HostSessionConfinementPolicy::project;
    // The same policy passes on macOS unchanged, which shows that the refusal below depends on the
    // platform.
    EXPECT_EQ(HostServiceConfiguration::create(
                  "sh.pelko.host", {.platform = HostServicePlatform::macOS, .security = project})
                  .security(),
              project);
    auto error = refusal([&] {
        HostServiceConfiguration::create(
            "sh.pelko.host", {.platform = HostServicePlatform::linux, .security = project});
    });
    // The message lists the values Linux does accept, in the form of the daemon flag.
    EXPECT_EQ(error, HostServiceError::invalid("--session-confinement state|none"));
    // Guards against the check refusing Linux as a whole: with no policy given, creation must
    // succeed.
    EXPECT_NO_THROW(HostServiceConfiguration::create("sh.pelko.host",
                                                     {.platform = HostServicePlatform::linux}));
}

TEST(HostServiceConfiguration, DefaultLocations) {
    EnvironmentOverride env;
    // XDG_DATA_HOME is cleared because a value set on the machine running the test would move the
    // default data paths.
    env.set("HOME", "/home/owner").set("XDG_DATA_HOME", std::nullopt);

    // A fixed user ID makes the launchd names predictable: 501 gives the domain "gui/501", and the
    // service target adds the service name to it. The platform is left out to show that it
    // defaults to macOS.
    auto mac = HostServiceConfiguration::create("sh.pelko.host", {.userID = 501});
    EXPECT_EQ(mac.platform(), HostServicePlatform::macOS);
    EXPECT_EQ(mac.definitionURL(), "/home/owner/Library/LaunchAgents/sh.pelko.host.plist");
    EXPECT_EQ(mac.serviceTarget(), "gui/501/sh.pelko.host");
    EXPECT_EQ(mac.launchdDomain(), "gui/501");
    EXPECT_EQ(mac.installDirectory(), "/home/owner/.local/share/Pelko/Service");
    EXPECT_EQ(mac.executableURL(), "/home/owner/.local/share/Pelko/Service/pelko-host");
    EXPECT_EQ(mac.recordURL(), "/home/owner/.local/share/Pelko/Service/service.json");

    // On Linux the definition is a systemd user unit, the target is the unit's file name with no
    // domain, and the install directory differs from the one on macOS.
    auto linux =
        HostServiceConfiguration::create("sh.pelko.host", {.platform = HostServicePlatform::linux});
    EXPECT_EQ(linux.definitionURL(), "/home/owner/.config/systemd/user/sh.pelko.host.service");
    EXPECT_EQ(linux.serviceTarget(), "sh.pelko.host.service");
    EXPECT_EQ(linux.installDirectory(), "/home/owner/.local/libexec/pelko");
    // No user ID was given, so the process's own is expected.
    EXPECT_EQ(linux.userID(), static_cast<std::uint32_t>(::getuid()));

    EXPECT_EQ(HostServiceConfiguration::defaultStateDirectory(),
              "/home/owner/.local/share/Pelko/CoreHost");
    // The state directory follows the environment at each call, so changing the variable between
    // calls is enough. An absolute value replaces "/home/owner/.local/share" and keeps the
    // "Pelko/CoreHost" ending.
    env.set("XDG_DATA_HOME", "/data/owner");
    EXPECT_EQ(HostServiceConfiguration::defaultStateDirectory(), "/data/owner/Pelko/CoreHost");
    env.set("XDG_DATA_HOME", "relative/data"); // not absolute: ignored
    EXPECT_EQ(HostServiceConfiguration::defaultStateDirectory(),
              "/home/owner/.local/share/Pelko/CoreHost");
}

TEST(HostServiceConfiguration, DirectoriesFollowThePathRule) {
    const struct {
        const char* path;
        bool accepted;
        const char* standardized;
    } cases[] = {
        {"/srv/pelko/./service/../install/", true, "/srv/pelko/install"},
        {"/", true, "/"},
        {"relative/install", false, ""},
        {"", false, ""},
        {"/srv/pel\tko", false, ""},
        {"/srv/pel\x7fko", false, ""},
        {"/srv/pel\xc2\x85ko", true, "/srv/pel\xc2\x85ko"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both directory options must obey the same rule, so each path is tried once in either
        // place.
        for (bool install : {true, false}) {
            // Fresh options on each pass leave the other directory at its default, so a refusal
            // can come only from the path under test.
            HostServiceConfigurationOptions options;
            (install ? options.installDirectory : options.configurationDirectory) = c.path;
            if (c.accepted) {
                auto config = HostServiceConfiguration::create("sh.pelko.host", options);
                EXPECT_EQ(install ? config.installDirectory() : config.configurationDirectory(),
                          c.standardized);
            } else {
                auto error =
                    refusal([&] { HostServiceConfiguration::create("sh.pelko.host", options); });
                EXPECT_EQ(error, HostServiceError::invalid(kPathRule));
            }
        }
    }
}

TEST(HostServiceError, Descriptions) {
    // For these two kinds the description is the caller's text with nothing added.
    EXPECT_EQ(HostServiceError::invalid("A rule.").description(), "A rule.");
    EXPECT_EQ(HostServiceError::unavailable("Gone.").description(), "Gone.");
    // This kind takes no text and has one fixed message, which names the flag the user needs to go
    // ahead.
    EXPECT_EQ(HostServiceError::interruptionRequired().description(),
              "Updating the host stops its running agents. Review their work, then use "
              "--allow-agent-interruption. History and uncertain receipts remain saved; agents "
              "are never restarted automatically.");
    // With no caller text to carry, its reason is empty.
    EXPECT_FALSE(HostServiceError::interruptionRequired().reason());
}

} // namespace
} // namespace pelko
