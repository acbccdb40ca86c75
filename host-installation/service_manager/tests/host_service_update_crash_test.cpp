// A process staging, completing or recovering an update is killed with SIGKILL before each of its
// steps. Afterwards the installation is either settled and verified, or pending; and a pending
// one always ends, after recovery and completion, verified and equal to the record it had. The
// staging files a settled one is left with are reported, and recovery, the next update or an
// uninstall removes them.

#include "core/base/testing/killed_child.h"
#include "core/base/testing/temp_dir.h"
#include "host-installation/service_manager/host_service_manager_texts.h"
#include "host-installation/service_manager/tests/crash_installation.h"

namespace pelko {
namespace {

using test_support::Installation;
using test_support::ManagerFixture;
namespace fs = std::filesystem;
namespace texts = host_service_manager_texts;

// The staging files and their record that are present in the install directory.
std::vector<std::string> stagingLeft(const HostServiceConfiguration& config) {
    // Filled in the order of kStagingFiles with the staging record last. The tests compare whole
    // vectors, so their expected lists have to keep this order.
    std::vector<std::string> left;
    for (std::string_view name : HostServiceManager::kStagingFiles)
        if (fs::exists(config.installDirectory() / name))
            left.emplace_back(name);
    if (fs::exists(config.installDirectory() / HostServiceManager::kStagingRecord))
        left.emplace_back(HostServiceManager::kStagingRecord);
    return left;
}

// The flag marks the state as recoverable: recoverUpdate() can clear it without a person.
const HostServiceInspection kLeftovers{
    HostServiceInspection::NeedsAttention{std::string(texts::kStagingLeftovers.english), true}};

// update.json goes first, which ends the pending state, and staging.json last. Until then it names
// the remaining files as the manager's own. Were it removed earlier, a kill would leave files of
// unknown origin that no later operation may touch.
const std::vector<std::string> kCompleteSteps{"complete.remove",
                                              "complete.remove.update.json",
                                              "complete.remove.candidate-pelko-host",
                                              "complete.remove.previous-pelko-host",
                                              "complete.remove.previous-unit",
                                              "complete.remove.staging.json"};

enum class UpdateCrashOperation { stage, complete, recover };

// Runs one operation to its end. The test process uses it to prepare a scenario, and the child
// uses it with a kill hook set, so both take the same path.
void hostServiceUpdateCrashPerform(Installation& installation, UpdateCrashOperation operation,
                                   const fs::path& candidate) {
    auto& manager = installation.manager();
    switch (operation) {
    case UpdateCrashOperation::stage:
        installation.await(manager.stageUpdate(candidate, true));
        break;
    case UpdateCrashOperation::complete:
        installation.await(manager.completeUpdate());
        break;
    case UpdateCrashOperation::recover:
        installation.await(manager.recoverUpdate(true));
        break;
    }
}

struct HostServiceUpdateCrashScenario {
    const char* name;
    // Run undisturbed to reach the starting state. Only the operation after them is killed, once
    // for each listed step.
    std::vector<UpdateCrashOperation> before;
    UpdateCrashOperation operation;
    std::vector<std::string> steps;
};

TEST(UpdateCrashSafetyTest, KilledBeforeEveryStepLeavesASettledOrRecoverableInstallation) {
    // In the stage scenario the update record comes after the copies and before the stop. A kill
    // at or before "stage.update-record" therefore leaves the old service untouched and nothing
    // pending, while one from "stage.stop" on leaves a pending update. A finished recovery is
    // still pending too, which is why it has a completion scenario of its own.
    const HostServiceUpdateCrashScenario scenarios[] = {
        {"stage",
         {},
         UpdateCrashOperation::stage,
         {"stage.staging-record", "stage.previous-executable", "stage.previous-definition",
          "stage.candidate", "stage.update-record", "stage.stop", "stage.executable",
          "stage.definition", "stage.record", "stage.start"}},
        {"complete a staging",
         {UpdateCrashOperation::stage},
         UpdateCrashOperation::complete,
         kCompleteSteps},
        {"recover a staging",
         {UpdateCrashOperation::stage},
         UpdateCrashOperation::recover,
         {"recover.update-record", "recover.stop", "recover.executable", "recover.definition",
          "recover.record", "recover.start"}},
        {"complete a recovery",
         {UpdateCrashOperation::stage, UpdateCrashOperation::recover},
         UpdateCrashOperation::complete,
         kCompleteSteps},
    };
    for (const auto& scenario : scenarios) {
        for (const auto& step : scenario.steps) {
            SCOPED_TRACE(std::string(scenario.name) + " at " + step);
            // A new folder for each step, so what one kill leaves behind cannot influence the
            // next.
            test_support::TempDir root("pelko-update-crash");
            test_support::carryPayload(root.path());
            const fs::path candidate = root.path() / "payload" / "candidate";

            HostServiceRecord previous;
            std::optional<HostServiceRecord> replacement;
            {
                // The scope ends this Installation before the child opens its own on the same
                // folder.
                Installation installation(root.path());
                installation.install();
                previous = installation.await(installation.manager().owned());
                for (auto operation : scenario.before)
                    hostServiceUpdateCrashPerform(installation, operation, candidate);
                // Read from update.json, the only place here that tells which record the update
                // leads to. In the stage scenario nothing is pending yet, so it stays empty and
                // only the previous record is accepted later.
                if (installation.pending())
                    replacement = HostServiceManager::Update::decode(
                                      asBytes(test_support::readText(root.path() / "install" /
                                                                     "update.json")))
                                      .replacement;
            }

            // A fatal failure inside the helper only leaves the helper. This macro ends the test
            // too, so a child that was not killed does not lead to misleading checks below.
            ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
                Installation installation(root.path());
                // The hook is set on the child's own manager, so the kill strikes there and the
                // test process lives on.
                installation.manager().setStepHookForTesting(test_support::killAt(step));
                hostServiceUpdateCrashPerform(installation, scenario.operation, candidate);
            }));

            // Starts from the disk alone, as a new process would after the crash.
            Installation after(root.path());
            auto& manager = after.manager();
            if (!after.pending()) {
                const HostServiceInspection found = after.await(manager.inspect());
                // Settled, but with files left over, as after a staging killed before its update
                // record or a completion killed after removing update.json. Here recovery only
                // clears them and must not report an update.
                if (!stagingLeft(after.config()).empty()) {
                    EXPECT_EQ(found, kLeftovers);
                    EXPECT_FALSE(after.await(manager.recoverUpdate(true)).updatePending);
                } else {
                    EXPECT_TRUE(
                        std::holds_alternative<HostServiceInspection::Installed>(found.value));
                }
                EXPECT_EQ(stagingLeft(after.config()), std::vector<std::string>{});
                const HostServiceRecord settled = after.await(manager.owned());
                // Which record is right depends on the kill: a staging stopped early keeps the
                // previous one, a completion past update.json keeps the replacement. A mixture of
                // the two equals neither and fails.
                EXPECT_TRUE(settled == previous || (replacement && settled == *replacement));
                continue;
            }
            const HostServiceInspection found = after.await(manager.inspect());
            const auto* installed = std::get_if<HostServiceInspection::Installed>(&found.value);
            const auto* attention =
                std::get_if<HostServiceInspection::NeedsAttention>(&found.value);
            // Both views are valid for a pending update: files that still fit together show as
            // installed with an update pending, and a half-finished exchange shows as needing
            // attention, but it must be recoverable.
            EXPECT_TRUE((installed && installed->snapshot.updatePending) ||
                        (attention && attention->canRecover));
            // Recovery returns to the previous version and completion then makes that final. This
            // holds even for a completion killed at "complete.remove.update.json", where the
            // replacement was already in place, so the previous record is expected in each case.
            after.await(manager.recoverUpdate(true));
            const HostServiceSnapshot settled = after.await(manager.completeUpdate());
            EXPECT_FALSE(settled.updatePending);
            EXPECT_EQ(settled.installation, previous);
            EXPECT_EQ(after.await(manager.owned()), previous);
            EXPECT_EQ(stagingLeft(after.config()), std::vector<std::string>{});
        }
    }
}

// What a killed completion leaves is still there after a stop and a start, and goes with the
// next update or with the uninstall, after which nothing of the manager's is left.
TEST(UpdateCrashSafetyTest, LeftoversGoWithTheNextUpdateAndWithTheUninstall) {
    for (const bool update : {true, false}) {
        SCOPED_TRACE(update ? "next update" : "uninstall");
        test_support::TempDir root("pelko-update-leftovers");
        test_support::carryPayload(root.path());
        const fs::path candidate = root.path() / "payload" / "candidate";
        {
            Installation installation(root.path());
            installation.install();
            installation.await(installation.manager().stageUpdate(candidate, true));
        }
        // Killed before the third file is removed: update.json and the candidate are already gone,
        // while the two previous files and the staging record remain.
        ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
            Installation installation(root.path());
            installation.manager().setStepHookForTesting(
                test_support::killAt("complete.remove.previous-pelko-host"));
            installation.await(installation.manager().completeUpdate());
        }));

        Installation after(root.path());
        auto& manager = after.manager();
        const std::vector<std::string> left{"previous-pelko-host", "previous-unit", "staging.json"};
        // An ASSERT, since the rest of the test means nothing without exactly these leftovers.
        ASSERT_EQ(stagingLeft(after.config()), left);
        after.await(manager.stop());
        after.await(manager.start());
        // Stopping and starting neither removes the leftovers nor hides them: inspect() still
        // reports them as recoverable.
        EXPECT_EQ(after.await(manager.inspect()), kLeftovers);
        EXPECT_EQ(stagingLeft(after.config()), left);

        if (update) {
            // Back to the first executable: a real staging, which clears the old files first.
            const HostServiceSnapshot staged =
                after.await(manager.stageUpdate(root.path() / "payload" / "pelko-host", true));
            EXPECT_TRUE(staged.updatePending);
            after.await(manager.completeUpdate());
            EXPECT_EQ(stagingLeft(after.config()), std::vector<std::string>{});
            continue;
        }
        const std::string target = after.config().serviceTarget();
        // The runner answers by exact command line, so the is-enabled query needs its own answer.
        // Status 1 with "disabled" is how systemctl reports a unit that is not enabled.
        after.runner().answer({"/usr/bin/systemctl", "--user", "is-enabled", target},
                              {1, "disabled\n"});
        after.await(manager.uninstall());
        // Scripted after the uninstall, so that inspect() finds the name unregistered as well as
        // the files gone. Absent needs both.
        after.runner().answer(ManagerFixture::systemdShow(), ManagerFixture::notFound());
        EXPECT_TRUE(std::holds_alternative<HostServiceInspection::Absent>(
            after.await(manager.inspect()).value));
        EXPECT_EQ(stagingLeft(after.config()), std::vector<std::string>{});
    }
}

// Staging files that no staging record names, or that differ from what it names, are not taken
// for the manager's: they are reported for a person and no update or uninstall removes them.
TEST(UpdateCrashSafetyTest, StagingFilesOfUnknownOriginAreLeftForAPerson) {
    for (const bool withRecord : {true, false}) {
        SCOPED_TRACE(withRecord ? "changed after staging" : "no staging record");
        test_support::TempDir root("pelko-update-foreign");
        test_support::carryPayload(root.path());
        Installation installation(root.path());
        installation.install();
        const fs::path install = installation.config().installDirectory();
        if (withRecord) {
            // Killed one step after the previous executable was copied, so the staging record and
            // that copy exist but no update is pending. The child works through its own
            // Installation on the same folder.
            ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
                Installation killed(root.path());
                killed.manager().setStepHookForTesting(
                    test_support::killAt("stage.previous-definition"));
                killed.await(
                    killed.manager().stageUpdate(root.path() / "payload" / "candidate", true));
            }));
        }
        // With a record, this replaces the staged copy by content that no longer fits what was
        // recorded. Without one, it is a file nobody accounts for. Both must be treated alike.
        test_support::writeText(install / "previous-pelko-host", "#!/bin/sh\nexit 0\n",
                                fs::perms(0700));
        auto& manager = installation.manager();
        // Marked as not recoverable, unlike kLeftovers, because the manager cannot show that the
        // file is its own and must not delete it.
        const HostServiceInspection unrelated{HostServiceInspection::NeedsAttention{
            std::string(texts::kChangeUnrelated.english), false}};
        EXPECT_EQ(installation.await(manager.inspect()), unrelated);
        const HostServiceError refusal =
            HostServiceError::invalid(std::string(texts::kChangeUnrelated.english));
        // Recovery, a new staging and an uninstall must all stop with the same error. They run one
        // after another on the same folder, so an operation that removed the file would spoil the
        // refusals after it.
        for (auto operation : {0, 1, 2}) {
            try {
                if (operation == 0)
                    installation.await(manager.recoverUpdate(true));
                else if (operation == 1)
                    installation.await(
                        manager.stageUpdate(root.path() / "payload" / "candidate", true));
                else
                    installation.await(manager.uninstall());
                ADD_FAILURE() << "operation " << operation << " went ahead";
            } catch (const HostServiceError& error) {
                EXPECT_EQ(error, refusal) << operation;
            }
        }
        EXPECT_EQ(test_support::readText(install / "previous-pelko-host"), "#!/bin/sh\nexit 0\n");
        // The installation itself still verifies: the foreign file blocks changes, but does not
        // make the installed service invalid.
        EXPECT_NO_THROW(installation.await(manager.owned()));
    }
}

} // namespace
} // namespace pelko
