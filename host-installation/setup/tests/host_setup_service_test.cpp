// The setup service's host connection on a virtual clock: the readiness wait, a socket that moved,
// one open shared by concurrent callers, reads that no longer refuse each other the installation
// lock, and the maintenance refusals that touch nothing. The host is the stand-in, run directly;
// the service manager answers from a script.

#include "core-client/addressing/connection_error.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/base/failure_description.h"
#include "host-installation/service_files/host_service_lock.h"
#include "host-installation/service_files/host_service_texts.h"
#include "host-installation/setup/testing/setup_service_fixture.h"
#include "host-standin/daemon/testing/standin_process.h"

#include <boost/asio/steady_timer.hpp>
#include <fstream>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::ScriptedHostServiceRunner;
using test_support::StandinProcess;
namespace fs = std::filesystem;

const std::vector<std::string> kShow = {"/usr/bin/systemctl", "--user", "show",
                                        "--property=LoadState,FragmentPath,ActiveState",
                                        "sh.pelko.host.service"};
const std::vector<std::string> kDaemonArguments = {"--store-key", "file", "--relay",
                                                   "https://relay.invalid"};

// Passes every command on, letting "show" take `delay` of real time first: a slow service manager
// that keeps a read inside the installation lock for a while.
class SlowShowRunner final : public HostServiceCommandRunning {
  public:
    SlowShowRunner(std::shared_ptr<HostServiceCommandRunning> runner,
                   std::chrono::milliseconds delay)
        : runner_(std::move(runner)), delay_(delay) {}
    async::Awaitable<HostServiceCommandResult> run(std::vector<std::string> commandLine) override {
        if (commandLine == kShow) {
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, delay_);
            co_await timer.async_wait(boost::asio::use_awaitable);
        }
        auto operation = runner_->run(std::move(commandLine));
        co_return co_await std::move(operation);
    }

  private:
    std::shared_ptr<HostServiceCommandRunning> runner_;
    std::chrono::milliseconds delay_;
};

template <class T> async::Awaitable<void> voided(async::Awaitable<T> call) {
    co_await std::move(call);
}

class HostSetupServiceTest : public test_support::SetupServiceFixture {
  protected:
    HostSetupServiceTest() {
        const auto config = configuration();
        runner_->answer({"/usr/bin/systemctl", "--user", "daemon-reload"}, {0, ""});
        runner_->answer(
            {"/usr/bin/systemctl", "--user", "enable", "--now", config.definitionURL().string()},
            {0, ""});
    }

    // Installs through the service's own manager, with the service manager scripted.
    void install(HostSetupService& service, const fs::path& state) {
        const auto config = configuration();
        runner_->answer(kShow, notFound());
        runner_->thenAnswer(kShow, notFound());
        runner_->thenAnswer(
            kShow, {0, "LoadState=loaded\nFragmentPath=" + config.definitionURL().string() +
                           "\nActiveState=active\n"});
        await(service.manager()->install(
            {.binary = payload(), .stateDirectory = state, .relay = "https://relay.invalid"}));
        runner_->clearCalls();
    }
    // Removes the installed files, as an uninstall would, keeping the lock and the database.
    void removeInstallation() {
        const auto config = configuration();
        for (const auto& path :
             {config.recordURL(), config.definitionURL(), config.executableURL()})
            fs::remove(path);
    }
    static HostServiceCommandResult notFound() {
        return {4, "LoadState=not-found\nFragmentPath=\nActiveState=inactive\n"};
    }
    std::size_t shows() const {
        std::size_t count = 0;
        for (const auto& call : runner_->calls())
            count += call == kShow;
        return count;
    }
    CoreIdentity connectedHost(HostSetupService& service) {
        auto kept = await(service.client());
        EXPECT_NE(kept, nullptr);
        auto state = await(kept->state());
        EXPECT_TRUE(state.connected);
        return state.host.value_or(CoreIdentity{});
    }

    CoreProviderAccountsSnapshot accounts_;
    std::shared_ptr<ScriptedHostServiceRunner> runner_ =
        std::make_shared<ScriptedHostServiceRunner>();
};

TEST_F(HostSetupServiceTest, ConstructionTouchesNoFile) {
    auto made = service(runner_);
    EXPECT_FALSE(fs::exists(installDirectory()));
    EXPECT_FALSE(fs::exists(stateDirectory()));
    EXPECT_TRUE(runner_->calls().empty());
    EXPECT_EQ(made->journal().directory(), installDirectory() / "administration");
    EXPECT_EQ(await(made->client()), nullptr);
    // Nothing kept: a disconnect has nothing to do and succeeds.
    await(made->disconnect());
}

TEST_F(HostSetupServiceTest, HostThatAnswersTakesOneAttempt) {
    auto made = service(runner_);
    install(*made, stateDirectory());
    StandinProcess daemon(stateDirectory(), kDaemonArguments);
    ASSERT_TRUE(daemon.waitReady()) << daemon.standardError();

    const CoreHostIdentity identity = await(made->waitUntilReady(5.0));
    EXPECT_EQ(shows(), 1u);
    EXPECT_EQ(clock_.sleeperCount(), 0u);
    EXPECT_EQ(connectedHost(*made), identity.hostID);
    EXPECT_EQ(await(made->client())->endpoint(), (stateDirectory() / "host.sock").string());
    // The client database lies in the install directory.
    EXPECT_TRUE(fs::exists(installDirectory() / "client.sqlite"));
    await(made->disconnect());
    EXPECT_EQ(await(made->client()), nullptr);
}

// Every attempt opens through the service manager (one "show" each) and fails at once; the test
// moves the clock over each pause. The service manager fails in the last attempts, so the error
// that ends the wait is theirs.
TEST_F(HostSetupServiceTest, HostThatNeverAnswersIsTriedEveryPauseUntilTheDeadline) {
    auto made = service(runner_);
    install(*made, stateDirectory());
    const auto startedAt = clock_.now();
    auto waiting = start(made->waitUntilReady(5.0));
    std::size_t pauses = 0;
    bool failing = false;
    while (waiting.wait_for(0ms) != std::future_status::ready) {
        ASSERT_TRUE(eventually([&] {
            return clock_.sleeperCount() == 1 || waiting.wait_for(0ms) == std::future_status::ready;
        }));
        if (waiting.wait_for(0ms) == std::future_status::ready)
            break;
        EXPECT_EQ(shows(), pauses + 1);
        if (shows() == 45 && !failing) {
            runner_->fail(kShow, HostServiceError::unavailable("The service manager is gone."));
            failing = true;
        }
        clock_.advance(100ms);
        ++pauses;
    }
    EXPECT_EQ(pauses, 50u);
    EXPECT_EQ(shows(), 50u);
    EXPECT_EQ(clock_.now() - startedAt, 5s);
    try {
        waiting.get();
        ADD_FAILURE() << "the wait succeeded";
    } catch (const HostServiceError& error) {
        EXPECT_EQ(error, HostServiceError::unavailable("The service manager is gone."));
    }
    EXPECT_EQ(await(made->client()), nullptr);
}

TEST_F(HostSetupServiceTest, MovedStateDirectoryIsAnotherHostThenANewClientOnItsSocket) {
    const fs::path moved = root() / "moved";
    auto first = service(runner_);
    install(*first, stateDirectory());
    StandinProcess before(stateDirectory(), kDaemonArguments);
    ASSERT_TRUE(before.waitReady());
    const CoreHostIdentity old = await(first->waitUntilReady(5.0));
    auto oldClient = await(first->client());

    // Another installation of the same service now names another state folder.
    removeInstallation();
    install(*service(runner_, moved), moved);
    StandinProcess after(moved, kDaemonArguments);
    ASSERT_TRUE(after.waitReady());

    // Opening alone refuses and keeps the old client.
    auto refused = failure<CoreConnectionError>(first->openClient());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), CoreConnectionError::Case::hostIdentityChanged);
    EXPECT_EQ(await(first->client()), oldClient);

    // In the wait it is one failed attempt: the old client goes, the next attempt opens anew.
    auto waiting = start(first->waitUntilReady(5.0));
    ASSERT_TRUE(eventually([&] { return clock_.sleeperCount() == 1; }));
    clock_.advance(100ms);
    const CoreHostIdentity fresh = waiting.get();
    EXPECT_NE(fresh.hostID, old.hostID);
    EXPECT_FALSE(await(oldClient->state()).connected);
    auto newClient = await(first->client());
    ASSERT_NE(newClient, oldClient);
    EXPECT_EQ(newClient->endpoint(), (moved / "host.sock").string());
    EXPECT_EQ(connectedHost(*first), fresh.hostID);
}

// Callers that arrive while the client is being opened share that one open: one client, one
// connection, and no client left connected behind a replacement.
TEST_F(HostSetupServiceTest, ConcurrentOpensShareOneClient) {
    auto slow = std::make_shared<SlowShowRunner>(runner_, 150ms);
    auto made = service(slow);
    install(*made, stateDirectory());
    StandinProcess daemon(stateDirectory(), kDaemonArguments);
    ASSERT_TRUE(daemon.waitReady());

    std::vector<std::future<std::shared_ptr<LocalCoreClient>>> opens;
    for (int i = 0; i < 3; ++i)
        opens.push_back(start(made->openClient()));
    std::set<LocalCoreClient*> clients;
    for (auto& open : opens)
        clients.insert(open.get().get());
    EXPECT_EQ(clients.size(), 1u);
    EXPECT_EQ(await(made->client()).get(), *clients.begin());
    EXPECT_EQ(shows(), 1u);

    // Once the open is over, the next caller opens again and finds the kept client.
    EXPECT_EQ(await(made->openClient()).get(), *clients.begin());
    EXPECT_EQ(shows(), 2u);
}

// Two reads of one installation wait for each other instead of refusing each other the lock;
// a change still meets a held lock at once and is refused, and a read meets a change's lock the
// same way.
TEST_F(HostSetupServiceTest, ReadsQueueForTheLockWhileChangesAreRefusedAtOnce) {
    auto slow = std::make_shared<SlowShowRunner>(runner_, 300ms);
    auto made = service(slow);
    install(*made, stateDirectory());
    StandinProcess daemon(stateDirectory(), kDaemonArguments);
    ASSERT_TRUE(daemon.waitReady());

    auto opening = start(made->openClient());
    auto inspecting = start(made->inspect());
    auto inspection = inspecting.get();
    EXPECT_TRUE(std::holds_alternative<HostServiceInspection::Installed>(inspection.value))
        << (std::holds_alternative<HostServiceInspection::NeedsAttention>(inspection.value)
                ? std::get<HostServiceInspection::NeedsAttention>(inspection.value).message
                : "");
    EXPECT_NE(opening.get(), nullptr);

    // A read holds the lock: the change does not wait for it.
    await(made->disconnect());
    auto reading = start(made->openClient());
    ASSERT_TRUE(eventually([&] {
        try {
            HostServiceLock::acquire(installDirectory());
            return false;
        } catch (const HostServiceError&) {
            return true;
        }
    }));
    const auto before = std::chrono::steady_clock::now();
    auto refused = failure<HostServiceError>(made->manager()->start());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 250ms);
    EXPECT_EQ(refused,
              HostServiceError::unavailable(std::string(host_service_texts::kLockHeld.english)));
    EXPECT_NE(reading.get(), nullptr);

    // A change holds the lock: the read is refused at once too.
    auto held = HostServiceLock::acquire(installDirectory());
    EXPECT_EQ(await(made->inspect()),
              (HostServiceInspection{HostServiceInspection::NeedsAttention{
                  std::string(host_service_texts::kLockHeld.english), false}}));
}

// The accounts controller's calls use the same kept client, and one that opens it while the
// installation is being inspected leaves the inspection alone.
TEST_F(HostSetupServiceTest, AccountCallsShareTheKeptClientAndLeaveInspectionsAlone) {
    auto slow = std::make_shared<SlowShowRunner>(runner_, 200ms);
    auto made = service(slow);
    install(*made, stateDirectory());
    StandinProcess daemon(stateDirectory(), kDaemonArguments);
    ASSERT_TRUE(daemon.waitReady());

    auto reading = start(made->readAccounts());
    auto inspecting = start(made->inspect());
    EXPECT_TRUE(std::holds_alternative<HostServiceInspection::Installed>(inspecting.get().value));
    reading.get();
    auto kept = await(made->client());
    ASSERT_NE(kept, nullptr);
    CoreProviderAccountsService& accounts = *made;
    accounts_ = await(accounts.readAccounts());
    EXPECT_EQ(await(made->client()), kept);
    EXPECT_EQ(await(made->inputReceipt(Uuid::random())), std::nullopt);
}

// Without a running host every account call fails as opening the client does, before anything is
// reserved: the client database holds no command afterwards.
TEST_F(HostSetupServiceTest, AccountCallsWithoutARunningHostFailAsTheOpenAndReserveNothing) {
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed, not running" : "not installed");
        auto made = service(runner_);
        if (installed)
            install(*made, stateDirectory());
        else
            runner_->answer(kShow, notFound());
        std::string opening;
        try {
            await(made->openClient());
            ADD_FAILURE() << "the client opened";
        } catch (...) {
            opening = describeFailure(std::current_exception());
        }
        CoreProviderAccountsService& accounts = *made;
        CoreAccountInputReceiptLookup& lookup = *made;
        CorePendingCommand saved;
        saved.id = Uuid::random();
        saved.operation = "host.accounts.login";
        saved.lifecycle.state = CoreCommand::State::pending;
        const std::vector<std::pair<const char*, std::function<std::future<void>()>>> calls = {
            {"read", [&] { return start(voided(accounts.readAccounts())); }},
            {"refresh", [&] { return start(voided(accounts.refreshAccount("claude-1"))); }},
            {"configure",
             [&] { return start(voided(accounts.configureAccounts({}, Uuid::random()))); }},
            {"login", [&] { return start(voided(accounts.login("claude-1", Uuid::random()))); }},
            {"disconnect",
             [&] { return start(voided(accounts.disconnectAccount("claude-1", Uuid::random()))); }},
            {"cancel",
             [&] { return start(voided(accounts.cancelLogin("claude-1", Uuid::random()))); }},
            {"cancel attempt",
             [&] {
                 return start(
                     voided(accounts.cancelLoginAttempt("claude-1", "attempt-1", Uuid::random())));
             }},
            {"code",
             [&] { return start(voided(accounts.submitCode("claude-1", "c", Uuid::random()))); }},
            {"attempt code",
             [&] {
                 return start(voided(
                     accounts.submitAttemptCode("claude-1", "c", "attempt-1", Uuid::random())));
             }},
            {"receipt", [&] { return start(voided(accounts.commandReceipt(saved, 1000))); }},
            {"saved receipt", [&] { return start(voided(lookup.inputReceipt(saved.id))); }},
        };
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(name);
            auto running = call();
            try {
                running.get();
                ADD_FAILURE() << "the call succeeded";
            } catch (...) {
                EXPECT_EQ(describeFailure(std::current_exception()), opening);
            }
        }
        const fs::path database = installDirectory() / std::string(HostSetupService::kDatabaseName);
        if (fs::exists(database)) {
            auto opened = await(
                storage::CoreConversationDatabase::open(engine_->blockingExecutor(), database));
            auto commands = await(opened->run([](storage::CoreConversationDatabase& d) {
                return storage::commands::pendingCommands(d, std::nullopt);
            }));
            EXPECT_TRUE(commands.empty());
        }
        EXPECT_EQ(await(made->client()), nullptr);
    }
}

TEST_F(HostSetupServiceTest, StopAndUninstallWithoutLeaveTouchNothing) {
    auto made = service(runner_);
    install(*made, stateDirectory());
    StandinProcess daemon(stateDirectory(), kDaemonArguments);
    ASSERT_TRUE(daemon.waitReady());
    auto kept = await(made->openClient());
    runner_->clearCalls();
    for (auto action : {HostSetupMaintenance::stop, HostSetupMaintenance::uninstall}) {
        auto refused = failure<HostServiceError>(made->maintain(action, false));
        EXPECT_EQ(refused, HostServiceError::interruptionRequired());
    }
    EXPECT_TRUE(runner_->calls().empty());
    EXPECT_EQ(await(made->client()), kept);
    EXPECT_TRUE(await(kept->state()).connected);
    EXPECT_FALSE(daemon.exited());
}

// An install cut off after its executable (the definition and record not yet written) is
// offered for recovery, and the recovery action undoes it instead of refusing as no update.
TEST_F(HostSetupServiceTest, AnInterruptedInstallIsOfferedForRecoveryAndRecoveryUndoesIt) {
    auto made = service(runner_);
    install(*made, stateDirectory());
    const auto config = configuration();
    const HostServiceRecord record = await(made->manager()->owned());
    fs::remove(config.recordURL());
    fs::remove(config.definitionURL());
    const Bytes change =
        HostServiceManager::Change{HostServiceManager::Change::Operation::install, record}.encode();
    std::ofstream(config.installDirectory() / HostServiceManager::kChangeRecord, std::ios::binary)
        << std::string(change.begin(), change.end());

    const HostServiceInspection found = await(made->inspect());
    const auto* attention = std::get_if<HostServiceInspection::NeedsAttention>(&found.value);
    ASSERT_NE(attention, nullptr);
    EXPECT_TRUE(attention->canRecover);
    runner_->answer(kShow, notFound());
    await(made->maintain(HostSetupMaintenance::recover, true));
    EXPECT_TRUE(
        std::holds_alternative<HostServiceInspection::Absent>(await(made->inspect()).value));
    EXPECT_FALSE(fs::exists(config.executableURL()));
    EXPECT_FALSE(fs::exists(config.installDirectory() / HostServiceManager::kChangeRecord));
}

// Staging files an interrupted update left without its record are offered for recovery, and
// the recovery action removes them and leaves the installation in force as it is.
TEST_F(HostSetupServiceTest, StagingFilesLeftByAnInterruptedUpdateAreRemovedByRecovery) {
    auto made = service(runner_);
    install(*made, stateDirectory());
    const auto config = configuration();
    const HostServiceRecord record = await(made->manager()->owned());
    const fs::path previous = config.installDirectory() / HostServiceManager::kPreviousExecutable;
    fs::copy_file(config.executableURL(), previous);
    HostServiceManager::Staging staging;
    staging.digests = {{std::string(HostServiceManager::kPreviousExecutable), record.binarySHA256}};
    const Bytes encoded = staging.encode();
    std::ofstream(config.installDirectory() / HostServiceManager::kStagingRecord, std::ios::binary)
        << std::string(encoded.begin(), encoded.end());

    const HostServiceInspection found = await(made->inspect());
    const auto* attention = std::get_if<HostServiceInspection::NeedsAttention>(&found.value);
    ASSERT_NE(attention, nullptr);
    EXPECT_TRUE(attention->canRecover);
    await(made->maintain(HostSetupMaintenance::recover, true));
    EXPECT_TRUE(
        std::holds_alternative<HostServiceInspection::Installed>(await(made->inspect()).value));
    EXPECT_FALSE(fs::exists(previous));
    EXPECT_FALSE(fs::exists(config.installDirectory() / HostServiceManager::kStagingRecord));
    EXPECT_EQ(await(made->manager()->owned()), record);
}

} // namespace
} // namespace pelko
