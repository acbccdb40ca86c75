// A process staging, completing or recovering an update is killed with SIGKILL before each of its
// steps. Afterwards the installation is either settled and verified, or pending; and a pending
// one always ends, after recovery and completion, verified and equal to the record it had.

#include "core/base/tests/killed_child.h"
#include "core/base/tests/temp_dir.h"
#include "host-installation/service_manager/tests/update_fixture.h"

namespace pelko {
namespace {

using test_support::ManagerFixture;
using test_support::ScriptedHostServiceRunner;
namespace fs = std::filesystem;

template <class T> T await(async::Engine& engine, async::Awaitable<T> operation) {
    return boost::asio::co_spawn(engine.executor(), std::move(operation), boost::asio::use_future)
        .get();
}

// One installation and a manager over it with its own engine. Parents create and destroy these
// around each fork, so the forking process has no other threads.
class Installation {
  public:
    explicit Installation(const fs::path& root)
        : config_(test_support::configurationUnder(root, HostServicePlatform::linux)), root_(root) {
        test_support::scriptRunningSystemd(*runner_, config_);
    }

    HostServiceManager& manager() { return *manager_; }
    template <class T> T await(async::Awaitable<T> operation) {
        return pelko::await(engine_, std::move(operation));
    }
    bool pending() const { return fs::exists(config_.updateRecordURL()); }

    void install() {
        runner_->answer(ManagerFixture::systemdShow(), ManagerFixture::notFound());
        runner_->thenAnswer(ManagerFixture::systemdShow(), ManagerFixture::notFound());
        runner_->thenAnswer(ManagerFixture::systemdShow(),
                            ManagerFixture::shown(config_.definitionURL(), "active"));
        await(manager_->install({.binary = root_ / "payload" / "pelko-host",
                                 .stateDirectory = root_ / "state",
                                 .relay = "https://relay.example"}));
    }

  private:
    HostServiceConfiguration config_;
    fs::path root_;
    async::Engine engine_;
    std::shared_ptr<ScriptedHostServiceRunner> runner_ =
        std::make_shared<ScriptedHostServiceRunner>();
    std::shared_ptr<HostServiceManager> manager_ =
        HostServiceManager::make(config_, runner_, engine_.executor(), engine_.blockingExecutor());
};

enum class Operation { stage, complete, recover };

void perform(Installation& installation, Operation operation, const fs::path& candidate) {
    auto& manager = installation.manager();
    switch (operation) {
    case Operation::stage:
        installation.await(manager.stageUpdate(candidate, true));
        break;
    case Operation::complete:
        installation.await(manager.completeUpdate());
        break;
    case Operation::recover:
        installation.await(manager.recoverUpdate(true));
        break;
    }
}

struct Scenario {
    const char* name;
    std::vector<Operation> before;
    Operation operation;
    std::vector<std::string> steps;
};

TEST(UpdateCrashSafetyTest, KilledBeforeEveryStepLeavesASettledOrRecoverableInstallation) {
    const Scenario scenarios[] = {
        {"stage",
         {},
         Operation::stage,
         {"stage.previous-executable", "stage.previous-definition", "stage.candidate",
          "stage.update-record", "stage.stop", "stage.executable", "stage.definition",
          "stage.record", "stage.start"}},
        {"complete a staging", {Operation::stage}, Operation::complete, {"complete.remove"}},
        {"recover a staging",
         {Operation::stage},
         Operation::recover,
         {"recover.update-record", "recover.stop", "recover.executable", "recover.definition",
          "recover.record", "recover.start"}},
        {"complete a recovery",
         {Operation::stage, Operation::recover},
         Operation::complete,
         {"complete.remove"}},
    };
    for (const auto& scenario : scenarios) {
        for (const auto& step : scenario.steps) {
            SCOPED_TRACE(std::string(scenario.name) + " at " + step);
            test_support::TempDir root("pelko-update-crash");
            fs::create_directories(root.path() / "payload");
            fs::permissions(root.path() / "payload", fs::perms(0700));
            const fs::path payload = root.path() / "payload" / "pelko-host";
            const fs::path candidate = root.path() / "payload" / "candidate";
            fs::copy_file(PELKO_TEST_NOTIFY_DAEMON, payload);
            fs::copy_file(payload, candidate);
            std::ofstream(candidate, std::ios::binary | std::ios::app) << "candidate";

            HostServiceRecord previous;
            std::optional<HostServiceRecord> replacement;
            {
                Installation installation(root.path());
                installation.install();
                previous = installation.await(installation.manager().owned());
                for (auto operation : scenario.before)
                    perform(installation, operation, candidate);
                if (installation.pending())
                    replacement = HostServiceManager::Update::decode(
                                      asBytes(test_support::readText(root.path() / "install" /
                                                                     "update.json")))
                                      .replacement;
            }

            ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
                Installation installation(root.path());
                installation.manager().setStepHookForTesting(test_support::killAt(step));
                perform(installation, scenario.operation, candidate);
            }));

            Installation after(root.path());
            auto& manager = after.manager();
            if (!after.pending()) {
                const HostServiceRecord settled = after.await(manager.owned());
                EXPECT_TRUE(settled == previous || (replacement && settled == *replacement));
                continue;
            }
            const HostServiceInspection found = after.await(manager.inspect());
            const auto* installed = std::get_if<HostServiceInspection::Installed>(&found.value);
            const auto* attention =
                std::get_if<HostServiceInspection::NeedsAttention>(&found.value);
            EXPECT_TRUE((installed && installed->snapshot.updatePending) ||
                        (attention && attention->canRecover));
            after.await(manager.recoverUpdate(true));
            const HostServiceSnapshot settled = after.await(manager.completeUpdate());
            EXPECT_FALSE(settled.updatePending);
            EXPECT_EQ(settled.installation, previous);
            EXPECT_EQ(after.await(manager.owned()), previous);
        }
    }
}

} // namespace
} // namespace pelko
