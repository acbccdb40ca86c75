/*
 * Checks the daemon's command-line parser from both ends: fixed argument lists that it has to read
 * into the right fields, lists that it has to refuse with UsageError, and the lines built by
 * hostDaemonArguments, which are fed straight back into the parser. A small joining helper splices
 * the shared policy arguments into longer lines. The parser cares about order and repetition, so
 * the position of an option in these lists is part of what is tested.
 */
#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service/host_service_definition.h"
#include "host-standin/daemon/standin_options.h"

#include <gtest/gtest.h>

namespace pelko::standin {
namespace {

using Arguments = std::vector<std::string>;

// Four of these five pairs fill DaemonOptions::Policy; the --store-key pair goes to the separate
// storeKey field. As the store key is already in here, a line built from this list must not add
// another one.
const Arguments kPolicy = {"--owner-proof",        "required", "--session-confinement",  "state",
                           "--store-key",          "os",       "--relay-mailbox-access", "keys",
                           "--relay-registration", "v2"};

// The head is taken by value and returned, so calls can be nested and kPolicy itself is never
// changed.
Arguments with(Arguments head, const Arguments& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(DaemonOptions, ReadsBothPolicyFormsWithRelayAndPushAddress) {
    // The state directory contains a space to show that an argument is taken whole and not split
    // again.
    const DaemonOptions full =
        DaemonOptions::parse(with(with({"--state-dir", "/s/state dir"}, kPolicy),
                                  {"--relay", "https://relay.invalid", "--push-url",
                                   "https://push.invalid/x", "--direct-port", "4100"}));
    EXPECT_EQ(full.stateDirectory, "/s/state dir");
    ASSERT_TRUE(full.policy);
    EXPECT_EQ(*full.policy, (DaemonOptions::Policy{"required", "state", "keys", "v2"}));
    EXPECT_EQ(full.storeKey, "os");
    EXPECT_EQ(full.relay, "https://relay.invalid");
    EXPECT_EQ(full.pushURL, "https://push.invalid/x");
    EXPECT_EQ(full.directPort, 4100);
    EXPECT_FALSE(full.subcommand);

    // The shortest line accepted here: a state directory and a store key. What was not given has
    // to stay empty rather than take a default.
    const DaemonOptions bare = DaemonOptions::parse({"--state-dir", "/s", "--store-key", "file"});
    EXPECT_FALSE(bare.policy);
    EXPECT_EQ(bare.storeKey, "file");
    EXPECT_FALSE(bare.relay);
    EXPECT_FALSE(bare.pushURL);
    EXPECT_FALSE(bare.directPort);
    // Port 0 is a given value and differs from no port at all: here directPort holds 0, while
    // above it is empty.
    EXPECT_EQ(
        DaemonOptions::parse({"--state-dir", "/s", "--store-key", "file", "--direct-port", "0"})
            .directPort,
        0);
}

TEST(DaemonOptions, RefusesEverythingElse) {
    // Several lines fail by order alone: --store-key before --state-dir, --push-url before
    // --relay, and --direct-port before --relay, which the first test accepts the other way round.
    // The port must be a whole number up to 65535, so 65536, -1 and 80x are refused. A policy must
    // be complete, as --owner-proof with a store key alone is not enough, and a second --store-key
    // is refused even when it repeats the same value.
    const std::vector<Arguments> refused = {
        {},
        {"--state-dir"},
        {"--state-dir", ""},
        {"--state-dir", "relative", "--store-key", "file"},
        {"--state-dir", "/s"},
        {"--state-dir", "/s", "--store-key", "keychain"},
        {"--store-key", "file", "--state-dir", "/s"},
        {"end-sessions", "--state-dir", "/s", "--store-key", "file"},
        {"--state-dir", "/s", "--store-key", "file", "--push-url", "https://p", "--relay",
         "https://r"},
        {"--state-dir", "/s", "--store-key", "file", "--relay"},
        {"--state-dir", "/s", "--store-key", "file", "--relay", ""},
        {"--state-dir", "/s", "--store-key", "file", "--verbose"},
        {"--state-dir", "/s", "--store-key", "file", "--direct-port", "65536"},
        {"--state-dir", "/s", "--store-key", "file", "--direct-port", "-1"},
        {"--state-dir", "/s", "--store-key", "file", "--direct-port", "80x"},
        {"--state-dir", "/s", "--store-key", "file", "--direct-port"},
        {"--state-dir", "/s", "--store-key", "file", "--direct-port", "1", "--relay", "https://r"},
        with({"--state-dir", "/s"}, {"--owner-proof", "required", "--store-key", "os"}),
        with({"--state-dir", "/s"},
             {"--owner-proof", "maybe", "--session-confinement", "state", "--store-key", "os",
              "--relay-mailbox-access", "keys", "--relay-registration", "v2"}),
        with(with({"--state-dir", "/s"}, kPolicy), {"--store-key", "os"}),
    };
    for (const auto& arguments : refused) {
        // Brackets make empty arguments visible in a failure message: a state directory given as
        // an empty string is shown as [--state-dir][].
        std::string shown;
        for (const auto& a : arguments)
            shown += "[" + a + "]";
        EXPECT_THROW(DaemonOptions::parse(arguments), UsageError) << shown;
    }
}

// What the installer writes for every policy is what the stand-in reads.
TEST(DaemonOptions, AcceptsEveryCommandLineTheInstallerWrites) {
    const auto configuration = HostServiceConfiguration::create(
        "sh.pelko.host", {.installDirectory = "/opt/pelko",
                          .configurationDirectory = "/home/u/.config/systemd/user",
                          .platform = HostServicePlatform::linux});
    // An empty optional means that the installer is not given that setting. Relay and push are
    // later compared as optionals, so an option that appears unasked fails just as a wrong value
    // does.
    struct Case {
        std::optional<HostServiceSecurityPolicy> security;
        std::optional<std::string> relay;
        std::optional<std::string> push;
    };
    const std::vector<Case> cases = {
        {HostServiceSecurityPolicy::releaseDefault(), std::nullopt, std::nullopt},
        {HostServiceSecurityPolicy::legacy(), "https://relay.example", "https://push.example"},
        {std::nullopt, "https://relay.example", std::nullopt},
    };
    for (const auto& c : cases) {
        HostServiceDefinitionInput input;
        input.stateDirectory = "/home/u/.local/share/Pelko/Host State";
        input.relay = c.relay;
        input.pushURL = c.push;
        input.security = c.security;
        input.storeKey = HostStoreKeyPolicy::file;
        // The first element is dropped because parse takes the options alone, without the program
        // in front of them.
        const std::vector<std::string> arguments = hostDaemonArguments(configuration, input);
        const DaemonOptions options =
            DaemonOptions::parse(Arguments(arguments.begin() + 1, arguments.end()));
        EXPECT_EQ(options.stateDirectory, input.stateDirectory.string());
        // The installer and the daemon use different policy types, so just the presence of a
        // policy is compared, not its values.
        EXPECT_EQ(options.policy.has_value(), c.security.has_value());
        EXPECT_EQ(options.relay, c.relay);
        EXPECT_EQ(options.pushURL, c.push);
    }
}

} // namespace
} // namespace pelko::standin
