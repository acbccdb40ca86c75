/*
 * Checks how the output of launchctl print and systemctl show becomes a registration, and how a
 * manager judges whether that registration is its own. The first two tests feed tables of exit
 * statuses and texts straight to the parsing functions, where the result is a definition path with
 * a running flag, an empty value for an unregistered name, or a refusal. The ownership tests go
 * through a whole manager instead: they put a record on disk, script a registered path and expect
 * either that registration or an error.
 */
#include "host-installation/service_manager/host_service_manager_texts.h"
#include "host-installation/service_manager/host_service_registration.h"
#include "host-installation/service_manager/testing/manager_fixture.h"

namespace pelko {
namespace {

using test_support::ScriptedHostServiceRunner;
namespace texts = host_service_manager_texts;
namespace fs = std::filesystem;

using Registration = std::optional<HostServiceRegistration>;

struct Answer {
    const char* name;
    HostServiceCommandResult result;
    // Matters only to the launchctl table. The systemctl reader takes no such argument, so its
    // rows just pass false.
    bool allowUnsupportedDomain;
    // Either a registration, where an empty optional means that the name is free, or the text of
    // the expected refusal. The two must stay apart: free allows an install, a refusal stops it.
    std::variant<Registration, platform::LocalizedText> expected;
};

template <class Read> void check(const Answer& c, Read read) {
    SCOPED_TRACE(c.name);
    // Also matches an empty registration, since the variant then still holds that alternative. The
    // comparison below is then against an empty optional.
    if (const auto* registration = std::get_if<Registration>(&c.expected)) {
        EXPECT_EQ(read(c), *registration);
        return;
    }
    try {
        read(c);
        // Reached only if the reader returned normally. The failure is recorded without throwing,
        // so the catch below does not swallow it.
        ADD_FAILURE() << "no refusal";
    } catch (const HostServiceError& error) {
        EXPECT_EQ(error, HostServiceError::unavailable(
                             std::string(std::get<platform::LocalizedText>(c.expected).english)));
    }
}

TEST(RegistrationAnswerTest, LaunchctlPrint) {
    const std::string unsupported =
        "Could not print domain: 125: Domain does not support specified action\n";
    // The first three rows pin down the unsupported domain: the text alone is not enough, it takes
    // status 125 and the caller's permission. Statuses 113 and 112 with their texts mean
    // unregistered even without it. In "first path line wins", blanks around the value are trimmed
    // but the one inside stays, giving "/a b.plist", and "not running" must not pass for
    // "running".
    const Answer cases[] = {
        {"unsupported allowed", {125, unsupported}, true, Registration{}},
        {"unsupported refused", {125, unsupported}, false, texts::kLaunchdInspect},
        {"unsupported text, other status", {3, unsupported}, true, texts::kLaunchdInspect},
        {"no service",
         {113, "Could not find service \"x\" in domain for user gui: 501\n"},
         false,
         Registration{}},
        {"no domain", {112, "Could not find domain for port\n"}, false, Registration{}},
        {"other failure",
         {5, "Bootstrap failed: 5: Input/output error\n"},
         true,
         texts::kLaunchdInspect},
        {"running",
         {0, "x = {\n\tpath = /Users/a/Library/LaunchAgents/x.plist\n\tstate = running\n}\n"},
         false,
         Registration{{"/Users/a/Library/LaunchAgents/x.plist", true}}},
        {"first path line wins, not running",
         {0, "x = {\n\n   path = /a b.plist  \n\tpath = /second\n\tstate = not running\n}"},
         false,
         Registration{{"/a b.plist", false}}},
        {"no path line", {0, "x = {\n\tstate = running\n}\n"}, false, texts::kLaunchdPath},
        {"empty path", {0, "x = {\n\tpath = \n}\n"}, false, texts::kLaunchdPath},
    };
    for (const auto& c : cases)
        check(c, [](const Answer& a) {
            return launchdRegistration(a.result, a.allowUnsupportedDomain);
        });
}

TEST(RegistrationAnswerTest, SystemctlShow) {
    // LoadState=not-found decides even when the exit status is 1, while any other row with status
    // 1 is refused. A state of "activating" already counts as running. In the "later line wins"
    // row /old is replaced, "noise" is skipped, and "FragmentPath=/a=b" is split at its first
    // equals sign, which leaves "/a=b".
    const Answer cases[] = {
        {"not found with failure status",
         {1, "LoadState=not-found\nFragmentPath=\nActiveState=inactive\n"},
         false,
         Registration{}},
        {"active",
         {0, "LoadState=loaded\nFragmentPath=/u.service\nActiveState=active\n"},
         false,
         Registration{{"/u.service", true}}},
        {"activating runs",
         {0, "LoadState=loaded\nFragmentPath=/u\nActiveState=activating"},
         false,
         Registration{{"/u", true}}},
        {"inactive",
         {0, "LoadState=loaded\nFragmentPath=/u\nActiveState=inactive\n"},
         false,
         Registration{{"/u", false}}},
        {"failed",
         {0, "LoadState=loaded\nFragmentPath=/u\nActiveState=failed\n"},
         false,
         Registration{{"/u", false}}},
        {"missing ActiveState is failed",
         {0, "LoadState=loaded\nFragmentPath=/u\n"},
         false,
         Registration{{"/u", false}}},
        {"later line wins, lines without = ignored, value keeps its =",
         {0, "FragmentPath=/old\nnoise\nFragmentPath=/a=b\nActiveState=active\n"},
         false,
         Registration{{"/a=b", true}}},
        {"loaded with failure status",
         {1, "LoadState=loaded\nFragmentPath=/u\n"},
         false,
         texts::kSystemdRequired},
        {"empty fragment",
         {0, "LoadState=loaded\nFragmentPath=\nActiveState=active\n"},
         false,
         texts::kSystemdRequired},
        {"no bus",
         {1, "Failed to connect to bus: No medium found\n"},
         false,
         texts::kSystemdRequired},
    };
    for (const auto& c : cases)
        check(c, [](const Answer& a) { return systemdRegistration(a.result); });
}

class OwnershipTest : public test_support::ManagerFixture {
  protected:
    std::shared_ptr<ScriptedHostServiceRunner> runner_ =
        std::make_shared<ScriptedHostServiceRunner>();
};

TEST_F(OwnershipTest, LinkedDefinitionBelongsAndAnotherPathIsRefusedOnBothPlatforms) {
    for (auto platform : {HostServicePlatform::linux, HostServicePlatform::macOS}) {
        SCOPED_TRACE(platform == HostServicePlatform::linux ? "linux" : "macOS");
        // Both rounds use the same fixture folders, so whatever the first platform installed has
        // to go before the second installs.
        fs::remove_all(installDirectory());
        fs::remove_all(configurationDirectory());
        fs::remove_all(root() / "links");
        auto config = configuration(platform);
        auto manager = this->manager(config, runner_);
        const auto query = platform == HostServicePlatform::linux ? systemdShow() : launchdPrint();
        // Scripts the registered path in the format of the current platform, always as running.
        // Each call replaces the answer before it.
        auto answer = [&](const fs::path& path) {
            runner_->answer(query, platform == HostServicePlatform::linux ? shown(path, "active")
                                                                          : printed(path, true));
        };
        // The install needs a free name. The registrations are scripted only after it.
        runner_->answer(query,
                        platform == HostServicePlatform::linux ? notFound() : couldNotFind());
        await(manager->install(request(false)));
        fs::create_directories(root() / "links");
        // A service manager may report the link it loaded instead of the file behind it. The link
        // counts as owned because it leads to the manager's definition, yet the returned path
        // stays as reported.
        fs::create_symlink(config.definitionURL(), root() / "links" / "loaded");
        answer(root() / "links" / "loaded");
        EXPECT_EQ(await(manager->registeredOwner(false)),
                  (HostServiceRegistration{(root() / "links" / "loaded").string(), true}));
        // Nothing exists at this path, so it cannot lead to the manager's definition.
        answer(root() / "links" / "other");
        EXPECT_EQ(failure(manager->registeredOwner(false)), invalid(texts::kUnrelatedRegistered));
        // A snapshot has to refuse as well, or it would report the state of somebody else's
        // service as this one's.
        EXPECT_EQ(failure(manager->snapshot(false)), invalid(texts::kUnrelatedRegistered));
    }
}

TEST_F(OwnershipTest, AppServiceRecordIsTrustedWithoutHashesAndAcceptsItsRegistrations) {
    auto config = configuration(HostServicePlatform::macOS);
    fs::create_directories(installDirectory());
    fs::permissions(installDirectory(), fs::perms(0700));
    fs::create_directories(configurationDirectory());
    fs::permissions(configurationDirectory(), fs::perms(0700));
    // Written by hand instead of by an install, because here the definition lives in an
    // application bundle. No executable or definition is put on disk, so there is nothing the two
    // hashes could be checked against.
    HostServiceRecord record;
    record.name = "sh.pelko.host";
    record.platform = HostServicePlatform::macOS;
    record.binarySHA256 = std::string(64, '0');
    record.unit = "/Applications/Pelko.app/Contents/Library/LaunchAgents/sh.pelko.host.plist";
    record.stateDirectory = stateDirectory().string();
    record.unitSHA256 = std::string(64, '1');
    record.ownership = HostServiceOwnership::smAppService;
    const Bytes encoded = record.encode();
    // Goes to the path where the manager looks for its record, inside folders made with mode 0700
    // above.
    test_support::writeText(config.recordURL(), std::string(encoded.begin(), encoded.end()));
    auto manager = this->manager(config, runner_);
    EXPECT_EQ(await(manager->owned()), record);

    // Accepted are the text launchd gives for a job submitted by smd, the recorded path itself,
    // and the same bundle location on another volume, so a moved application keeps its service.
    const std::string accepted[] = {
        "(submitted by smd.12345)",
        record.unit,
        "/Volumes/Other/Pelko.app/Contents/Library/LaunchAgents/sh.pelko.host.plist",
    };
    for (const auto& path : accepted) {
        SCOPED_TRACE(path);
        runner_->answer(launchdPrint(), printed(path, true));
        EXPECT_EQ(await(manager->registeredOwner(false)), (HostServiceRegistration{path, true}));
    }
    // Refused are the path a definition of the manager's own would have, which this kind of
    // ownership does not use, and another plist in the very same bundle: the file name has to
    // match too.
    for (const std::string& path :
         {config.definitionURL().string(),
          std::string("/Applications/Pelko.app/Contents/Library/LaunchAgents/other.plist")}) {
        SCOPED_TRACE(path);
        runner_->answer(launchdPrint(), printed(path, true));
        EXPECT_EQ(failure(manager->registeredOwner(false)), invalid(texts::kUnrelatedRegistered));
    }
    // Another application manages it: maintenance refuses before running anything.
    runner_->clearCalls();
    EXPECT_EQ(failure(manager->uninstall()), invalid(texts::kManagedElsewhere));
    EXPECT_EQ(failure(manager->start()), invalid(texts::kManagedElsewhere));
    // Clearing the calls first makes this exact: neither uninstall nor start got as far as
    // querying launchd.
    EXPECT_TRUE(runner_->calls().empty());
}

} // namespace
} // namespace pelko
