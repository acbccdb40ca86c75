#include "core/bytes/byte_helpers.h"
#include "host-installation/service/host_service_definition.h"
#include "host-installation/service/testing/environment_override.h"
#include "host-installation/service_files/host_service_error.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::EnvironmentOverride;

// The install directory holds a quote, a backslash and a percent sign; the default state
// directory under this home holds a space.
constexpr const char* kHome = "/home/Pelko Owner";
constexpr const char* kInstall = R"(/opt/Pelko "Q" \ 100%)";

class HostServiceDefinitionTest : public ::testing::Test {
  protected:
    HostServiceDefinitionTest() { env_.set("HOME", kHome).set("XDG_DATA_HOME", std::nullopt); }

    static HostServiceConfiguration configuration(HostServicePlatform platform) {
        return HostServiceConfiguration::create(
            "sh.pelko.host", {.installDirectory = kInstall, .platform = platform});
    }

    static HostServiceDefinitionInput releaseInput() {
        return {.stateDirectory = HostServiceConfiguration::defaultStateDirectory(),
                .relay = "https://relay.example",
                .pushURL = "https://push.example/v1",
                .security = HostServiceSecurityPolicy::releaseDefault()};
    }

    static std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

    EnvironmentOverride env_;
};

TEST_F(HostServiceDefinitionTest, SystemdUnitGolden) {
    const auto unit = serviceDefinition(configuration(HostServicePlatform::linux), releaseInput());
    EXPECT_EQ(text(unit),
              "[Unit]\n"
              "Description=Pelko native host\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "NotifyAccess=main\n"
              R"(ExecStart=:"/opt/Pelko \"Q\" \\ 100%%/pelko-host" "--state-dir" )"
              R"("/home/Pelko Owner/.local/share/Pelko/CoreHost" "--owner-proof" "required" )"
              R"("--session-confinement" "state" "--store-key" "os" "--relay-mailbox-access" )"
              R"("keys" "--relay-registration" "v2" "--relay" "https://relay.example" )"
              R"("--push-url" "https://push.example/v1")"
              "\n"
              "Environment=PELKO_SURVIVE_STOP=1\n"
              "Restart=on-failure\n"
              "RestartSec=5\n"
              "TimeoutStopSec=20\n"
              "KillMode=mixed\n"
              "UMask=0077\n"
              "StandardOutput=journal\n"
              "StandardError=journal\n"
              "SyslogIdentifier=sh.pelko.host\n"
              "\n"
              "[Install]\n"
              "WantedBy=default.target\n");
}

TEST_F(HostServiceDefinitionTest, PropertyListGolden) {
    const auto plist = serviceDefinition(configuration(HostServicePlatform::macOS), releaseInput());
    EXPECT_EQ(
        text(plist),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>AbandonProcessGroup</key>\n"
        "\t<true/>\n"
        "\t<key>EnvironmentVariables</key>\n"
        "\t<dict>\n"
        "\t\t<key>HOME</key>\n"
        "\t\t<string>/home/Pelko Owner</string>\n"
        "\t\t<key>LANG</key>\n"
        "\t\t<string>en_US.UTF-8</string>\n"
        "\t\t<key>PATH</key>\n"
        "\t\t<string>/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin</string>\n"
        "\t\t<key>PELKO_SURVIVE_STOP</key>\n"
        "\t\t<string>1</string>\n"
        "\t</dict>\n"
        "\t<key>ExitTimeOut</key>\n"
        "\t<integer>20</integer>\n"
        "\t<key>KeepAlive</key>\n"
        "\t<true/>\n"
        "\t<key>Label</key>\n"
        "\t<string>sh.pelko.host</string>\n"
        "\t<key>ProcessType</key>\n"
        "\t<string>Background</string>\n"
        "\t<key>ProgramArguments</key>\n"
        "\t<array>\n"
        "\t\t<string>/opt/Pelko \"Q\" \\ 100%/pelko-host</string>\n"
        "\t\t<string>--state-dir</string>\n"
        "\t\t<string>/home/Pelko Owner/.local/share/Pelko/CoreHost</string>\n"
        "\t\t<string>--owner-proof</string>\n"
        "\t\t<string>required</string>\n"
        "\t\t<string>--session-confinement</string>\n"
        "\t\t<string>state</string>\n"
        "\t\t<string>--store-key</string>\n"
        "\t\t<string>os</string>\n"
        "\t\t<string>--relay-mailbox-access</string>\n"
        "\t\t<string>keys</string>\n"
        "\t\t<string>--relay-registration</string>\n"
        "\t\t<string>v2</string>\n"
        "\t\t<string>--relay</string>\n"
        "\t\t<string>https://relay.example</string>\n"
        "\t\t<string>--push-url</string>\n"
        "\t\t<string>https://push.example/v1</string>\n"
        "\t</array>\n"
        "\t<key>RunAtLoad</key>\n"
        "\t<true/>\n"
        "\t<key>ThrottleInterval</key>\n"
        "\t<integer>5</integer>\n"
        "\t<key>Umask</key>\n"
        "\t<integer>63</integer>\n"
        "</dict>\n"
        "</plist>\n");
}

TEST_F(HostServiceDefinitionTest, EqualInputsGiveEqualBytes) {
    for (auto platform : {HostServicePlatform::linux, HostServicePlatform::macOS}) {
        const auto first = serviceDefinition(configuration(platform), releaseInput());
        const auto second = serviceDefinition(configuration(platform), releaseInput());
        EXPECT_EQ(first, second);
        EXPECT_EQ(CoreDigest::sha256(first), CoreDigest::sha256(second));
        auto other = releaseInput();
        other.pushURL.reset();
        EXPECT_NE(serviceDefinition(configuration(platform), other), first);
    }
}

TEST_F(HostServiceDefinitionTest, OptionalArguments) {
    const auto config = configuration(HostServicePlatform::linux);
    auto count = [](const std::vector<std::string>& args, const std::string& flag) {
        return std::count(args.begin(), args.end(), flag);
    };
    auto input = releaseInput();
    input.pushURL.reset();
    auto args = hostDaemonArguments(config, input);
    EXPECT_EQ(count(args, "--push-url"), 0);
    EXPECT_EQ(count(args, "--relay"), 1);

    input.relay.reset();
    input.security.reset();
    input.storeKey = HostStoreKeyPolicy::file;
    args = hostDaemonArguments(config, input);
    EXPECT_EQ(args,
              (std::vector<std::string>{config.executableURL().string(), "--state-dir",
                                        input.stateDirectory.string(), "--store-key", "file"}));
}

TEST_F(HostServiceDefinitionTest, Quoting) {
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"plain", R"("plain")"}, {"two words", R"("two words")"},
        {R"(a"b)", R"("a\"b")"}, {R"(a\b)", R"("a\\b")"},
        {"50%", R"("50%%")"},    {R"(\"%)", R"("\\\"%%")"},
        {"", R"("")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(systemdQuoted(c.argument), c.quoted) << c.argument;
}

TEST_F(HostServiceDefinitionTest, ControlCharactersNeverReachTheDefinition) {
    for (auto platform : {HostServicePlatform::linux, HostServicePlatform::macOS}) {
        auto input = releaseInput();
        input.stateDirectory = "/srv/state\nExecStartPre=/bin/false";
        try {
            serviceDefinition(configuration(platform), input);
            ADD_FAILURE() << "built";
        } catch (const HostServiceError& error) {
            EXPECT_EQ(error, HostServiceError::invalid(
                                 "Use an absolute file path without control characters."));
        }
    }
}

TEST_F(HostServiceDefinitionTest, PropertyListEscapesMarkup) {
    auto input = releaseInput();
    input.stateDirectory = "/srv/a&b<c>";
    const auto plist = text(serviceDefinition(configuration(HostServicePlatform::macOS), input));
    EXPECT_NE(plist.find("<string>/srv/a&amp;b&lt;c&gt;</string>"), std::string::npos);
}

} // namespace
} // namespace pelko
