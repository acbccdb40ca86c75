/*
 * Runs the fake launchctl as a program with real daemon processes and checks its exit statuses and
 * printed text. The usual path is that writePlist has the installer's builder make a property
 * list, bootstrap loads it, the test waits for files the daemon writes in its state folder, and
 * then print, kickstart and bootout are tried. Settings given to `fakes` shorten timeouts or force
 * failures. Tests that start a daemon and check it must wait for its pid file first, since
 * bootstrap can return before it is written.
 */
#include "host-installation/service/testing/environment_override.h"
#include "host-standin/fake_systemctl/fake_settings.h"
#include "host-standin/fake_systemctl/testing/built_service.h"
#include "host-standin/fake_systemctl/testing/daemon_traces.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace pelko::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;
using ::testing::UnorderedElementsAre;

// The default label of target() and writePlist(), so a test names one only when it needs another.
const std::string kLabel = "sh.pelko.host";

// GoogleTest builds a new fixture object for each test, so each gets its own `fakes` and no loaded
// job carries over.
class FakeLaunchctlTest : public ::testing::Test {
  protected:
    // Without a shorter timeout, a daemon that ignores SIGTERM would hold up bootout for its full
    // exit timeout, 20 seconds by default.
    void SetUp() override { fakes.setLaunchdSettings(R"({"stop_timeout_ms": 300})"); }

    // Built from the real user id, because the fake knows only the calling user's domain.
    std::string domain() const { return "gui/" + std::to_string(::getuid()); }
    std::string target(const std::string& label = kLabel) const { return domain() + "/" + label; }
    // The space in the folder name puts a space into an ordinary daemon argument. The last test on
    // touched files also names this prefix in its list of exceptions.
    std::filesystem::path stateOf(const std::string& label) const {
        return fakes.root() / ("daemon state " + label);
    }

    // Installs `daemon` for the agent `label` and writes the property list the installer's
    // builder makes for it, with the fake home as HOME.
    BuiltService writePlist(std::string_view daemon, const std::string& label = kLabel,
                            HostServiceDefinitionInput input = {},
                            bool abandonProcessGroup = true) {
        // Fills in only what the test left unset, so a test can pass a state folder or relay of
        // its own.
        if (input.stateDirectory.empty())
            input.stateDirectory = stateOf(label);
        if (!input.relay)
            input.relay = "https://relay.example";
        // Set before buildService is called and kept in scope until it returns, so the builder
        // sees the fake home.
        EnvironmentOverride home;
        home.set("HOME", fakes.home().string());
        auto built = buildService(fakes, label, HostServicePlatform::macOS, daemon, input);
        // The builder's list keeps the process group, so the other case is made by editing its
        // text. The match includes the newline and tab; should the builder's layout change, find
        // gives npos and replace throws, which fails the test instead of leaving the flag
        // untouched.
        if (!abandonProcessGroup) {
            std::string text = readText(built.definition());
            const std::string kept = "<key>AbandonProcessGroup</key>\n\t<true/>";
            text.replace(text.find(kept), kept.size(), "<key>AbandonProcessGroup</key><false/>");
            // The temporary stream closes at the end of the statement, so the file is complete
            // before launchctl reads it.
            std::ofstream(built.definition(), std::ios::trunc) << text;
        }
        return built;
    }

    // Fills a fixture with this run's values, so that print's whole answer can be compared.
    // Arguments go one to a line behind two tabs; `pid` stays 0 for a job that is not running.
    std::string expectedPrint(const char* fixture, const BuiltService& built, pid_t pid = 0) const {
        std::string lines;
        for (const auto& argument : built.arguments())
            lines += "\t\t" + argument + "\n";
        return FakeServiceManagers::fixture(
            fixture, {{"@UID@", std::to_string(::getuid())},
                      {"@LABEL@", built.configuration.name()},
                      {"@PATH@", built.definition().string()},
                      {"@PROGRAM@", built.configuration.executableURL().string()},
                      {"@ARGUMENTS@", lines},
                      {"@PID@", std::to_string(pid)}});
    }

    FakeServiceManagers fakes;
};

// The builder's property list, with spaces, quotes, backslashes, percent signs and XML's own
// characters in the daemon's arguments.
TEST_F(FakeLaunchctlTest, ReadyDaemonRunsThroughEverySubcommand) {
    const auto built =
        writePlist("ready", kLabel,
                   {.stateDirectory = fakes.root() / "Application Support/say \"hi\" back\\ 100%",
                    .relay = "https://relay.example/a b/%25/\\",
                    .pushURL = "https://push.example/?a=1&b=<2>'"});
    const auto plist = built.definition();
    // Asked before loading, to pin the status and exact text for an unknown job.
    const auto unknown = fakes.launchctl({"print", target()});
    EXPECT_EQ(unknown.status, 113);
    EXPECT_EQ(unknown.output, FakeServiceManagers::fixture(
                                  "launchctl-print-not-found.txt",
                                  {{"@LABEL@", kLabel}, {"@UID@", std::to_string(::getuid())}}));

    const auto booted = fakes.launchctl({"bootstrap", domain(), plist.string()});
    ASSERT_EQ(booted.status, 0) << booted.output;
    const auto state = built.input.stateDirectory;
    // No kickstart is needed, as the job runs at load. This is an assertion because daemonPid
    // needs the file.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(state / "daemon-pid"); }));
    const pid_t pid = daemonPid(state);
    const auto running = fakes.launchctl({"print", target()});
    EXPECT_EQ(running.status, 0);
    EXPECT_EQ(running.output, expectedPrint("launchctl-print-running.txt", built, pid));
    EXPECT_EQ(launchdPath(running.output), plist.string());

    // The arguments must come through XML escaping, parsing and process start unchanged.
    EXPECT_EQ(daemonArguments(state), built.arguments());
    // Only the property list's variables over launchd's own PATH reach the daemon (and the
    // caller's stand-in variables, here only the test tree's mark).
    EXPECT_THAT(unmarkedDaemonEnvironment(state),
                Optional(UnorderedElementsAre(
                    "HOME=" + fakes.home().string(), "LANG=en_US.UTF-8",
                    "PATH=/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
                    "PELKO_SURVIVE_STOP=1")));
    // The umask is in decimal: 63 is octal 077, that is 7 * 8 + 7.
    EXPECT_EQ(readText(state / "daemon-umask"), "63");

    // kickstart of a running job changes nothing.
    EXPECT_EQ(fakes.launchctl({"kickstart", target()}).status, 0);
    // The same pid shows that no second process took over the state folder.
    EXPECT_EQ(daemonPid(state), pid);
    // A second bootstrap of a loaded label fails as launchd's does.
    EXPECT_EQ(fakes.launchctl({"bootstrap", domain(), plist.string()}).status, 5);

    EXPECT_EQ(fakes.launchctl({"bootout", "--wait", target()}).status, 0);
    // With --wait the process must be gone when the command returns, so this is checked at once,
    // without eventually.
    EXPECT_FALSE(processRuns(pid));
    EXPECT_THAT(fakes.runningProcesses(), ::testing::IsEmpty());
    // Once unloaded, the label is unknown again: print answers 113 as at the start, while bootout
    // has its own status, 3.
    EXPECT_EQ(fakes.launchctl({"print", target()}).status, 113);
    EXPECT_EQ(fakes.launchctl({"bootout", "--wait", target()}).status, 3);
}

// The caller's stand-in variables (PELKO_STANDIN_) reach the job under its property list's own,
// as the fake systemctl hands them on; nothing else of the caller's does.
TEST_F(FakeLaunchctlTest, TheCallersStandinVariablesReachTheJob) {
    const auto built = writePlist("ready");
    const auto state = stateOf(kLabel);
    std::vector<std::string> environment = fakes.environment();
    environment.push_back("PELKO_STANDIN_CONTROL=" + (fakes.root() / "control").string());
    // An empty value must arrive as an empty variable, not be dropped.
    environment.push_back("PELKO_STANDIN_SURVIVE=");
    // Clashes with the property list's own value of 1. The name lacks the PELKO_STANDIN_ prefix,
    // so the caller's 0 must not reach the daemon.
    environment.push_back("PELKO_SURVIVE_STOP=0");
    environment.push_back("SOMETHING_ELSE=1");
    // Calls run directly, since this test needs to pass an environment of its own.
    const auto booted =
        FakeServiceManagers::run(FakeServiceManagers::launchctlProgram(),
                                 {"bootstrap", domain(), built.definition().string()}, environment);
    ASSERT_EQ(booted.status, 0) << booted.output;
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(state / "daemon-pid"); }));
    EXPECT_THAT(unmarkedDaemonEnvironment(state),
                Optional(UnorderedElementsAre(
                    "HOME=" + fakes.home().string(), "LANG=en_US.UTF-8",
                    "PATH=/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
                    "PELKO_STANDIN_CONTROL=" + (fakes.root() / "control").string(),
                    "PELKO_STANDIN_SURVIVE=", "PELKO_SURVIVE_STOP=1")));
    // Stops the daemon started above before the test ends.
    EXPECT_EQ(fakes.launchctl({"bootout", "--wait", target()}).status, 0);
}

TEST_F(FakeLaunchctlTest, CrashedJobReadsNotRunningAndKickstartStartsItAgain) {
    const auto built = writePlist("crashing");
    ASSERT_EQ(fakes.launchctl({"bootstrap", domain(), built.definition().string()}).status, 0);
    // The daemon ends at a moment of its own choosing, so print is repeated until it shows the
    // change. The job stays stopped because the fake accepts KeepAlive without acting on it.
    ASSERT_TRUE(eventually([&] {
        return fakes.launchctl({"print", target()}).output.find("state = not running") !=
               std::string::npos;
    }));
    const auto stopped = fakes.launchctl({"print", target()});
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.output, expectedPrint("launchctl-print-not-running.txt", built));
    // "state = running" is not part of "state = not running", so this search can tell the two
    // apart.
    EXPECT_THAT(stopped.output, ::testing::Not(HasSubstr("state = running")));

    // The pid is read before its file is removed; the file's return then proves a second start,
    // not a leftover of the first.
    const pid_t first = daemonPid(stateOf(kLabel));
    std::filesystem::remove(stateOf(kLabel) / "daemon-pid");
    EXPECT_EQ(fakes.launchctl({"kickstart", target()}).status, 0);
    ASSERT_TRUE(
        eventually([&] { return std::filesystem::exists(stateOf(kLabel) / "daemon-pid"); }));
    EXPECT_NE(daemonPid(stateOf(kLabel)), first);
}

TEST_F(FakeLaunchctlTest, BootoutKillsAStubbornJobAfterItsExitTimeout) {
    // launchd leaves the rest of an abandoned process group alone; otherwise it goes too.
    fakes.setLaunchdSettings(R"({"stop_timeout_ms": 200})");
    // The order matters: the child abandoned in the `true` round lives on, and would appear in the
    // next round's list of running processes if that round came first.
    for (const bool abandon : {false, true}) {
        const auto plist = writePlist("stubborn", kLabel, {}, abandon).definition();
        ASSERT_EQ(fakes.launchctl({"bootstrap", domain(), plist.string()}).status, 0);
        const auto state = stateOf(kLabel);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(state / "daemon-pid"); }));
        const pid_t daemon = daemonPid(state);
        // Both pids are noted while the job is alive, as they are needed after bootout.
        const pid_t child = daemonPid(state, "child-pid");
        // Removed so that the next round waits for the new daemon's file and does not read the old
        // pid.
        std::filesystem::remove(state / "daemon-pid");
        EXPECT_EQ(fakes.launchctl({"bootout", "--wait", target()}).status, 0);
        // The daemon itself must die in both rounds; only its child's fate depends on the flag.
        EXPECT_FALSE(processRuns(daemon)) << abandon;
        EXPECT_EQ(processRuns(child), abandon);
        EXPECT_EQ(fakes.runningProcesses(),
                  abandon ? std::vector<pid_t>{child} : std::vector<pid_t>{});
    }
    // The abandoned child is still ended at teardown: the fake recorded its session.
}

// No job is loaded here: the setting alone decides the answer, whatever the label.
TEST_F(FakeLaunchctlTest, DomainWithoutGraphicalLoginSetting) {
    fakes.setLaunchdSettings(R"({"print_unsupported_domain": true})");
    const auto outcome = fakes.launchctl({"print", target()});
    EXPECT_EQ(outcome.status, 125);
    EXPECT_EQ(outcome.output,
              FakeServiceManagers::fixture("launchctl-print-unsupported-domain.txt"));
}

// The two settings are independent. Bootstrap is refused with the chosen status, so no job is
// loaded when print gives its garbled answer.
TEST_F(FakeLaunchctlTest, SettingsFailOrGarbleAChosenSubcommand) {
    const auto plist = writePlist("ready").definition();
    fakes.setLaunchdSettings(R"({"commands": {"bootstrap": {"status": 37, "text": "denied"},
                                              "print": {"unparseable": true}}})");
    const auto refused = fakes.launchctl({"bootstrap", domain(), plist.string()});
    EXPECT_EQ(refused.status, 37);
    // The setting holds no newline; the fake adds it.
    EXPECT_EQ(refused.output, "denied\n");
    const auto garbled = fakes.launchctl({"print", target()});
    EXPECT_EQ(garbled.output, standin::kUnparseableOutput);
    // A reader of print's output must find no path in garbled text, not a wrong one.
    EXPECT_FALSE(launchdPath(garbled.output));
}

TEST_F(FakeLaunchctlTest, NothingOutsideTheStateFolderAndHomeIsTouched) {
    const auto plist = writePlist("ready").definition();
    const auto elsewhere = fakes.root() / "elsewhere";
    // Made before the first listing, so that its own creation does not count as a change.
    std::filesystem::create_directories(elsewhere);
    const auto listing = [&] {
        // Leaves out the places where changes are expected: the fake's state, the home folder and
        // the daemon's state folder.
        return entriesOutside(fakes.root(), {"launchd", "home", "daemon state"});
    };
    const auto before = listing();
    const auto plistBytes = readText(plist);
    // Runs in the order of a job's life, since print, kickstart and bootout each need the job
    // loaded to return 0. Ending with bootout also stops the daemon.
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"bootstrap", domain(), plist.string()},
                                               {"print", target()},
                                               {"kickstart", target()},
                                               {"bootout", "--wait", target()}}) {
        const auto outcome = FakeServiceManagers::run(FakeServiceManagers::launchctlProgram(),
                                                      arguments, fakes.environment(), elsewhere);
        EXPECT_EQ(outcome.status, 0) << outcome.output;
    }
    EXPECT_EQ(listing(), before);
    // The property list lies in an excepted place, so its bytes are compared separately.
    EXPECT_EQ(readText(plist), plistBytes);
}

TEST_F(FakeLaunchctlTest, UnknownSubcommandsFlagsAndOperandsAreRefused) {
    const std::string uid = std::to_string(::getuid());
    // Each case pairs arguments with a fragment of the expected message. All of them are usage
    // errors with status 1, found before any job is looked up, so nothing needs loading.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"frob"}, "unknown subcommand \"frob\""},
        {{}, "a subcommand is required"},
        {{"print"}, "print takes 1 argument"},
        {{"print", target(), "more"}, "print takes 1 argument"},
        {{"kickstart", "-k", target()}, "unknown option \"-k\""},
        {{"--wait", "print", target()}, "--wait belongs to bootout"},
        {{"print", "user/" + uid + "/x"}, "only gui/UID domains"},
        {{"print", "sh.pelko.host"}, "a service target is gui/UID/LABEL"},
        {{"print", "gui/" + uid + "/a b"}, "not a service label"},
        {{"bootstrap", domain(), "relative.plist"}, "absolute path"},
    };
    for (const auto& [arguments, message] : cases) {
        const auto outcome = fakes.launchctl(arguments);
        EXPECT_EQ(outcome.status, 1) << message;
        EXPECT_THAT(outcome.output, HasSubstr(message));
    }
    // Another user's domain is well formed but absent, so it gets 113 and launchd's wording, not
    // the usage status 1.
    const auto foreign = fakes.launchctl({"print", "gui/" + std::to_string(::getuid() + 1) + "/x"});
    EXPECT_EQ(foreign.status, 113);
    EXPECT_THAT(foreign.output, HasSubstr("Could not find domain"));

    const auto agents = fakes.home() / "Library/LaunchAgents";
    std::filesystem::create_directories(agents);
    // The Label has a type the fake refuses, so loading stops while values are converted, before
    // the missing ProgramArguments could matter.
    std::ofstream(agents / "bad.plist") << "<plist><dict><key>Label</key><real>1</real></dict>"
                                           "</plist>";
    const auto bad = fakes.launchctl({"bootstrap", domain(), (agents / "bad.plist").string()});
    // The reader refuses with status 1, but bootstrap must answer 5 and still pass on the reader's
    // reason.
    EXPECT_EQ(bad.status, 5);
    EXPECT_THAT(bad.output, HasSubstr("unsupported value type <real>"));
}

} // namespace
} // namespace pelko::test_support
