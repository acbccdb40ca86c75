/*
 * Drives HostServiceManager's update path against real files on disk and a scripted systemd, with
 * no service actually started. The fixture installs a Linux host first, so each test begins from a
 * settled installation and an empty call list. From there an update is staged, which keeps the old
 * and new binaries beside an update record, and is then either completed or first recovered and
 * completed. The tests read the outcome from three places that have to agree: the returned
 * snapshot, the files and the commands the runner recorded.
 */
#include "core/bytes/byte_helpers.h"
#include "host-installation/service_files/host_service_texts.h"
#include "host-installation/service_manager/host_service_manager_texts.h"
#include "host-installation/service_manager/tests/update_fixture.h"

namespace pelko {
namespace {

using test_support::readText;
using test_support::ScriptedHostServiceRunner;
using test_support::writeText;
namespace texts = host_service_manager_texts;
namespace fs = std::filesystem;

class UpdateTest : public test_support::ManagerFixture {
  protected:
    // The show answers must be scripted before install runs, since install asks systemd about the
    // unit. Clearing the calls last keeps the commands of the installation out of what the tests
    // later compare.
    UpdateTest() : config_(configuration(HostServicePlatform::linux)) {
        test_support::scriptRunningSystemd(*runner_, config_);
        // Not registered until enabled.
        runner_->answer(systemdShow(), notFound());
        runner_->thenAnswer(systemdShow(), notFound());
        runner_->thenAnswer(systemdShow(), shown(config_.definitionURL(), "active"));
        await(manager_->install(request(true)));
        installed_ = await(manager_->owned());
        runner_->clearCalls();
    }

    fs::path file(std::string_view name) const { return installDirectory() / name; }
    // Decodes the record from disk at each call, so a value taken before a manager call keeps the
    // earlier state and can be compared with the later one.
    HostServiceManager::Update update() const {
        return HostServiceManager::Update::decode(asBytes(readText(config_.updateRecordURL())));
    }
    // Writes around the manager, which lets a test store a record that staging itself would not
    // produce.
    void writeUpdate(const HostServiceManager::Update& update) const {
        const Bytes bytes = update.encode();
        writeText(config_.updateRecordURL(), std::string(bytes.begin(), bytes.end()));
    }
    // Reduces each command to its verb: {systemctl, --user, stop, target} gives "stop", and
    // {executable, end-sessions, ...} gives "end-sessions". It also empties the call list, so the
    // next use returns only what ran in between.
    std::vector<std::string> verbs() {
        std::vector<std::string> verbs;
        for (const auto& call : runner_->calls())
            verbs.push_back(call.size() > 2 && call[1] == "--user" ? call[2] : call.at(1));
        runner_->clearCalls();
        return verbs;
    }
    // Hex text of the SHA-256, the same form as binarySHA256 and unitSHA256 in the records, so the
    // two compare directly.
    static std::string digest(const fs::path& path) {
        return coreHexString(CoreDigest::sha256(asBytes(readText(path))));
    }
    // An update in progress keeps these next to the installation; a settled one has none of them,
    // whichever way the update ended.
    const std::vector<std::string> kStagingFiles{"update.json", "candidate-pelko-host",
                                                 "previous-pelko-host", "previous-unit"};
    bool anyStagingFile() const {
        for (const auto& name : kStagingFiles)
            if (fs::exists(file(name)))
                return true;
        return false;
    }

    std::shared_ptr<ScriptedHostServiceRunner> runner_ =
        std::make_shared<ScriptedHostServiceRunner>();
    HostServiceConfiguration config_;
    // Built from config_ and runner_, so it must stay declared after both: members are initialized
    // in the order of declaration.
    std::shared_ptr<HostServiceManager> manager_ = manager(config_, runner_);
    HostServiceRecord installed_;
};

TEST_F(UpdateTest, StagingCompletionAndRecoveryMoveThroughTheirStates) {
    // Settled -> staged.
    auto staged = await(manager_->stageUpdate(candidate(), true));
    EXPECT_TRUE(staged.updatePending);
    EXPECT_TRUE(staged.active);
    // The whole list is compared, so an extra or reordered command fails too. The running service
    // is stopped before the unit is reloaded and enabled again.
    EXPECT_EQ(verbs(), (std::vector<std::string>{"show", "show", "stop", "show", "daemon-reload",
                                                 "enable", "show"}));
    const auto pending = update();
    EXPECT_EQ(pending.previous, installed_);
    EXPECT_FALSE(pending.recovering);
    EXPECT_EQ(staged.installation, pending.replacement);
    EXPECT_EQ(pending.replacement.binarySHA256, digest(candidate()));
    EXPECT_EQ(readText(config_.executableURL()), readText(candidate()));
    EXPECT_EQ(readText(file("previous-pelko-host")), readText(payload()));
    EXPECT_EQ(readText(file("candidate-pelko-host")), readText(candidate()));
    // The kept unit is checked against the hash in the installed record, which shows it is the old
    // definition and not the one just written.
    EXPECT_EQ(digest(file("previous-unit")), installed_.unitSHA256);
    // The mask leaves only the read, write and execute bits. The kept binary stays executable for
    // its owner, while the record below is plain data with 0600.
    EXPECT_EQ(fs::status(file("previous-pelko-host")).permissions() & fs::perms::all,
              fs::perms(0700));
    EXPECT_EQ(fs::status(config_.updateRecordURL()).permissions() & fs::perms::all,
              fs::perms(0600));
    // Pending: maintenance and a second staging are refused.
    EXPECT_EQ(failure(manager_->stop()), invalid(texts::kReconcile));
    EXPECT_EQ(failure(manager_->stageUpdate(candidate(), true)), invalid(texts::kReconcile));

    // Staged -> recovering -> recovering again -> settled on the previous record.
    auto recovered = await(manager_->recoverUpdate(true));
    EXPECT_EQ(recovered.installation, installed_);
    // Recovery puts the old binary back but does not end the update: the record stays, now marked
    // as recovering, until completeUpdate() removes it.
    EXPECT_TRUE(update().recovering);
    EXPECT_EQ(readText(config_.executableURL()), readText(payload()));
    // Recovering a second time gives the same result, so a recovery that was cut short can simply
    // be repeated.
    EXPECT_EQ(await(manager_->recoverUpdate(true)).installation, installed_);
    // The recovering mark decides which side completion settles on: here the previous record,
    // further down, without the mark, the replacement.
    auto settled = await(manager_->completeUpdate());
    EXPECT_FALSE(settled.updatePending);
    EXPECT_EQ(settled.installation, installed_);
    EXPECT_FALSE(anyStagingFile());

    // Settled -> staged -> settled on the replacement.
    await(manager_->stageUpdate(candidate(), true));
    // Has to be read before completion, which deletes the update record.
    const auto replacement = update().replacement;
    EXPECT_EQ(await(manager_->completeUpdate()).installation, replacement);
    EXPECT_FALSE(anyStagingFile());
    EXPECT_EQ(await(manager_->owned()), replacement);
}

// payload() is the binary already installed, so staging it ends as a settled snapshot with no
// update record. The service may be queried, but no other verb may appear.
TEST_F(UpdateTest, SameExecutableWritesNothingAndDoesNotStop) {
    const auto before = files();
    auto snapshot = await(manager_->stageUpdate(payload(), true));
    EXPECT_FALSE(snapshot.updatePending);
    EXPECT_EQ(snapshot.installation, installed_);
    EXPECT_EQ(files(), before);
    for (const auto& verb : verbs())
        EXPECT_EQ(verb, "show");
}

TEST_F(UpdateTest, RefusalsBeforeAnythingIsTouched) {
    const auto before = files();
    // The false argument withholds consent to interrupt the service. Both calls refuse on that
    // alone, and the file comparison below shows that nothing was written.
    EXPECT_EQ(failure(manager_->stageUpdate(candidate(), false)),
              HostServiceError::interruptionRequired());
    EXPECT_EQ(failure(manager_->recoverUpdate(false)), HostServiceError::interruptionRequired());
    EXPECT_EQ(files(), before);
    // Completion without an update record: the file rule's refusal.
    EXPECT_EQ(failure(manager_->completeUpdate()), invalid(host_service_texts::kRegular));
    // With update.json present, staging is refused before the record or a binary is read.
    writeText(config_.updateRecordURL(), "not json");
    // Together with the missing candidate below, this sets up several later errors. Getting
    // kReconcile shows that the presence of the update record is checked ahead of them.
    fs::remove(config_.executableURL());
    EXPECT_EQ(failure(manager_->stageUpdate(root() / "missing", true)), invalid(texts::kReconcile));
    // The fixture cleared the list, so this covers every refusal in the test: none of them reached
    // systemd.
    EXPECT_TRUE(runner_->calls().empty());
}

TEST_F(UpdateTest, StartFailureLeavesAMixtureThatRecoveryAccepts) {
    runner_->answer(
        {"/usr/bin/systemctl", "--user", "enable", "--now", config_.definitionURL().string()},
        {1, "failed"});
    // The enable command exits with 1 after the files were already replaced. Staging does not roll
    // back: the new binary, the new ownership record and the update record all stay for recovery
    // to deal with.
    EXPECT_EQ(failure(manager_->stageUpdate(candidate(), true)), unavailable(texts::kActionFailed));
    const auto pending = update();
    EXPECT_EQ(readText(config_.executableURL()), readText(candidate()));
    EXPECT_EQ(await(manager_->owned()), pending.replacement);
    // Puts the successful enable answer back, so recovery does not meet the same scripted failure.
    test_support::scriptRunningSystemd(*runner_, config_);
    EXPECT_EQ(await(manager_->recoverUpdate(true)).installation, installed_);
    // Completion follows a recovery here, so it settles on the installed record and not on the
    // replacement.
    EXPECT_EQ(await(manager_->completeUpdate()).installation, installed_);
    EXPECT_FALSE(anyStagingFile());
}

TEST_F(UpdateTest, StagingThatFailedWritingTheExecutableIsCompletedOnlyThroughRecovery) {
    // The manager reports its steps by name to this hook, and throwing from it ends staging at
    // exactly that step.
    manager_->setStepHookForTesting([](std::string_view step) {
        if (step == "stage.executable")
            throw HostServiceError::unavailable("disk full");
    });
    EXPECT_EQ(failure(manager_->stageUpdate(candidate(), true)),
              HostServiceError::unavailable("disk full"));
    // An empty function removes the hook, so the calls below run without the injected error.
    manager_->setStepHookForTesting({});
    // The update record already exists, but the replacement is not in force yet. Completion
    // therefore refuses to settle, and only recovery leads out of this state.
    EXPECT_EQ(failure(manager_->completeUpdate()), invalid(texts::kNotSelected));
    // A mixture of the previous binary with the replacement record passes the interrupted check.
    auto mixed = update();
    // The lambda keeps the encoded bytes in a variable, because the string is built from a begin
    // and end that must belong to the same object.
    writeText(config_.recordURL(), [&] {
        const Bytes bytes = mixed.replacement.encode();
        return std::string(bytes.begin(), bytes.end());
    }());
    EXPECT_EQ(await(manager_->recoverUpdate(true)).installation, installed_);
    EXPECT_EQ(await(manager_->completeUpdate()).installation, installed_);
}

TEST_F(UpdateTest, InconsistentUpdateRecordIsInvalidOwnership) {
    await(manager_->stageUpdate(candidate(), true));
    const auto good = update();
    using Change = std::function<void(HostServiceManager::Update&)>;
    // Each row edits one field in one of the two records and leaves the other record as staged, so
    // every refusal can be traced to a single mismatch.
    const std::pair<const char*, Change> cases[] = {
        {"state directory", [](auto& u) { u.replacement.stateDirectory = "/elsewhere"; }},
        {"relay", [](auto& u) { u.replacement.relay = "https://other.example"; }},
        {"push added", [](auto& u) { u.replacement.pushURL = "https://push.example"; }},
        {"schema 2", [](auto& u) { u.previous.schema = 2; }},
        {"name", [](auto& u) { u.previous.name = "sh.pelko.host.other"; }},
        {"unit", [](auto& u) { u.replacement.unit = "/elsewhere.service"; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        // Starts again from the valid record each time, so changes do not add up from row to row.
        auto changed = good;
        change(changed);
        writeUpdate(changed);
        EXPECT_EQ(failure(manager_->completeUpdate()), invalid(texts::kUpdateOwnership));
        EXPECT_EQ(failure(manager_->recoverUpdate(true)), invalid(texts::kUpdateOwnership));
    }
    writeUpdate(good);
}

TEST_F(UpdateTest, TamperedKeptFilesAndUnrelatedChangesAreRefusedBeforeTheRecordChanges) {
    await(manager_->stageUpdate(candidate(), true));
    // Kept as raw text, so the comparison in the loop notices any rewrite, even one that would
    // decode to equal values.
    const std::string record = readText(config_.updateRecordURL());
    const std::string previousExecutable = readText(file("previous-pelko-host"));
    const std::string previousUnit = readText(file("previous-unit"));
    struct Case {
        const char* name;
        fs::path path;
        // The file's regular mode, used for both the altered and the restored content. The refusal
        // then comes from the content and not from a wrong permission.
        fs::perms mode;
        const platform::LocalizedText& refusal;
    };
    const Case cases[] = {
        {"previous executable", file("previous-pelko-host"), fs::perms(0700),
         texts::kPreviousExecutable},
        {"previous definition", file("previous-unit"), fs::perms(0600), texts::kPreviousDefinition},
        {"executable in force", config_.executableURL(), fs::perms(0700), texts::kUnrelatedChanges},
        {"definition in force", config_.definitionURL(), fs::perms(0600), texts::kUnrelatedChanges},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = readText(c.path);
        writeText(c.path, "#!/bin/sh\nexit 0\n", c.mode);
        // Limits the later check for an empty list to this one recovery.
        runner_->clearCalls();
        // An altered kept copy is named by its own refusal. A file in force that matches neither
        // the previous nor the replacement version counts as an unrelated change.
        EXPECT_EQ(failure(manager_->recoverUpdate(true)), invalid(c.refusal));
        EXPECT_EQ(readText(config_.updateRecordURL()), record);
        EXPECT_TRUE(runner_->calls().empty());
        // Restores the file, so the next row again has only one altered file.
        writeText(c.path, original, c.mode);
    }
    // A loaded service with another definition is not stopped by recovery.
    runner_->answer(systemdShow(), shown(root() / "other.service", "active"));
    // systemd now reports the unit as loaded from other.service. Recovery refuses after that
    // single query, before any stop could reach a service this installation does not own.
    EXPECT_EQ(failure(manager_->recoverUpdate(true)), invalid(texts::kOccupied));
    EXPECT_EQ(verbs(), (std::vector<std::string>{"show"}));
}

} // namespace
} // namespace pelko
