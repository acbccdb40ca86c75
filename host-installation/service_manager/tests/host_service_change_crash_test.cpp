// A process installing, uninstalling, or recovering an interrupted install or uninstall is killed
// with SIGKILL before each of its steps. Afterwards the installation is settled (installed and
// verified, or absent with nothing of the manager's left), or it is reported as interrupted and
// recoverable, and recovery settles it. Files the manager did not write survive throughout, and
// an interrupted change whose files are not the manager's is never recovered.

#include "core/base/testing/killed_child.h"
#include "core/base/testing/temp_dir.h"
#include "host-installation/service_manager/host_service_manager_texts.h"
#include "host-installation/service_manager/tests/crash_installation.h"

namespace pelko {
namespace {

namespace fs = std::filesystem;
namespace texts = host_service_manager_texts;
using test_support::Installation;
using test_support::ManagerFixture;

// Drives installs, uninstalls and recoveries through a scripted installation, either to their end
// in this process or in a child process that dies at a named step. A scenario starts from a fresh
// root, brings it to a state with its earlier runs, kills one operation at one step, and then
// judges what is left through a new Installation over the same root. State passes between runs
// through the files under that root, since each run builds its own manager, engine and scripted
// runner. The second test puts a foreign file in the place of one of the manager's after such a
// kill and expects recovery to refuse.
enum class Operation { install, uninstall, recover };

// An operation, killed at `killedAt` unless that is empty.
struct Run {
    Operation operation;
    // A step name as the manager's step hook receives it. The kill comes before the step's work:
    // "install.record" leaves the change record, executable and definition on disk, but no
    // installation record.
    std::string killedAt = {};
};

// An installation that is never started: systemd knows no unit of its name, and the uninstall's
// commands succeed.
void scriptUnstarted(Installation& installation) {
    // The Installation constructor has already scripted a loaded and running unit, so this has to
    // come after construction and before the first operation.
    auto& runner = installation.runner();
    const std::string target = installation.config().serviceTarget();
    runner.answer(ManagerFixture::systemdShow(), ManagerFixture::notFound());
    // Because the unit is reported as enabled, the uninstall goes on to disable it, which is why
    // the next command needs an answer too.
    runner.answer({"/usr/bin/systemctl", "--user", "is-enabled", target}, {0, "enabled\n"});
    runner.answer({"/usr/bin/systemctl", "--user", "disable", target}, {0, ""});
}

// Waits for the operation to end. An error thrown by the manager comes back out of await's future,
// so a failed operation fails the calling test instead of passing unnoticed.
void perform(Installation& installation, Operation operation, const fs::path& root) {
    auto& manager = installation.manager();
    switch (operation) {
    case Operation::install:
        installation.await(manager.install({.binary = root / "payload" / "pelko-host",
                                            .stateDirectory = root / "state",
                                            .relay = "https://relay.example",
                                            .start = false}));
        break;
    case Operation::uninstall:
        installation.await(manager.uninstall());
        break;
    case Operation::recover:
        installation.await(manager.recoverChange(true));
        break;
    }
}

// Must be called before the test creates an Installation of its own, because the killed form
// forks. Callers wrap it in ASSERT_NO_FATAL_FAILURE, since a fatal failure in here leaves this
// function but not theirs.
void run(const fs::path& root, const Run& each) {
    if (each.killedAt.empty()) {
        Installation installation(root);
        scriptUnstarted(installation);
        perform(installation, each.operation, root);
        return;
    }
    // The Installation is built inside the child because its engine's threads would not survive a
    // fork. The child gets no chance to clean up, so the files stay exactly as the killed step
    // found them.
    ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
        Installation installation(root);
        scriptUnstarted(installation);
        // Set before the operation starts, since the kill happens inside it when it reaches the
        // named step.
        installation.manager().setStepHookForTesting(test_support::killAt(each.killedAt));
        perform(installation, each.operation, root);
    }));
}

// Turns a thrown HostServiceError into a value that EXPECT_EQ can compare, and gives nullopt when
// the operation succeeds. Exceptions of other types pass through.
template <class T>
std::optional<HostServiceError> refusal(Installation& at, async::Awaitable<T> op) {
    try {
        at.await(std::move(op));
    } catch (const HostServiceError& error) {
        return error;
    }
    return std::nullopt;
}

// Files of other programs beside the manager's, in each folder it writes to.
std::map<fs::path, std::string> plantForeignFiles(const fs::path& root) {
    // Returned to the test as the expected contents, which it compares with the disk after the
    // last operation.
    std::map<fs::path, std::string> planted{{root / "install" / "notes.txt", "kept\n"},
                                            {root / "config" / "other.service", "[Unit]\n"}};
    for (const auto& [path, text] : planted) {
        fs::create_directories(path.parent_path());
        // Set explicitly because the mode create_directories gives depends on the umask.
        fs::permissions(path.parent_path(), fs::perms(0700));
        test_support::writeText(path, text);
    }
    return planted;
}

// Installed and verified, or absent with none of the manager's files; then the other of the two
// is reached with a plain install or uninstall.
void expectSettled(Installation& after, const fs::path& root) {
    const HostServiceConfiguration& config = after.config();
    const fs::path change = config.installDirectory() / HostServiceManager::kChangeRecord;
    const HostServiceInspection found = after.await(after.manager().inspect());
    // Checked for both outcomes, after inspect has run. The iterator throws on a missing folder;
    // the planted files keep both folders in existence even when an install died before writing
    // anything.
    for (const auto& folder : {config.installDirectory(), config.definitionURL().parent_path()})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".pelko-")) << entry.path();
    if (std::holds_alternative<HostServiceInspection::Installed>(found.value)) {
        EXPECT_FALSE(fs::exists(change));
        EXPECT_EQ(after.await(after.manager().owned()).stateDirectory, (root / "state").string());
        // Uninstalling from here shows that the installation is whole enough to be removed, not
        // merely reported as installed.
        perform(after, Operation::uninstall, root);
        EXPECT_TRUE(std::holds_alternative<HostServiceInspection::Absent>(
            after.await(after.manager().inspect()).value));
        return;
    }
    ASSERT_TRUE(std::holds_alternative<HostServiceInspection::Absent>(found.value));
    // symlink_status does not follow links, so a dangling link left at one of these paths counts
    // as a leftover too.
    for (const auto& path :
         {config.executableURL(), config.definitionURL(), config.recordURL(), change})
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    // A plain install has to succeed again, so nothing left behind may block it; owned() throws if
    // the result is not a verified installation.
    perform(after, Operation::install, root);
    EXPECT_NO_THROW(after.await(after.manager().owned()));
}

// The earlier runs share one root and go in order, and may themselves be killed. Each entry of
// steps then gets a root of its own, with the earlier runs repeated.
struct Scenario {
    const char* name;
    std::vector<Run> before;
    Operation operation;
    std::vector<std::string> steps;
};

TEST(ChangeCrashSafetyTest, KilledBeforeEveryStepLeavesASettledOrRecoverableInstallation) {
    // Shared by a plain uninstall and the recovery of an interrupted one. The recovery starts here
    // because the change record already exists.
    const std::vector<std::string> removals{"uninstall.definition", "uninstall.executable",
                                            "uninstall.record", "uninstall.settle"};
    std::vector<std::string> uninstallSteps{"uninstall.change-record"};
    uninstallSteps.insert(uninstallSteps.end(), removals.begin(), removals.end());
    // Where the first kill falls decides what recovery does. Killed at install.record, the install
    // has no record yet and is undone in four steps; killed at install.settle, its record is
    // written and one settling step finishes it. An uninstall killed at uninstall.executable has
    // already lost its definition, yet its recovery passes through uninstall.definition again.
    const Scenario scenarios[] = {
        {"install",
         {},
         Operation::install,
         {"install.change-record", "install.executable", "install.definition", "install.record",
          "install.settle"}},
        {"uninstall", {{Operation::install}}, Operation::uninstall, uninstallSteps},
        {"undo an install",
         {{Operation::install, "install.record"}},
         Operation::recover,
         {"undo.definition", "undo.executable", "undo.record", "undo.settle"}},
        {"finish a written install",
         {{Operation::install, "install.settle"}},
         Operation::recover,
         {"recover-change.settle"}},
        {"finish an uninstall",
         {{Operation::install}, {Operation::uninstall, "uninstall.executable"}},
         Operation::recover,
         removals},
    };
    for (const auto& scenario : scenarios) {
        for (const auto& step : scenario.steps) {
            SCOPED_TRACE(std::string(scenario.name) + " at " + step);
            test_support::TempDir root("pelko-change-crash");
            test_support::carryPayload(root.path());
            const auto planted = plantForeignFiles(root.path());
            for (const auto& each : scenario.before)
                ASSERT_NO_FATAL_FAILURE(run(root.path(), each));
            ASSERT_NO_FATAL_FAILURE(run(root.path(), {scenario.operation, step}));

            Installation after(root.path());
            scriptUnstarted(after);
            // A kill at install.change-record comes before that record is written, so this branch
            // is skipped and the installation must already be settled. With the record present,
            // inspect must offer recovery.
            if (fs::exists(after.config().installDirectory() / HostServiceManager::kChangeRecord)) {
                const HostServiceInspection found = after.await(after.manager().inspect());
                EXPECT_EQ(found, (HostServiceInspection{HostServiceInspection::NeedsAttention{
                                     std::string(texts::kChangeInterrupted.english), true}}));
                // A new install must be refused with the same words and leave the interrupted
                // change untouched, since the recovery below still depends on it.
                EXPECT_EQ(
                    refusal(after, after.manager().install(
                                       {.binary = root.path() / "payload" / "pelko-host",
                                        .stateDirectory = root.path() / "state",
                                        .relay = "https://relay.example",
                                        .start = false})),
                    HostServiceError::invalid(std::string(texts::kChangeInterrupted.english)));
                perform(after, Operation::recover, root.path());
            }
            ASSERT_NO_FATAL_FAILURE(expectSettled(after, root.path()));
            // Compared last, so the files have also lived through the recovery and the further
            // install or uninstall in expectSettled.
            for (const auto& [path, text] : planted)
                EXPECT_EQ(test_support::readText(path), text) << path;
        }
    }
}

// Both kill points lie after install.change-record, so a change record is there to recover from.
// At install.definition the executable has been written; at install.record the definition has been
// too.
TEST(ChangeCrashSafetyTest, AnInterruptedInstallWithAForeignFileIsNotRecovered) {
    const struct {
        const char* name;
        std::string killedAt;
        std::function<fs::path(const HostServiceConfiguration&)> replaced;
    } cases[] = {
        {"executable", "install.definition", [](const auto& c) { return c.executableURL(); }},
        {"definition", "install.record", [](const auto& c) { return c.definitionURL(); }},
        // Present where the install order has not yet written it.
        {"definition ahead", "install.definition", [](const auto& c) { return c.definitionURL(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root("pelko-change-foreign");
        test_support::carryPayload(root.path());
        ASSERT_NO_FATAL_FAILURE(run(root.path(), {Operation::install, c.killedAt}));
        Installation after(root.path());
        scriptUnstarted(after);
        const fs::path foreign = c.replaced(after.config());
        // Replaces what the install wrote, or creates the file where it had not got that far.
        test_support::writeText(foreign, "#!/bin/sh\nexit 0\n", fs::perms(0700));

        const HostServiceInspection found = after.await(after.manager().inspect());
        // The false means no recovery is offered, unlike the interrupted change in the test above.
        EXPECT_EQ(found, (HostServiceInspection{HostServiceInspection::NeedsAttention{
                             std::string(texts::kChangeUnrelated.english), false}}));
        EXPECT_EQ(refusal(after, after.manager().recoverChange(true)),
                  HostServiceError::invalid(std::string(texts::kChangeUnrelated.english)));
        // Compared after the refused recovery, which must neither remove nor rewrite the foreign
        // file.
        EXPECT_EQ(test_support::readText(foreign), "#!/bin/sh\nexit 0\n");
    }
}

} // namespace
} // namespace pelko
