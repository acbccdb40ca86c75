/*
 * Drives the fake systemctl as a child process through the life of a unit and its failure paths. A
 * typical test writes a unit with the installer's builder, enables it, then checks two independent
 * sources: the text and status the fake answers, and the files the test daemon left in its own
 * state folder. Daemons that report readiness record their arguments, environment and pid first,
 * and "enable --now" waits for that report, so after a successful enable those files can be read
 * without polling. What one command must know of an earlier one lies on disk under the test's
 * temporary root, because separate processes share no memory.
 */
#include "core/files/file_lock.h"
#include "host-standin/fake_systemctl/fake_settings.h"
#include "host-standin/fake_systemctl/testing/built_service.h"
#include "host-standin/fake_systemctl/testing/daemon_traces.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

namespace pelko::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;
using ::testing::UnorderedElementsAre;

// Ends before the unit name on purpose: show() copies the list and appends the name as the last
// operand.
const std::vector<std::string> kShow = {"--user", "show",
                                        "--property=LoadState,FragmentPath,ActiveState"};

std::vector<std::string> show(const std::string& unit) {
    auto arguments = kShow;
    arguments.push_back(unit);
    return arguments;
}

// GoogleTest builds a new fixture object for each test, so the tests can reuse the same unit name:
// each has its own temporary root, lock, records and daemons.
class FakeSystemctlTest : public ::testing::Test {
  protected:
    // A test that needs other limits calls setSystemdSettings again. That rewrites the whole
    // settings.json, so a key left out of the second text does not keep the value given here.
    void SetUp() override {
        // Short enough for a test, long enough for a loaded machine to start a program.
        fakes.setSystemdSettings(R"({"start_timeout_ms": 10000, "stop_timeout_ms": 300})");
    }

    // Installs `daemon` for the service `name` and writes the unit the installer's builder
    // makes for it; returns the unit's path.
    std::filesystem::path writeUnit(const std::string& name, std::string_view daemon,
                                    HostServiceDefinitionInput input = {}) {
        // Derived from the full unit name, so two units of one test get different folders and
        // their daemon-pid and daemon-argv files do not overwrite each other.
        if (input.stateDirectory.empty())
            input.stateDirectory = stateOf(name);
        if (!input.relay)
            input.relay = "https://relay.example";
        // The builder takes the service name without its suffix, while the tests pass unit names;
        // serviceName() converts between them.
        return buildService(fakes, serviceName(name), HostServicePlatform::linux, daemon, input)
            .definition();
    }

    // Cuts by length and does not look at the suffix, so the argument must end in ".service". For
    // "sh.pelko.host.service" that is 21 - 8 = 13 characters, "sh.pelko.host"; a name shorter than
    // 8 characters would make the unsigned subtraction wrap.
    static std::string serviceName(const std::string& unit) {
        return unit.substr(0, unit.size() - std::string_view(".service").size());
    }

    // With a space, as the default state folder ("Application Support") has.
    std::filesystem::path stateOf(const std::string& name) const {
        return fakes.root() / ("daemon state " + name);
    }

    // The unit's path differs from run to run because the root is temporary, so the fixture holds
    // a placeholder that is filled in before the texts are compared whole.
    std::string expectedShow(const char* fixture, const std::filesystem::path& unit) const {
        return FakeServiceManagers::fixture(fixture, {{"@FRAGMENT_PATH@", unit.string()}});
    }

    // Its destructor ends the launched processes even when a failed ASSERT leaves the test early,
    // so a daemon does not outlive the test that started it.
    FakeServiceManagers fakes;
};

// Follows one unit from not found to active, inactive, disabled and back to not found. The steps
// build on each other, so a step moved or dropped changes what the later answers should be.
TEST_F(FakeSystemctlTest, ReadyDaemonRunsThroughEverySubcommand) {
    const auto unit = writeUnit("sh.pelko.host.service", "ready");
    const auto state = stateOf("sh.pelko.host.service");

    // The unit file is already written here, yet the unit is expected to read as not found until
    // it has been enabled.
    const auto before = fakes.systemctl(show("sh.pelko.host.service"));
    EXPECT_EQ(before.status, 0);
    EXPECT_EQ(before.output, FakeServiceManagers::fixture("systemctl-show-not-found.txt"));
    EXPECT_EQ(fakes.systemctl({"--user", "daemon-reload"}).status, 0);

    const auto enabled = fakes.systemctl({"--user", "enable", "--now", unit.string()});
    ASSERT_EQ(enabled.status, 0) << enabled.output;
    const auto running = fakes.systemctl(show("sh.pelko.host.service"));
    EXPECT_EQ(running.output, expectedShow("systemctl-show-active.txt", unit));
    // The pid file is complete at this point: the daemon renames it into place before it sends
    // READY=1, and the enable above returned only after that.
    const pid_t pid = daemonPid(state);
    EXPECT_TRUE(processRuns(pid));

    // The daemon gets the service manager's environment, not the caller's.
    EXPECT_THAT(
        unmarkedDaemonEnvironment(state),
        Optional(UnorderedElementsAre(
            "HOME=" + fakes.home().string(), "PATH=/usr/local/bin:/usr/bin:/bin",
            "PELKO_SURVIVE_STOP=1",
            "NOTIFY_SOCKET=" + (fakes.systemdState() / "notify/sh.pelko.host.service").string())));
    // The daemon writes its mode mask in decimal, so 63 is octal 077 (7 * 8 + 7): files it creates
    // are closed to group and others.
    EXPECT_EQ(readText(state / "daemon-umask"), "63");

    const auto isEnabled = fakes.systemctl({"--user", "is-enabled", "sh.pelko.host.service"});
    EXPECT_EQ(isEnabled.status, 0);
    EXPECT_EQ(isEnabled.output, "enabled\n");

    EXPECT_EQ(fakes.systemctl({"--user", "stop", "sh.pelko.host.service"}).status, 0);
    EXPECT_FALSE(processRuns(pid));
    EXPECT_THAT(fakes.runningProcesses(), IsEmpty());
    // The ready daemon returns 0 on SIGTERM, so the unit ends as inactive. A daemon that has to be
    // killed ends as failed instead, as the stubborn one shows.
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.service")).output,
              expectedShow("systemctl-show-inactive.txt", unit));
    // Stopping again is no error.
    EXPECT_EQ(fakes.systemctl({"--user", "stop", "sh.pelko.host.service"}).status, 0);

    EXPECT_EQ(fakes.systemctl({"--user", "disable", "sh.pelko.host.service"}).status, 0);
    const auto disabled = fakes.systemctl({"--user", "is-enabled", "sh.pelko.host.service"});
    // A disabled unit is reported through the exit status as well as the text, so a caller may
    // test either one.
    EXPECT_EQ(disabled.status, 1);
    EXPECT_EQ(disabled.output, "disabled\n");
    // Disabling alone does not make the manager forget the unit; the file has to go and a reload
    // has to follow before show answers not found again.
    std::filesystem::remove(unit);
    EXPECT_EQ(fakes.systemctl({"--user", "daemon-reload"}).status, 0);
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.service")).output,
              FakeServiceManagers::fixture("systemctl-show-not-found.txt"));
}

// What a test or a person sets for the stand-in (its PELKO_STANDIN_ variables) reaches the daemon
// as the user's service manager would hand it on; nothing else of the caller's does.
TEST_F(FakeSystemctlTest, TheCallersStandinVariablesReachTheDaemon) {
    const auto unit = writeUnit("sh.pelko.host.service", "ready");
    const auto state = stateOf("sh.pelko.host.service");
    // Starts from the fixture's own variables because run() is static and, unlike systemctl(),
    // does not add the state folders and HOME by itself.
    std::vector<std::string> environment = fakes.environment();
    environment.push_back("PELKO_STANDIN_CONTROL=" + (fakes.root() / "control").string());
    environment.push_back("PELKO_SURVIVE_STOP=0");
    environment.push_back("PELKO_STANDIN_SURVIVE=");
    environment.push_back("SOMETHING_ELSE=1");
    const auto enabled =
        FakeServiceManagers::run(FakeServiceManagers::systemctlProgram(),
                                 {"--user", "enable", "--now", unit.string()}, environment);
    ASSERT_EQ(enabled.status, 0) << enabled.output;
    // The match is exact apart from order, so an extra variable fails the test just as a missing
    // one does.
    EXPECT_THAT(
        unmarkedDaemonEnvironment(state),
        Optional(UnorderedElementsAre(
            "HOME=" + fakes.home().string(), "PATH=/usr/local/bin:/usr/bin:/bin",
            "PELKO_STANDIN_CONTROL=" + (fakes.root() / "control").string(),
            "PELKO_STANDIN_SURVIVE=", "PELKO_SURVIVE_STOP=1",
            "NOTIFY_SOCKET=" + (fakes.systemdState() / "notify/sh.pelko.host.service").string())));
    EXPECT_EQ(fakes.systemctl({"--user", "stop", "sh.pelko.host.service"}).status, 0);
}

// Spaces, quotes, backslashes and percent signs in the state folder, relay and push address go
// through the builder's quoting and the fake's unquoting unchanged.
TEST_F(FakeSystemctlTest, BuiltUnitArgumentsReachTheDaemonUnchanged) {
    // In a systemd unit "%h" stands for the home folder, "%n" for the unit name and "%%" for one
    // percent sign. If the builder left them unescaped, the daemon would receive expanded or
    // shortened text. The backslashes before the quotes and the doubled one belong to the C++
    // literal, not to the path.
    const auto state = fakes.root() / "Application Support/say \"hi\" back\\slash 100% %h";
    const auto built = buildService(fakes, "sh.pelko.host", HostServicePlatform::linux, "ready",
                                    {.stateDirectory = state,
                                     .relay = "https://relay.example/a b/\"q\"/\\/%25",
                                     .pushURL = "https://push.example/%%h%n'single'"});
    ASSERT_EQ(fakes.systemctl({"--user", "enable", "--now", built.definition().string()}).status,
              0);
    const auto arguments = daemonArguments(state);
    // Comparing with the builder's own list would also pass if both sides had changed a value in
    // the same way, so the next two checks look for the raw state folder and push address.
    EXPECT_EQ(arguments, built.arguments());
    EXPECT_THAT(arguments, ::testing::Contains(state.string()));
    EXPECT_THAT(arguments, ::testing::Contains("https://push.example/%%h%n'single'"));
    EXPECT_EQ(arguments.front(), built.configuration.executableURL().string());
}

TEST_F(FakeSystemctlTest, DaemonReloadReadsEditedUnitFilesAgain) {
    const auto unit = writeUnit("sh.pelko.host.service", "ready");
    ASSERT_EQ(fakes.systemctl({"--user", "enable", "--now", unit.string()}).status, 0);
    const auto installed = readText(unit);
    // Only the file changes here, without a command to the fake, so the next answer shows whether
    // it works from the file or from what it loaded earlier.
    std::ofstream(unit, std::ios::trunc) << "[Service]\nExecStart=/bin/true\nUser=nobody\n";
    // Until the reload the manager keeps what it loaded.
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.service")).output,
              expectedShow("systemctl-show-active.txt", unit));

    EXPECT_EQ(fakes.systemctl({"--user", "daemon-reload"}).status, 0);
    // Read as pairs because only two properties matter for the broken unit, and no fixture is
    // compared.
    const auto broken = showPairs(fakes.systemctl(show("sh.pelko.host.service")).output);
    EXPECT_EQ(broken.at("LoadState"), "bad-setting");
    // A reload replaces the loaded definition but leaves the process alone, so the unit is active
    // and badly configured at the same time.
    EXPECT_EQ(broken.at("ActiveState"), "active");

    // Putting the same bytes back and reloading must clear the error without a restart.
    std::ofstream(unit, std::ios::trunc) << installed;
    EXPECT_EQ(fakes.systemctl({"--user", "daemon-reload"}).status, 0);
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.service")).output,
              expectedShow("systemctl-show-active.txt", unit));
}

TEST_F(FakeSystemctlTest, StubbornDaemonAndItsChildAreKilledAfterTheStopTimeout) {
    const auto unit = writeUnit("sh.pelko.host.service", "stubborn");
    ASSERT_EQ(fakes.systemctl({"--user", "enable", "--now", unit.string()}).status, 0);
    const auto state = stateOf("sh.pelko.host.service");
    const pid_t daemon = daemonPid(state);
    // The stubborn daemon writes child-pid before it reports ready, so this file too is there once
    // enable has returned.
    const pid_t child = daemonPid(state, "child-pid");
    ASSERT_TRUE(processRuns(daemon));
    ASSERT_TRUE(processRuns(child));

    // Both processes ignore SIGTERM, so the stop has to wait out the 300 ms set in SetUp before it
    // kills them. It still exits with 0, because the unit did stop; the forced end shows only in
    // the failed state checked below.
    EXPECT_EQ(fakes.systemctl({"--user", "stop", "sh.pelko.host.service"}).status, 0);
    EXPECT_FALSE(processRuns(daemon));
    // Killing the main process alone would leave this child running, so the check proves that the
    // stop reaches the whole group.
    EXPECT_FALSE(processRuns(child));
    EXPECT_THAT(fakes.runningProcesses(), IsEmpty());
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.service")).output,
              expectedShow("systemctl-show-failed.txt", unit));
}

// The silent daemon sends a status message, which is not readiness.
TEST_F(FakeSystemctlTest, DaemonThatNeverReportsReadyFailsToStart) {
    // The silent daemon would use up the whole start limit, so the 10 seconds from SetUp are cut
    // to 200 ms.
    fakes.setSystemdSettings(R"({"start_timeout_ms": 200, "stop_timeout_ms": 200})");
    const auto unit = writeUnit("sh.pelko.host.service", "silent");
    const auto enabled = fakes.systemctl({"--user", "enable", "--now", unit.string()});
    EXPECT_EQ(enabled.status, 1);
    EXPECT_THAT(enabled.output, HasSubstr("failed because a timeout was exceeded"));
    // Without this the next check would prove little: no running process could also mean that
    // nothing was ever launched. One launch on record and nothing running means the daemon was
    // started and then ended.
    ASSERT_EQ(standin::launchedProcesses(fakes.systemdState()).size(), 1u);
    EXPECT_THAT(fakes.runningProcesses(), IsEmpty());
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.service")).output,
              expectedShow("systemctl-show-failed.txt", unit));
}

TEST_F(FakeSystemctlTest, ReadinessFromAnotherProcessDoesNotCount) {
    // The start limit must leave time for two things while the unit is still starting: sending the
    // foreign message and then seeing "activating". The silent daemon makes sure that no real
    // readiness arrives meanwhile.
    fakes.setSystemdSettings(R"({"start_timeout_ms": 1500, "stop_timeout_ms": 200})");
    const auto unit = writeUnit("sh.pelko.host.service", "silent");
    // Written by the thread and read only after join(), so it needs no lock.
    CommandOutcome enabled;
    std::thread enabling([&] {
        enabled = fakes.systemctl({"--user", "enable", "--now", unit.string()});
    });
    const auto socketPath = fakes.systemdState() / "notify/sh.pelko.host.service";
    bool sent = false;
    // The socket appears some time after the command starts, and a send may fail until it can
    // receive, so the whole attempt is repeated until all 7 bytes of "READY=1" have gone out.
    EXPECT_TRUE(eventually([&] {
        if (!std::filesystem::exists(socketPath))
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the structure was zeroed above, so
        // the path stays terminated.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Sent from the test's own process, so the message is the right one but its sender is not
        // the unit's daemon.
        sent = ::sendto(fd, "READY=1", 7, 0, reinterpret_cast<sockaddr*>(&address),
                        sizeof address) == 7;
        ::close(fd);
        return sent;
    }));
    // Other commands answer while the unit starts.
    EXPECT_TRUE(eventually([&] {
        // Runs after the message was sent, so "activating" means the message did not count. The
        // map's operator[] yields an empty string for a missing key, so an incomplete answer leads
        // to another poll instead of an exception.
        return showPairs(fakes.systemctl(show("sh.pelko.host.service")).output)["ActiveState"] ==
               "activating";
    }));
    // The checks before this are EXPECT and not ASSERT: an early return would destroy a thread
    // that is still joinable, which ends the whole test program.
    enabling.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(enabled.status, 1);
    EXPECT_THAT(enabled.output, HasSubstr("failed because a timeout was exceeded"));
}

// A command waits for the one before it instead of interleaving its reads and writes.
TEST_F(FakeSystemctlTest, CommandsOnOneStateFolderTakeTurns) {
    // The test takes the fake's own lock file and so plays the part of a command that is still at
    // work.
    std::optional<files::FileLock> held =
        files::FileLock::tryExclusive(fakes.systemdState() / ".lock");
    // Atomic because this thread reads it while the other may be writing; the outcome itself is
    // read only after join().
    std::atomic<bool> answered = false;
    CommandOutcome shown;
    std::thread showing([&] {
        shown = fakes.systemctl(show("sh.pelko.host.service"));
        answered = true;
    });
    // This wait can only miss a fault, not invent one: on a slow machine the command may not have
    // reached the lock yet, and the check below passes all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered);
    held.reset();
    showing.join();
    EXPECT_EQ(shown.output, FakeServiceManagers::fixture("systemctl-show-not-found.txt"));
}

TEST_F(FakeSystemctlTest, DaemonThatCrashesAfterStartingReadsFailed) {
    const auto unit = writeUnit("sh.pelko.host.service", "crashing");
    // Succeeds because the daemon sends READY=1 before it aborts; the crash belongs to the time
    // after the start.
    ASSERT_EQ(fakes.systemctl({"--user", "enable", "--now", unit.string()}).status, 0);
    // Nothing tells the test when the crash has happened, so it asks until the state changes.
    EXPECT_TRUE(eventually([&] {
        return showPairs(fakes.systemctl(show("sh.pelko.host.service")).output)["ActiveState"] ==
               "failed";
    }));
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.service")).output,
              expectedShow("systemctl-show-failed.txt", unit));
    // enable --now starts a failed unit again.
    EXPECT_EQ(fakes.systemctl({"--user", "enable", "--now", unit.string()}).status, 0);
}

TEST_F(FakeSystemctlTest, ProgramThatCannotBeExecutedFailsTheStart) {
    // Nothing installed as the unit's executable.
    const auto unit = writeUnit("sh.pelko.host.service", "");
    const auto enabled = fakes.systemctl({"--user", "enable", "--now", unit.string()});
    EXPECT_EQ(enabled.status, 1);
    // The message carries the full path inside the temporary home and the system's text for a
    // missing file, so it shows which program the unit named.
    EXPECT_THAT(enabled.output,
                HasSubstr("Failed to execute " +
                          (fakes.home() / ".local/libexec/sh.pelko.host/pelko-host").string() +
                          ": No such file or directory"));
    EXPECT_EQ(showPairs(fakes.systemctl(show("sh.pelko.host.service")).output)["ActiveState"],
              "failed");
}

TEST_F(FakeSystemctlTest, SeveralUnitsRunSideBySide) {
    const auto first = writeUnit("sh.pelko.host.service", "ready");
    // The first name is no prefix of this one beyond "sh.pelko.host.", and both must keep separate
    // records, sockets and daemons.
    const auto second = writeUnit("sh.pelko.host.replacement-1.service", "ready");
    ASSERT_EQ(fakes.systemctl({"--user", "enable", "--now", first.string()}).status, 0);
    ASSERT_EQ(fakes.systemctl({"--user", "enable", "--now", second.string()}).status, 0);
    // Enabling a running unit again does not start a second daemon.
    const pid_t firstPid = daemonPid(stateOf("sh.pelko.host.service"));
    ASSERT_EQ(fakes.systemctl({"--user", "enable", "--now", first.string()}).status, 0);
    // A second daemon would have rewritten this file with its own pid when it started, so an
    // unchanged number shows that none did.
    EXPECT_EQ(daemonPid(stateOf("sh.pelko.host.service")), firstPid);

    EXPECT_EQ(fakes.systemctl({"--user", "stop", "sh.pelko.host.service"}).status, 0);
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.service")).output,
              expectedShow("systemctl-show-inactive.txt", first));
    // Stopping the first unit must leave its neighbour active.
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.replacement-1.service")).output,
              expectedShow("systemctl-show-active.txt", second));
}

// A pid alone does not identify a process, since the kernel hands numbers out again. The test
// forges a record whose pid exists but whose start time does not match, and expects the fake to
// treat the daemon as gone.
TEST_F(FakeSystemctlTest, ReusedPidNeverReadsAsRunningAndIsNeverSignalled) {
    // A process of the test's own stands where a daemon had been.
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        for (;;)
            ::pause();
    }
    const auto unit = writeUnit("sh.pelko.host.service", "ready");
    // Without --now the unit gets a record but no process, which leaves an inactive record to
    // edit.
    ASSERT_EQ(fakes.systemctl({"--user", "enable", unit.string()}).status, 0);
    auto record = readText(fakes.systemdState() / "units/sh.pelko.host.service.json");
    const auto stat = standin::readProcessStat(stranger);
    ASSERT_TRUE(stat);
    // One more than the real start time: if the stranger started at 5000, the record says 5001.
    // The pid matches and the start time does not, just as after a reuse.
    const std::string main = "\"main\" : { \"pid\" : " + std::to_string(stranger) +
                             ", \"start_time\" : " + std::to_string(stat->startTime + 1) + " }";
    // Edits the JSON as text, so it depends on how the fake writes the record: a "name" key must
    // be there, and the new member goes in front of it with its own comma.
    record.replace(record.find("\"name\""), 0, main + ",\n  ");
    // The 10 characters replaced are the 8 letters of inactive and its two quotes.
    record.replace(record.find("\"inactive\""), 10, "\"active\"");
    std::ofstream(fakes.systemdState() / "units/sh.pelko.host.service.json", std::ios::trunc)
        << record;

    // A unit recorded as active whose main process cannot be found again reads as failed, not as
    // active.
    EXPECT_EQ(fakes.systemctl(show("sh.pelko.host.service")).output,
              expectedShow("systemctl-show-failed.txt", unit));
    EXPECT_EQ(fakes.systemctl({"--user", "stop", "sh.pelko.host.service"}).status, 0);
    EXPECT_TRUE(processRuns(stranger));
    // Calls directly what the fixture's destructor calls later, while the stranger is still there
    // to be checked.
    standin::endLaunchedProcesses(fakes.systemdState());
    EXPECT_TRUE(processRuns(stranger));
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}

TEST_F(FakeSystemctlTest, TeardownEndsWhatTheFakeStarted) {
    pid_t daemon = 0, child = 0;
    {
        // A second set of fakes in an inner scope, so that its destructor runs at the closing
        // brace and the test can look at the processes afterwards. The pids are declared outside
        // for the same reason.
        FakeServiceManagers own;
        own.setSystemdSettings(R"({"start_timeout_ms": 10000})");
        const auto state = own.root() / "daemon";
        // Calls the builder itself because writeUnit() would install into the fixture's fakes and
        // not into this set.
        const auto built = buildService(own, "sh.pelko.host", HostServicePlatform::linux,
                                        "stubborn", {.stateDirectory = state});
        ASSERT_EQ(own.systemctl({"--user", "enable", "--now", built.definition().string()}).status,
                  0);
        daemon = daemonPid(state);
        child = daemonPid(state, "child-pid");
        ASSERT_TRUE(processRuns(daemon));
    }
    // The stubborn pair ignores SIGTERM, so teardown has to force the end of both the daemon and
    // the child in its session.
    EXPECT_FALSE(processRuns(daemon));
    EXPECT_FALSE(processRuns(child));
}

// The message is only a part of the expected output, which lets cases with a temporary path in
// their answer name just the fixed text.
struct RefusedCase {
    std::vector<std::string> arguments;
    std::string message;
};

TEST_F(FakeSystemctlTest, UnknownSubcommandsFlagsAndOperandsAreRefusedWithStatusOne) {
    const std::vector<RefusedCase> cases = {
        {{"--user", "frob"}, "unknown command \"frob\""},
        {{"--user"}, "a command is required"},
        {{"show", "--property=LoadState", "x.service"}, "pass --user"},
        {{"--user", "--system", "show", "x"}, "unknown option \"--system\""},
        {{"--user", "-p", "LoadState", "show", "x"}, "unknown option \"-p\""},
        {{"--user", "show", "--property=Bogus", "x"}, "unknown property \"Bogus\""},
        {{"--user", "show", "x.service"}, "show needs --property="},
        {{"--user", "show", "--property=LoadState", "a", "b"}, "show takes one unit"},
        {{"--user", "--now", "stop", "x"}, "--now belongs to enable"},
        {{"--user", "daemon-reload", "x"}, "daemon-reload takes no unit"},
        {{"--user", "enable", "relative/x.service"}, "absolute path"},
        {{"--user", "enable", "/tmp/x.timer"}, "ends with .service"},
        {{"--user", "stop", "../escape"}, "Invalid unit name \"../escape\""},
        {{"--user", "is-enabled", "a/b.service"}, "Invalid unit name"},
        {{"--user", "enable", (fakes.root() / "missing.service").string()},
         "Failed to enable unit: Unit file"},
    };
    // The state folder's lock is the only file a refused command may leave.
    const auto entries = [&] { return entriesOutside(fakes.root(), {"systemd/.lock"}); };
    // Taken after SetUp, so settings.json is in both listings and only files added or removed by
    // the refused commands can make them differ.
    const auto before = entries();
    for (const auto& refused : cases) {
        const auto outcome = fakes.systemctl(refused.arguments);
        EXPECT_EQ(outcome.status, 1) << refused.message;
        EXPECT_THAT(outcome.output, HasSubstr(refused.message));
    }
    const auto after = entries();
    EXPECT_EQ(after, before);

    const auto unloaded = fakes.systemctl({"--user", "stop", "x.service"});
    // Stopping a unit the manager does not know has a status of its own, 5, so a caller can tell
    // it from a refused command line, which gives 1.
    EXPECT_EQ(unloaded.status, 5);
    EXPECT_EQ(unloaded.output, "Failed to stop x.service: Unit x.service not loaded.\n");
    const auto unknown = fakes.systemctl({"--user", "is-enabled", "x.service"});
    EXPECT_EQ(unknown.status, 1);

    // Uses run() with a single override, because systemctl() would supply a valid absolute state
    // folder and the relative one would not be tried.
    const auto noState = FakeServiceManagers::run(FakeServiceManagers::systemctlProgram(),
                                                  {"--user", "daemon-reload"},
                                                  {"PELKO_FAKE_SYSTEMCTL_STATE=relative"});
    EXPECT_EQ(noState.status, 1);
    EXPECT_THAT(noState.output, HasSubstr("PELKO_FAKE_SYSTEMCTL_STATE must name"));
}

TEST_F(FakeSystemctlTest, NothingOutsideTheStateFolderAndHomeIsTouched) {
    const auto unit = writeUnit("sh.pelko.host.service", "ready");
    // Serves as the working directory of the commands below. It lies under the listed root, so a
    // file written to a relative path would show up.
    const auto elsewhere = fakes.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The folders are matched as plain prefixes, so "daemon state" also covers the folder with the
    // unit name after it.
    const auto listing = [&] {
        return entriesOutside(fakes.root(), {"systemd", "home", "daemon state"});
    };
    const auto before = listing();
    // The listing compares names and not contents, so the unit's bytes are kept and compared
    // separately.
    const auto unitBytes = readText(unit);
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--user", "enable", "--now", unit.string()},
                                               show("sh.pelko.host.service"),
                                               {"--user", "stop", "sh.pelko.host.service"},
                                               {"--user", "disable", "sh.pelko.host.service"},
                                               {"--user", "daemon-reload"}}) {
        const auto outcome = FakeServiceManagers::run(FakeServiceManagers::systemctlProgram(),
                                                      arguments, fakes.environment(), elsewhere);
        EXPECT_EQ(outcome.status, 0) << outcome.output;
    }
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readText(unit), unitBytes);
}

TEST_F(FakeSystemctlTest, SettingsFailDelayOrGarbleAChosenSubcommand) {
    const auto unit = writeUnit("sh.pelko.host.service", "ready");
    // Replaces the limits from SetUp as well. "enable" is set to fail, "show" to answer late and
    // garbled, and a subcommand not named here, such as is-enabled below, behaves normally.
    fakes.setSystemdSettings(R"({"commands": {
        "enable": {"status": 4, "text": "Failed to connect to bus: No medium found"},
        "show": {"unparseable": true, "delay_ms": 50}}})");

    const auto refused = fakes.systemctl({"--user", "enable", "--now", unit.string()});
    EXPECT_EQ(refused.status, 4);
    // The configured text has no line end; the fake adds one.
    EXPECT_EQ(refused.output, "Failed to connect to bus: No medium found\n");
    // A failed subcommand acts on nothing.
    EXPECT_EQ(fakes.systemctl({"--user", "is-enabled", "sh.pelko.host.service"}).status, 1);

    const auto started = std::chrono::steady_clock::now();
    const auto garbled = fakes.systemctl(show("sh.pelko.host.service"));
    // Only a lower bound is checked, since starting a program may take any time on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    // The garbled answer still exits with 0, so a caller can notice it only by failing to parse
    // the text.
    EXPECT_EQ(garbled.status, 0);
    EXPECT_EQ(garbled.output, standin::kUnparseableOutput);
    // No line of the garbled text contains "=", so the same parser the other tests use finds
    // nothing in it.
    EXPECT_TRUE(showPairs(garbled.output).empty());
}

// The whole settings file is checked before any subcommand acts: two of the cases are wrong only
// under "show", yet daemon-reload is refused too.
TEST_F(FakeSystemctlTest, BadSettingsAreRefusedByName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"start_timeout": 5})", "Unknown fake setting \"settings.start_timeout\""},
        {R"({"commands": {"show": {"stauts": 1}}})", "settings.commands.show.stauts"},
        {R"({"commands": {"show": {"status": 0}}})", "must not be 0"},
        {R"({"stop_timeout_ms": -1})", "stop_timeout_ms"},
        {"not json", "Cannot read the fake's settings.json"},
    };
    for (const auto& [settings, message] : cases) {
        // Each round overwrites the previous file, so the cases do not add up.
        fakes.setSystemdSettings(settings);
        const auto outcome = fakes.systemctl({"--user", "daemon-reload"});
        EXPECT_EQ(outcome.status, 1) << settings;
        EXPECT_THAT(outcome.output, HasSubstr(message)) << settings;
    }
}

} // namespace
} // namespace pelko::test_support
