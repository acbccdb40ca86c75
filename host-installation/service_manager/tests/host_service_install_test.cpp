/*
 * Runs a service manager's install and start operations against a scripted command runner and real
 * files in the fixture's folders. A test scripts the output for each exact command line first,
 * then awaits the operation, then compares the files, their modes, the error or the list of
 * commands run. A scripted answer keeps serving the same query until another replaces it or queued
 * ones follow, so the order of scripting and calling matters. Many cases begin with an install
 * that does not start the service, to have an installation on disk that the next call is measured
 * against.
 */
#include "core/platform/logger.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_texts.h"
#include "host-installation/service_manager/host_service_manager_texts.h"
#include "host-installation/service_manager/testing/manager_fixture.h"

#include <sys/stat.h>

namespace pelko {
namespace {

using test_support::ScriptedHostServiceRunner;
namespace texts = host_service_manager_texts;
namespace fs = std::filesystem;

class InstallTest : public test_support::ManagerFixture {
  protected:
    // Shared by the test and each manager it builds, so scripted answers and the recorded calls
    // carry over when a test moves on to a second manager.
    std::shared_ptr<ScriptedHostServiceRunner> runner_ =
        std::make_shared<ScriptedHostServiceRunner>();

    // A Linux installation as the scripted systemd reports it after enabling.
    void scriptRunningSystemd(const std::string& active = "active") {
        runner_->answer({"/usr/bin/systemctl", "--user", "daemon-reload"}, {0, ""});
        runner_->answer({"/usr/bin/systemctl", "--user", "enable", "--now",
                         configuration(HostServicePlatform::linux).definitionURL().string()},
                        {0, ""});
        // Replaces an earlier not-found answer to the same query. The path has to be the manager's
        // own definition, since a name registered from elsewhere is refused.
        runner_->answer(systemdShow(),
                        shown(configuration(HostServicePlatform::linux).definitionURL(), active));
    }
};

TEST_F(InstallTest, FreshInstallWritesTheThreeFilesChecksTheNameAndStarts) {
    auto config = configuration(HostServicePlatform::linux);
    auto manager = this->manager(config, runner_);
    // Answers the first query only, because further ones are queued below with thenAnswer.
    runner_->answer(systemdShow(), notFound());
    // The fresh check sees nothing; once enabled, the service is loaded and running.
    runner_->answer({"/usr/bin/systemctl", "--user", "daemon-reload"}, {0, ""});
    runner_->answer(
        {"/usr/bin/systemctl", "--user", "enable", "--now", config.definitionURL().string()},
        {0, ""});
    // Not found for the fresh check and the start's owner check; then loaded and running.
    runner_->thenAnswer(systemdShow(), notFound());
    runner_->thenAnswer(systemdShow(), shown(config.definitionURL(), "active"));
    auto snapshot = await(manager->install(request()));
    EXPECT_TRUE(snapshot.active);
    // The record in the snapshot must equal the one owned() reads back afterwards. That read runs
    // no command, since the call count below is still five.
    EXPECT_EQ(snapshot.installation, await(manager->owned()));
    // perms::all masks the mode to the nine access bits: the executable is usable by its owner
    // only, and the two data files are not executable at all.
    EXPECT_EQ(fs::status(config.executableURL()).permissions() & fs::perms::all, fs::perms(0700));
    EXPECT_EQ(fs::status(config.definitionURL()).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(fs::status(config.recordURL()).permissions() & fs::perms::all, fs::perms(0600));
    const auto calls = runner_->calls();
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], systemdShow()); // the name is free
    EXPECT_EQ(calls[1], systemdShow()); // startService's owner check
    // Index 2 is the word after the program and "--user". The reload comes before enable so that
    // systemd has read the definition just written.
    EXPECT_EQ(calls[2][2], "daemon-reload");
    EXPECT_EQ(calls[3][2], "enable");
    EXPECT_EQ(calls[4], systemdShow()); // the snapshot
    EXPECT_EQ(snapshot.installation.relay, "https://relay.example");
    EXPECT_EQ(snapshot.installation.stateDirectory, stateDirectory().string());
}

TEST_F(InstallTest, SecondIdenticalInstallWritesNothingAndReportsTheRunningService) {
    auto manager = this->manager(configuration(HostServicePlatform::linux), runner_);
    runner_->answer(systemdShow(), notFound());
    // Installed without starting, so the second install differs from this one only in asking for a
    // start. That alone must not count as a different installation.
    await(manager->install(request(false)));
    const auto before = files();
    // An atomic write puts a new file in place and so changes the inode number. Comparing it
    // catches a rewrite with identical bytes, which a comparison of contents would miss.
    struct stat recordBefore {};
    ::stat(configuration(HostServicePlatform::linux).recordURL().c_str(), &recordBefore);
    scriptRunningSystemd();
    auto snapshot = await(manager->install(request(true)));
    EXPECT_TRUE(snapshot.active);
    EXPECT_FALSE(snapshot.updatePending);
    EXPECT_EQ(files(), before);
    struct stat recordAfter {};
    ::stat(configuration(HostServicePlatform::linux).recordURL().c_str(), &recordAfter);
    EXPECT_EQ(recordAfter.st_ino, recordBefore.st_ino) << "the record was rewritten";
}

TEST_F(InstallTest, DifferentInstallationIsRefusedWithNothingChanged) {
    runner_->answer(systemdShow(), notFound());
    auto first = this->manager(configuration(HostServicePlatform::linux), runner_);
    // The base has a push address so that the cases can both change it and remove it.
    auto withPush = request(false);
    withPush.pushURL = "https://push.example";
    await(first->install(withPush));
    const auto before = files();

    // Differs through the configuration, not the request: the "policy" case below sends the
    // unchanged request to a manager with this policy.
    HostServiceSecurityPolicy hardened;
    hardened.storeKey = HostStoreKeyPolicy::file;
    struct Case {
        const char* name;
        HostServiceInstallRequest request;
        std::optional<HostServiceSecurityPolicy> security;
    };
    // Applies one change to a copy of the installed request, so each case differs from the
    // installation in a single value.
    auto changed = [&](auto change) {
        auto r = withPush;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"relay", changed([](auto& r) { r.relay = "https://other.example"; }), std::nullopt},
        {"push changed", changed([](auto& r) { r.pushURL = "https://push2.example"; }),
         std::nullopt},
        {"push removed", changed([](auto& r) { r.pushURL.reset(); }), std::nullopt},
        {"executable", changed([&](auto& r) { r.binary = candidate(); }), std::nullopt},
        {"policy", withPush, hardened},
    };
    // The installation from above stays in place for all cases. This works only because each
    // refusal leaves the files as they were, which is checked every round.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager =
            this->manager(configuration(HostServicePlatform::linux, c.security), runner_);
        EXPECT_EQ(failure(manager->install(c.request)), invalid(texts::kDiffers));
        EXPECT_EQ(files(), before);
    }
    // Adding a push address to an installation without one differs too.
    fs::remove_all(installDirectory());
    // With both folders gone the next install is a fresh one, and the not-found answer scripted at
    // the top still serves its check.
    fs::remove_all(configurationDirectory());
    await(first->install(request(false)));
    EXPECT_EQ(failure(first->install(withPush)), invalid(texts::kDiffers));
}

TEST_F(InstallTest, LeftoverExecutableAloneIsNotInstalledAndNothingIsWritten) {
    auto config = configuration(HostServicePlatform::linux);
    auto manager = this->manager(config, runner_);
    runner_->answer(systemdShow(), notFound());
    await(manager->install(request(false)));
    // Without record and definition only the executable remains. The manager must neither adopt it
    // nor install over it, and its error names the record path it looked for.
    fs::remove(config.recordURL());
    fs::remove(config.definitionURL());
    const auto before = files();
    EXPECT_EQ(failure(manager->install(request(false))),
              HostServiceError::unavailable("sh.pelko.host: Not installed (" +
                                            config.recordURL().string() + ")"));
    EXPECT_EQ(files(), before);
}

TEST_F(InstallTest, FailingRecordWriteRemovesTheExecutableAndDefinitionWrittenBeforeIt) {
    auto config = configuration(HostServicePlatform::linux);
    auto manager = this->manager(config, runner_);
    runner_->answer(systemdShow(), notFound());
    // The record's atomic write (the fourth, after the change record, the executable and the
    // definition) finds its temporary name taken by a folder, so it cannot be prepared.
    fs::create_directories(installDirectory());
    fs::permissions(installDirectory(), fs::perms(0700));
    // A folder cannot be opened as the temporary file or replaced by it, so the write that draws
    // this name fails.
    fs::create_directory(installDirectory() / ".pelko-blocked");
    int writes = 0;
    // Called once for each temporary name drawn. Names one to three come from the real generator,
    // so those writes succeed, and only the fourth gets the blocked name.
    HostServiceFiles::setTemporaryNameForTesting([&writes] {
        return ++writes == 4 ? std::string(".pelko-blocked") : HostServiceFiles::temporaryName();
    });
    auto error = failure(manager->install(request(false)));
    // The hook is static and holds a reference to the local counter, so it must be cleared before
    // this test returns and others write files.
    HostServiceFiles::setTemporaryNameForTesting({});
    EXPECT_EQ(error.errorCase(), HostServiceErrorCase::unavailable);
    // Exactly four names were drawn: the failure came at the record, and undoing the earlier
    // writes drew no further name.
    EXPECT_EQ(writes, 4);
    EXPECT_FALSE(fs::exists(config.executableURL()));
    EXPECT_FALSE(fs::exists(config.definitionURL()));
    EXPECT_FALSE(fs::exists(config.recordURL()));
    // The change record goes as well, so the failed install does not look like one still under
    // way.
    EXPECT_FALSE(fs::exists(installDirectory() / HostServiceManager::kChangeRecord));
}

// Interrupted writes left temporaries (a copy of the executable among them); the next install
// removes those its own writer made, and nothing else, sparing a young one in the definition's
// folder that another service's manager may be writing.
TEST_F(InstallTest, InstallRemovesTheTemporariesItsWritesLeft) {
    auto config = configuration(HostServicePlatform::linux);
    auto manager = this->manager(config, runner_);
    runner_->answer(systemdShow(), notFound());
    for (const auto& folder : {installDirectory(), config.definitionURL().parent_path()}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0700));
    }
    // Carries a generated name, so it counts as the writer's own.
    const fs::path copy = installDirectory() / HostServiceFiles::temporaryName();
    fs::copy_file(payload(), copy);
    const fs::path unit = config.definitionURL().parent_path() / HostServiceFiles::temporaryName();
    const fs::path young = config.definitionURL().parent_path() / HostServiceFiles::temporaryName();
    // Near misses that must survive: the right prefix with another ending, a different naming
    // scheme, and a generated name with one character in front.
    const fs::path others[] = {installDirectory() / ".pelko-notes",
                               installDirectory() / ".service.json.0123456789abcdef.tmp",
                               installDirectory() / ("x" + HostServiceFiles::temporaryName())};
    for (const auto& path : {unit, young})
        test_support::writeText(path, "[Service]\n");
    for (const auto& path : others)
        test_support::writeText(path, "kept");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // An hour of age separates this file from the young one beside it, which has the same kind of
    // name and content.
    fs::last_write_time(unit, old);
    // Deliberately fresh: in the install folder age gives no protection, while in the definition's
    // folder it does.
    fs::last_write_time(copy, fs::file_time_type::clock::now());

    await(manager->install(request(false)));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(unit));
    EXPECT_TRUE(fs::exists(young));
    for (const auto& path : others)
        EXPECT_EQ(test_support::readText(path), "kept") << path;
}

TEST_F(InstallTest, RegisteredNameIsRefusedBeforeAnyWriteOnBothPlatforms) {
    auto linux = configuration(HostServicePlatform::linux);
    // The name is loaded from a path that is not this manager's definition, so it belongs to
    // something else even though the name matches.
    runner_->answer(systemdShow(), shown("/elsewhere/sh.pelko.host.service", "active"));
    auto onLinux = this->manager(linux, runner_);
    EXPECT_EQ(failure(onLinux->install(request())), invalid(texts::kNameInUse));
    auto mac = configuration(HostServicePlatform::macOS);
    runner_->answer(launchdPrint(), printed("/elsewhere/sh.pelko.host.plist", true));
    auto onMac = this->manager(mac, runner_);
    EXPECT_EQ(failure(onMac->install(request())), invalid(texts::kNameInUse));
    for (const auto& path : {linux.executableURL(), linux.definitionURL(), linux.recordURL(),
                             mac.executableURL(), mac.definitionURL(), mac.recordURL()})
        EXPECT_FALSE(fs::exists(path)) << path;
}

TEST_F(InstallTest, WithoutGraphicalLoginOnlyAnUnstartedInstallSucceeds) {
    const HostServiceCommandResult unsupported{
        125, "Could not print domain: 125: Domain does not support specified action\n"};
    // One answer serves all the prints in this test. Whether it means "not registered" or a
    // refusal depends on whether the request asks for a start.
    runner_->answer(launchdPrint(), unsupported);
    auto manager = this->manager(configuration(HostServicePlatform::macOS), runner_);
    EXPECT_EQ(failure(manager->install(request(true))), unavailable(texts::kLaunchdInspect));
    EXPECT_FALSE(fs::exists(configuration(HostServicePlatform::macOS).recordURL()));
    auto snapshot = await(manager->install(request(false)));
    EXPECT_FALSE(snapshot.active);
    // The refused install stops after its first print and the unstarted one makes two, so 1 + 2 =
    // 3.
    EXPECT_EQ(runner_->calls().size(), 3u); // print for start=true, then two for start=false
}

TEST_F(InstallTest, MacStartBootstrapsUnregisteredAndKickstartsRegisteredService) {
    auto config = configuration(HostServicePlatform::macOS);
    auto manager = this->manager(config, runner_);
    // No registration under the name, so the later start has to hand launchd the definition file
    // with bootstrap.
    runner_->answer(launchdPrint(), couldNotFind());
    await(manager->install(request(false)));
    const std::vector<std::string> bootstrap{"/bin/launchctl", "bootstrap", "gui/501",
                                             config.definitionURL().string()};
    runner_->answer(bootstrap, {0, ""});
    runner_->clearCalls();
    await(manager->startService());
    EXPECT_EQ(runner_->calls().back(), bootstrap);
    const std::vector<std::string> kickstart{"/bin/launchctl", "kickstart",
                                             "gui/501/sh.pelko.host"};
    // Registered from the manager's own path but not running: launchd already knows the
    // definition, so the start addresses the service target with kickstart instead of the file.
    runner_->answer(launchdPrint(), printed(config.definitionURL(), false));
    runner_->answer(kickstart, {0, ""});
    await(manager->startService());
    EXPECT_EQ(runner_->calls().back(), kickstart);
    // The registration is still there, so kickstart is chosen again, and its exit status of 5 must
    // surface as an error.
    runner_->answer(kickstart, {5, "failed"});
    EXPECT_EQ(failure(manager->startService()), unavailable(texts::kActionFailed));
}

TEST_F(InstallTest, WeakenedPolicyIsLoggedOnceAtErrorLevel) {
    auto sink = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink scoped(sink);
    runner_->answer(systemdShow(), notFound());
    auto plain = this->manager(configuration(HostServicePlatform::linux), runner_);
    await(plain->install(request(false)));
    // The default policy logs nothing, so the single record counted below can only come from the
    // weakened one.
    EXPECT_TRUE(sink->records().empty());
    // Clears the first installation, because a manager with another policy would refuse to install
    // over it.
    fs::remove_all(installDirectory());
    fs::remove_all(configurationDirectory());
    HostServiceSecurityPolicy weakened = HostServiceSecurityPolicy::legacy();
    auto manager = this->manager(configuration(HostServicePlatform::linux, weakened), runner_);
    await(manager->install(request(false)));
    ASSERT_EQ(sink->records().size(), 1u);
    EXPECT_TRUE(sink->records()[0].message.starts_with("sh.pelko.host security_mode="));
}

} // namespace
} // namespace pelko
