// A process staging, completing or recovering an update is killed with SIGKILL before each of its
// steps. Afterwards the installation is either settled and verified, or pending; and a pending
// one always ends, after recovery and completion, verified and equal to the record it had.

#include "core/base/testing/killed_child.h"
#include "core/base/testing/temp_dir.h"
#include "host-installation/service_manager/tests/crash_installation.h"

namespace pelko {
namespace {

using test_support::Installation;
namespace fs = std::filesystem;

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
            test_support::carryPayload(root.path());
            const fs::path candidate = root.path() / "payload" / "candidate";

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
