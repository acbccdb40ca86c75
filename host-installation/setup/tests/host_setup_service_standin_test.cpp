// The setup service end to end: the stand-in daemon installed under the fake systemctl in a
// temporary home, read, administered through reviewed intents and maintained; the refusals of a
// dispatch against the stand-in's hooks; and a command sent at most once, even when two dispatches
// overlap or the process dies between the journal's authorisation and the send.

#include "core-client/addressing/connection_error.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/testing/quiet_fork.h"
#include "core/bytes/byte_helpers.h"
#include "host-installation/setup/host_display_name.h"
#include "host-installation/setup/host_setup_service_texts.h"
#include "host-installation/setup/testing/standin_setup_fixture.h"

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using Kind = HostAdministrationIntent::Kind;
namespace texts = host_setup_service_texts;
namespace fs = std::filesystem;

// The text of whatever `operation` failed with: a HostServiceError's message, a local client
// error's kind or refusal code, "interruptionRequired", "hostIdentityChanged", or "ok".
template <class T> std::string outcome(std::future<T>& operation) {
    try {
        operation.get();
    } catch (const HostServiceError& error) {
        return error == HostServiceError::interruptionRequired() ? "interruptionRequired"
                                                                 : error.message();
    } catch (const LocalCoreError& error) {
        return error.refusalCode().empty() ? std::string(rawValue(error.kind()))
                                           : error.refusalCode();
    } catch (const CoreConnectionError& error) {
        return error.errorCase() == CoreConnectionError::Case::hostIdentityChanged
                   ? "hostIdentityChanged"
                   : error.description();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "ok";
}

using HostSetupServiceStandinTest = test_support::StandinSetupFixture;

TEST_F(HostSetupServiceStandinTest, InstallReadInviteApproveAndMaintain) {
    auto setup = service();
    EXPECT_EQ(await(setup->inspect()), HostServiceInspection{HostServiceInspection::Absent{}});
    await(setup->install("https://relay.invalid", std::nullopt));
    EXPECT_EQ(fakes_.runningProcesses().size(), 1u);

    recordRequests();
    const HostSetupReadout first = await(setup->readout());
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"host.identity", "device.list", "host.catalog",
                                        "relay.status", "host.status", "session.list"}));
    EXPECT_TRUE(first.relayStatus.has_value());
    EXPECT_FALSE(first.trustContext.has_value());
    EXPECT_TRUE(first.administration.intents.empty());
    const CoreIdentity host = first.identity.hostID;

    auto invite = intent(host, Kind::invite);
    invite.permission = CoreDevicePermission::control;
    const auto invitation = await(setup->dispatch(invite));
    ASSERT_TRUE(invitation.has_value());
    EXPECT_EQ(invitation->permission(), CoreDevicePermission::control);
    EXPECT_EQ(invitation->hostID(), host);
    // The invitation names this computer as the display name cleans it.
    EXPECT_EQ(invitation->hostName(), HostDisplayName::current());

    const std::string key = enroll(*invitation, "control");
    const HostSetupReadout second = await(setup->readout());
    ASSERT_EQ(second.inventory.devices.size(), 1u);
    EXPECT_EQ(second.inventory.devices[0].status.state, CoreDeviceStatus::State::pending);

    auto approve = intent(host, Kind::approve);
    approve.subject = key;
    approve.permission = CoreDevicePermission::control;
    EXPECT_EQ(await(setup->dispatch(approve)), std::nullopt);

    const HostSetupAdministration page = await(setup->administration(std::nullopt, std::nullopt));
    const auto receipts = page.receipts();
    ASSERT_EQ(receipts.size(), 2u);
    std::set<std::string> operations;
    for (const auto& command : receipts) {
        operations.insert(command.operation);
        EXPECT_EQ(command.lifecycle.state, CoreCommand::State::dispatched) << command.operation;
        EXPECT_EQ(command.host, host);
    }
    EXPECT_EQ(operations, (std::set<std::string>{"device.invite", "device.approve"}));
    EXPECT_EQ(page.intents.size(), 2u);
    EXPECT_FALSE(page.blocked);
    const HostSetupReadout third = await(setup->readout());
    EXPECT_EQ(third.inventory.devices.at(0).status.state, CoreDeviceStatus::State::approved);

    // Stop and uninstall need the owner's leave; start and the updates wait for the host.
    auto unconfirmed = start(setup->maintain(HostSetupMaintenance::stop, false));
    EXPECT_EQ(outcome(unconfirmed), "interruptionRequired");
    EXPECT_EQ(fakes_.runningProcesses().size(), 1u);
    await(setup->maintain(HostSetupMaintenance::stop, true));
    EXPECT_TRUE(fakes_.runningProcesses().empty());
    EXPECT_EQ(await(setup->client()), nullptr);
    await(setup->maintain(HostSetupMaintenance::start, false));
    EXPECT_NE(await(setup->client()), nullptr);
    EXPECT_EQ(await(setup->readout()).identity.hostID, host);

    // An update from another build keeps the host and completes.
    auto updater = service(candidate());
    auto withoutLeave = start(updater->maintain(HostSetupMaintenance::update, false));
    EXPECT_EQ(outcome(withoutLeave), "interruptionRequired");
    await(updater->maintain(HostSetupMaintenance::update, true));
    auto updated = await(updater->inspect());
    ASSERT_TRUE(std::holds_alternative<HostServiceInspection::Installed>(updated.value));
    EXPECT_FALSE(std::get<HostServiceInspection::Installed>(updated.value).snapshot.updatePending);
    EXPECT_EQ(await(updater->readout()).identity.hostID, host);

    // A staged update left pending is finished by completeUpdate, or undone by recover.
    await(setup->manager()->stageUpdate(payload(), true));
    await(setup->maintain(HostSetupMaintenance::completeUpdate, false));
    await(updater->manager()->stageUpdate(candidate(), true));
    await(updater->maintain(HostSetupMaintenance::recover, true));
    for (const auto& each : {setup, updater}) {
        auto found = await(each->inspect());
        ASSERT_TRUE(std::holds_alternative<HostServiceInspection::Installed>(found.value));
        EXPECT_FALSE(
            std::get<HostServiceInspection::Installed>(found.value).snapshot.updatePending);
    }
    // The kept client of the host before the recovery is not replaced by itself.
    auto stale = start(setup->readout());
    EXPECT_EQ(outcome(stale), "disconnected");
    await(setup->disconnect());
    EXPECT_EQ(await(setup->readout()).identity.hostID, host);

    await(updater->disconnect());
    await(setup->maintain(HostSetupMaintenance::uninstall, true));
    EXPECT_EQ(await(setup->inspect()), HostServiceInspection{HostServiceInspection::Absent{}});
    EXPECT_TRUE(fakes_.runningProcesses().empty());
}

// The updated daemon comes back as another host (a build that forgets the host's state). The
// client database binds the socket to the old host, so the readiness wait already fails with the
// client's refusal of a replaced host; the update is not completed and stays pending, and its
// recovery needs the owner's leave.
TEST_F(HostSetupServiceStandinTest, UpdateToAnotherHostStaysPending) {
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));
    await(setup->readout());
    writeWrapper(candidate(), "case \"$1\" in --state-dir) rm -f \"$2/state.json\" ;; esac\n");

    auto updater = service(candidate());
    try {
        await(updater->maintain(HostSetupMaintenance::update, true));
        ADD_FAILURE() << "the update completed";
    } catch (const CoreLocalHostReplaced&) {
    }
    const auto pending = await(updater->inspect());
    ASSERT_TRUE(std::holds_alternative<HostServiceInspection::Installed>(pending.value));
    EXPECT_TRUE(std::get<HostServiceInspection::Installed>(pending.value).snapshot.updatePending);

    auto withoutLeave = start(updater->maintain(HostSetupMaintenance::recover, false));
    EXPECT_EQ(outcome(withoutLeave), "interruptionRequired");
    const auto still = await(updater->inspect());
    ASSERT_TRUE(std::holds_alternative<HostServiceInspection::Installed>(still.value));
    EXPECT_TRUE(std::get<HostServiceInspection::Installed>(still.value).snapshot.updatePending);
}

TEST_F(HostSetupServiceStandinTest, DispatchRefusals) {
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));
    const CoreIdentity host = await(setup->readout()).identity.hostID;

    // A pending device with the ceiling "view".
    auto invite = intent(host, Kind::invite);
    invite.permission = CoreDevicePermission::view;
    const std::string viewOnly = enroll(*await(setup->dispatch(invite)), "view");
    auto upgrade = intent(host, Kind::enableRelayV2);
    await(setup->dispatch(upgrade));
    hook("relay.json", {{"generation", "upgraded"}, {"ready", false}});
    await(setup->readout());

    struct Case {
        std::string name;
        std::function<HostAdministrationIntent()> make;
        std::function<void()> before;
        std::string refusal;
        bool recorded; // the intent reached the journal
    };
    const auto approving = [&](const std::string& subject, CoreDevicePermission permission) {
        auto made = intent(host, Kind::approve);
        made.subject = subject;
        made.permission = permission;
        return made;
    };
    const std::string deviceChanged(texts::kDeviceChanged.english);
    const std::string notConnected(texts::kRelayNotConnected.english);
    const std::vector<Case> cases = {
        {"another host",
         [&] { return intent(CoreIdentity::random(), Kind::revoke); },
         {},
         "hostIdentityChanged",
         false},
        {"second relay upgrade",
         [&] { return intent(host, Kind::enableRelayV2); },
         {},
         std::string(texts::kRelayUpgrade.english),
         false},
        {"retirement without review", [&] { return intent(host, Kind::retireLegacyRelay); },
         [&] {
             hook("relay.json", {{"generation", "upgraded"}, {"ready", true}});
         },
         std::string(texts::kRelayRoutes.english), false},
        {"retirement on an unready route", [&] { return intent(host, Kind::retireLegacyRelay); },
         [&] {
             hook("relay.json", {{"generation", "upgraded"}, {"ready", false}});
         },
         "RelayUnavailable", false},
        {"upgraded invite on an unready route",
         [&] {
             auto made = intent(host, Kind::invite);
             made.permission = CoreDevicePermission::view;
             made.relayVersion = CoreRelayEndpoint::Version::selfCertifying;
             return made;
         },
         {},
         notConnected,
         true},
        {"invite while the relay is down",
         [&] {
             auto made = intent(host, Kind::invite);
             made.permission = CoreDevicePermission::view;
             return made;
         },
         [&] {
             hook("relay.json", {{"generation", "legacy"}, {"ready", false}});
         },
         notConnected, true},
        {"control beyond the ceiling",
         [&] { return approving(viewOnly, CoreDevicePermission::control); },
         {},
         deviceChanged,
         true},
        {"unknown device",
         [&] { return approving(coreHexString(coreRandomBytes(32)), CoreDevicePermission::view); },
         {},
         deviceChanged,
         true},
        {"malformed subject",
         [&] { return approving(std::string(62, 'a'), CoreDevicePermission::view); },
         {},
         "wrongResponse",
         false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.before)
            each.before();
        const std::size_t filesBefore = journalFiles();
        recordRequests();
        auto dispatched = start(setup->dispatch(each.make()));
        EXPECT_EQ(outcome(dispatched), each.refusal);
        EXPECT_EQ(journalFiles(), filesBefore + (each.recorded ? 1 : 0));
        for (const auto& method : requests())
            EXPECT_THAT(method,
                        ::testing::Not(::testing::AnyOf("device.invite", "device.approve",
                                                        "device.revoke", "relay.retire_legacy")));
    }

    // The view device approved with "view" goes out; a second dispatch of that intent does not,
    // and the device is no longer pending for a new one either.
    hook("relay.json", {{"generation", "legacy"}, {"ready", true}});
    const auto approval = approving(viewOnly, CoreDevicePermission::view);
    await(setup->dispatch(approval));
    auto again = start(setup->dispatch(approval));
    EXPECT_EQ(outcome(again), "This operation has already been reviewed. Check its saved receipt.");
    auto fresh = start(setup->dispatch(approving(viewOnly, CoreDevicePermission::view)));
    EXPECT_EQ(outcome(fresh), deviceChanged);
}

TEST_F(HostSetupServiceStandinTest, OverlappingDispatchesOfOneIntentSendOneCommand) {
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));
    const CoreIdentity host = await(setup->readout()).identity.hostID;
    auto invite = intent(host, Kind::invite);
    invite.permission = CoreDevicePermission::view;
    hook("delay.json", {{"method", "host.identity"}, {"milliseconds", 100}});

    recordRequests();
    auto first = start(setup->dispatch(invite));
    auto second = start(setup->dispatch(invite));
    std::multiset<std::string> outcomes{outcome(first), outcome(second)};
    EXPECT_EQ(outcomes, (std::multiset<std::string>{
                            "ok", "This operation has already been reviewed. Check its saved "
                                  "receipt."}));
    const auto sent = requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "device.invite"), 1);
    EXPECT_EQ(journalFiles(), 1u);
}

// The process dies right after the journal authorised the command and before it went out. The
// authorised intent, with its reserved but unsettled receipt, blocks further administration; and
// nothing is sent again after the restart.
TEST_F(HostSetupServiceStandinTest, DeathBetweenAuthorisationAndSendSendsNothingAgain) {
    HostAdministrationIntent revoke;
    {
        auto setup = service();
        await(setup->install("https://relay.invalid", std::nullopt));
        revoke = intent(await(setup->readout()).identity.hostID, Kind::revoke);
        revoke.subject = coreHexString(coreRandomBytes(32));
        await(setup->disconnect());
    }
    recordRequests();
    engine_.reset(); // the forking process keeps no other threads
    const pid_t child = test_support::forkWhenQuiet();
    if (child == 0) {
        engine_.emplace();
        auto setup = service();
        setup->setStepHookForTesting([](std::string_view step) {
            if (step == "dispatch.authorized")
                ::_exit(0);
        });
        try {
            await(setup->dispatch(revoke));
        } catch (...) {
            // The child only exits: a dispatch that got past the hook ends in the exit code below.
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    engine_.emplace();

    auto restarted = service();
    const HostSetupAdministration page =
        await(restarted->administration(std::nullopt, std::nullopt));
    EXPECT_TRUE(page.blocked);
    ASSERT_EQ(page.intents.size() + page.missingIntents.size(), 1u);
    const auto& saved = page.intents.empty() ? page.missingIntents[0] : page.intents[0];
    EXPECT_TRUE(saved.dispatchAuthorized);
    auto again = start(restarted->dispatch(revoke));
    EXPECT_EQ(outcome(again), "This operation has already been reviewed. Check its saved receipt.");
    const auto sent = requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "device.revoke"), 0);
}

} // namespace
} // namespace pelko
