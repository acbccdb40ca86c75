// The manager against the fake systemctl and launchctl, installing the notify daemon for real.

#include "host-installation/service_files/host_service_lock.h"
#include "host-installation/service_files/host_service_texts.h"
#include "host-installation/service_manager/host_service_manager_texts.h"
#include "host-installation/service_manager/native_host_service_runner.h"
#include "host-installation/service_manager/remapping_host_service_runner.h"
#include "host-installation/service_manager/testing/manager_fixture.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <mutex>
#include <unistd.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::FakeServiceManagers;
namespace texts = host_service_manager_texts;
namespace fs = std::filesystem;

// Records every command line it passes on, as the manager wrote it.
class RecordingRunner final : public HostServiceCommandRunning {
  public:
    // Takes the next runner in the chain, which does the actual work; this class adds nothing but
    // the list of calls.
    explicit RecordingRunner(std::shared_ptr<HostServiceCommandRunning> runner)
        : runner_(std::move(runner)) {}
    async::Awaitable<HostServiceCommandResult> run(std::vector<std::string> commandLine) override {
        {
            // The lock covers the append alone and is released before the co_await. A coroutine
            // may resume on another thread, and a mutex must be unlocked by the thread that locked
            // it.
            std::lock_guard lock(mutex_);
            calls_.push_back(commandLine);
        }
        // Moves the command line away, so the copy above has to be taken first.
        auto operation = runner_->run(std::move(commandLine));
        co_return co_await std::move(operation);
    }
    // The second word of each command: the subcommand, or "--user" dropped for systemctl.
    std::vector<std::string> verbs() {
        // Returns the calls since the last time and forgets them. A bare call to verbs() in a test
        // therefore discards earlier commands, so the next comparison covers one operation alone.
        // For example, {"/usr/bin/systemctl", "--user", "daemon-reload"} gives "daemon-reload",
        // while a command of one word makes at(1) throw.
        std::lock_guard lock(mutex_);
        std::vector<std::string> verbs;
        for (const auto& call : calls_)
            verbs.push_back(call.size() > 2 && call[1] == "--user" ? call[2] : call.at(1));
        calls_.clear();
        return verbs;
    }

  private:
    std::shared_ptr<HostServiceCommandRunning> runner_;
    // Guards calls_, which run may fill from an engine thread while the test's thread reads it.
    std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
};

// Puts real child processes behind the manager: its commands pass through a recorder and a
// remapper to a native runner, which starts the fake programs with the environment that fakes_
// supplies.
class FakeManagersTest : public test_support::ManagerFixture {
  protected:
    // The deadline goes to the native runner. Ten seconds suits the ordinary tests; the deadline
    // test passes a shorter one so that it ends soon.
    std::shared_ptr<RecordingRunner> runner(std::chrono::milliseconds deadline = 10'000ms) {
        auto native = std::make_shared<NativeHostServiceRunner>(
            engine_.blockingExecutor(), NativeHostServiceRunner::OutputLimit::standard,
            NativeHostServiceRunner::Options{
                .deadline = deadline, .grace = 200ms, .environment = fakes_.environment()});
        // The recorder is outermost, so it sees the command lines before the remapper puts the
        // fake programs in place of systemctl and launchctl.
        return std::make_shared<RecordingRunner>(std::make_shared<RemappingHostServiceRunner>(
            native,
            RemappingHostServiceRunner::serviceManagers(FakeServiceManagers::systemctlProgram(),
                                                        FakeServiceManagers::launchctlProgram())));
    }
    // The daemon appends one line for each run of its end-sessions command, so the text also tells
    // how often sessions were ended.
    std::string endedSessions() const {
        return test_support::readText(stateDirectory() / "ended-sessions");
    }

    // Uses EXPECT because ASSERT cannot leave a function that returns a value. Any other finding
    // is recorded as a failure and gives an empty NeedsAttention instead of a null dereference.
    HostServiceInspection::NeedsAttention attention(HostServiceManager& manager) {
        auto found = await(manager.inspect());
        auto* attention = std::get_if<HostServiceInspection::NeedsAttention>(&found.value);
        EXPECT_NE(attention, nullptr);
        return attention ? *attention : HostServiceInspection::NeedsAttention{};
    }

    FakeServiceManagers fakes_;
};

TEST_F(FakeManagersTest, SystemdInstallStartStopAndUninstallInOrder) {
    auto recording = runner();
    auto manager = this->manager(configuration(HostServicePlatform::linux), recording);
    EXPECT_EQ(await(manager->inspect()), HostServiceInspection{HostServiceInspection::Absent{}});
    // Drops what inspect asked, so that the list below belongs to the install.
    recording->verbs();

    auto installed = await(manager->install(request(true)));
    EXPECT_TRUE(installed.active);
    // The reload comes before enable, because systemd must have read the new definition before it
    // can act on it. No start verb appears: enabling also starts the unit here, and the closing
    // show comes after that.
    EXPECT_EQ(recording->verbs(),
              (std::vector<std::string>{"show", "show", "daemon-reload", "enable", "show"}));
    auto found = await(manager->inspect());
    ASSERT_TRUE(std::holds_alternative<HostServiceInspection::Installed>(found.value));
    EXPECT_TRUE(std::get<HostServiceInspection::Installed>(found.value).snapshot.active);
    EXPECT_TRUE(found.securityReport().has_value());

    auto stopped = await(manager->stop());
    EXPECT_FALSE(stopped.active);
    EXPECT_EQ(endedSessions(), "end-sessions\n");
    recording->verbs();

    // Stopped units are forgotten by the next reload: then nothing is registered, and stop
    // still ends the sessions without a stop command.
    await(manager->command({"/usr/bin/systemctl", "--user", "disable", "sh.pelko.host.service"}));
    // A reload is what makes systemd drop a unit that is neither running nor enabled, so it has to
    // follow the disable.
    await(manager->command({"/usr/bin/systemctl", "--user", "daemon-reload"}));
    // manager->command goes through the same recorder, so its two commands are dropped here.
    recording->verbs();
    EXPECT_FALSE(await(manager->stop()).active);
    EXPECT_EQ(recording->verbs(), (std::vector<std::string>{"show", "end-sessions", "show"}));
    EXPECT_EQ(endedSessions(), "end-sessions\nend-sessions\n");

    // The definition is still in place, so start can bring back a unit that systemd had forgotten.
    await(manager->start());
    recording->verbs();
    const HostServiceRecord removed = await(manager->uninstall());
    EXPECT_EQ(removed, installed.installation);
    // The service is stopped before its sessions are ended, so a running daemon is not still
    // serving them. The reload is last, when systemd can notice that the definition is gone.
    EXPECT_EQ(recording->verbs(),
              (std::vector<std::string>{"show", "stop", "end-sessions", "is-enabled", "disable",
                                        "daemon-reload"}));
    auto config = configuration(HostServicePlatform::linux);
    for (const auto& path : {config.definitionURL(), config.executableURL(), config.recordURL()})
        EXPECT_FALSE(fs::exists(path)) << path;
    // Uninstall removes its three files but keeps the state directory's contents and the lock
    // file. The inspection below shows that a remaining lock file does not count as an
    // installation.
    EXPECT_TRUE(fs::exists(stateDirectory() / "ended-sessions"));
    EXPECT_TRUE(fs::exists(config.lockURL()));
    EXPECT_EQ(await(manager->inspect()), HostServiceInspection{HostServiceInspection::Absent{}});
}

// An install with request(false) neither starts nor enables the unit. The uninstall then has
// nothing to stop, and the answer to is-enabled lets it leave out disable, but it still ends
// sessions and reloads.
TEST_F(FakeManagersTest, SystemdUninstallOfUnitNotEnabledSkipsDisable) {
    auto recording = runner();
    auto manager = this->manager(configuration(HostServicePlatform::linux), recording);
    await(manager->install(request(false)));
    auto found = await(manager->inspect());
    ASSERT_TRUE(std::holds_alternative<HostServiceInspection::Installed>(found.value));
    EXPECT_FALSE(std::get<HostServiceInspection::Installed>(found.value).snapshot.active);
    recording->verbs();
    await(manager->uninstall());
    EXPECT_EQ(recording->verbs(),
              (std::vector<std::string>{"show", "end-sessions", "is-enabled", "daemon-reload"}));
}

// The cases share one root and one manager and run in order. Each puts right what it disturbed
// before the next begins, as otherwise the earlier finding could hide the later one.
TEST_F(FakeManagersTest, InspectionCases) {
    auto config = configuration(HostServicePlatform::linux);
    auto manager = this->manager(config, runner());

    // A unit of this name from elsewhere, nothing installed.
    fs::create_directories(root() / "other");
    const auto foreign = root() / "other" / "sh.pelko.host.service";
    // The unit runs the notify daemon with a state directory of its own, so it can report ready
    // and be active under the manager's service name.
    test_support::writeText(foreign, "[Service]\nType=notify\nExecStart=\"" + payload().string() +
                                         "\" \"--state-dir\" \"" + (root() / "other").string() +
                                         "\"\n");
    ASSERT_EQ(fakes_.systemctl({"--user", "enable", "--now", foreign.string()}).status, 0);
    EXPECT_EQ(attention(*manager), (HostServiceInspection::NeedsAttention{
                                       std::string(texts::kExistingService.english), false}));
    // Inspection and install describe the same foreign unit in different words, so each is checked
    // against its own text.
    EXPECT_EQ(failure(manager->install(request())), invalid(texts::kNameInUse));
    // Stop, disable and reload are needed together: a unit still running or enabled would stay
    // known to systemd and spoil the cases below.
    fakes_.systemctl({"--user", "stop", "sh.pelko.host.service"});
    fakes_.systemctl({"--user", "disable", "sh.pelko.host.service"});
    fakes_.systemctl({"--user", "daemon-reload"});

    // Only update.json left.
    fs::create_directories(installDirectory());
    // Nothing is installed yet, so the test creates the manager's folder itself, with owner-only
    // access whatever the umask.
    fs::permissions(installDirectory(), fs::perms(0700));
    test_support::writeText(config.updateRecordURL(), "{}");
    EXPECT_EQ(attention(*manager),
              (HostServiceInspection::NeedsAttention{
                  "sh.pelko.host: Not installed (" + config.recordURL().string() + ")", true}));
    fs::remove(config.updateRecordURL());

    // A link in the place of the record.
    fs::create_symlink(root() / "elsewhere.json", config.recordURL());
    // The link's target does not exist, and the finding is still a link, not a missing record.
    EXPECT_EQ(attention(*manager), (HostServiceInspection::NeedsAttention{
                                       std::string(host_service_texts::kSymlink.english), false}));
    fs::remove(config.recordURL());

    // Installed and stopped, then a pending update is reported, not refused.
    await(manager->install(request(false)));
    // An empty JSON object is enough for this case: inspect reports that an update is pending,
    // while start and install refuse until it is reconciled.
    test_support::writeText(config.updateRecordURL(), "{}");
    auto found = await(manager->inspect());
    ASSERT_TRUE(std::holds_alternative<HostServiceInspection::Installed>(found.value));
    EXPECT_TRUE(std::get<HostServiceInspection::Installed>(found.value).snapshot.updatePending);
    EXPECT_EQ(failure(manager->start()), invalid(texts::kReconcile));
    EXPECT_EQ(failure(manager->install(request())), invalid(texts::kReconcile));
    fs::remove(config.updateRecordURL());

    // Another operation holds the lock.
    {
        // Held for this block alone; the lock is released at its closing brace, before the next
        // inspection.
        auto held = HostServiceLock::acquire(installDirectory());
        EXPECT_EQ(attention(*manager),
                  (HostServiceInspection::NeedsAttention{
                      std::string(host_service_texts::kLockHeld.english), false}));
    }

    // A changed executable.
    test_support::writeText(config.executableURL(), "#!/bin/sh\n", fs::perms(0700));
    // The record keeps the SHA-256 of the installed executable, so other bytes at that path no
    // longer match it, even with the mode unchanged.
    EXPECT_EQ(attention(*manager), (HostServiceInspection::NeedsAttention{
                                       std::string(texts::kIntegrity.english), false}));
}

TEST_F(FakeManagersTest, ServiceManagerPastTheRunnersDeadlineNeedsAttention) {
    auto manager = this->manager(configuration(HostServicePlatform::linux), runner(1'500ms));
    await(manager->install(request(false)));
    // Set after the install, which itself runs show and would otherwise fail. The answer would
    // take 20,000 ms against a deadline of 1,500 ms, so the command is given up long before it
    // arrives.
    fakes_.setSystemdSettings(R"({"commands": {"show": {"delay_ms": 20000}}})");
    EXPECT_EQ(attention(*manager), (HostServiceInspection::NeedsAttention{
                                       std::string(texts::kOutcomeUnknown.english), false}));
}

TEST_F(FakeManagersTest, LaunchdInstallStartAndStop) {
    auto recording = runner();
    // The fake serves only this user's gui domain.
    auto config = HostServiceConfiguration::create(
        "sh.pelko.host", {.installDirectory = installDirectory(),
                          .configurationDirectory = configurationDirectory(),
                          .platform = HostServicePlatform::macOS,
                          .userID = static_cast<std::uint32_t>(::getuid())});
    auto manager = this->manager(config, recording);
    auto installed = await(manager->install(request(true)));
    EXPECT_TRUE(installed.active);
    // The same shape as the systemd install, with print in the place of show and bootstrap loading
    // and starting the job in one command; there is no reload step.
    EXPECT_EQ(recording->verbs(),
              (std::vector<std::string>{"print", "print", "bootstrap", "print"}));
    EXPECT_FALSE(await(manager->stop()).active);
    // bootout removes the job from launchd altogether, so the start below has to load it again
    // from its definition.
    EXPECT_EQ(recording->verbs(),
              (std::vector<std::string>{"print", "bootout", "end-sessions", "print"}));
    EXPECT_TRUE(await(manager->start()).active);
}

} // namespace
} // namespace pelko
