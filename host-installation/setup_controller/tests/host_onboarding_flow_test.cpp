/*
 * Runs the onboarding flow on a real HostSetupController with a fake service beneath it, and
 * checks what the flow shows and what reaches the service. A test starts a coroutine, which runs
 * until it waits on the service; the test then answers that call and the reload that follows it,
 * and reads the flow's state. The flow holds the same controller as the fixture, so a refresh
 * started on the controller changes what the flow reports. Answers must be given in the order the
 * calls are made: the operation first, then its reload.
 */
#include "core/channel/core_direct_wire.h"
#include "core/platform/logger.h"
#include "host-installation/setup_controller/host_onboarding_flow.h"
#include "host-installation/setup_controller/host_setup_words.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace pelko {
namespace {

using namespace test_support;
using Stage = HostOnboardingFlow::Stage;
using Field = HostOnboardingFlow::Field;
using Install = HostSetupInstallState;
using State = CoreDeviceStatus::State;
using P = CoreDevicePermission;

// Accounts with nothing to tell: no snapshot, not busy, no error, and a load that ends at once.
// The flow needs such an object to be built, and these tests look at no more than that it hands
// the same one back.
class StubAccounts final : public HostAccountsControlling {
  public:
    const std::optional<CoreProviderAccountsSnapshot>& snapshot() const override {
        return snapshot_;
    }
    bool busy() const override { return false; }
    const std::optional<std::string>& error() const override { return none_; }
    const std::optional<std::string>& signingIn() const override { return none_; }
    async::Awaitable<void> load() override { co_return; }

  private:
    std::optional<CoreProviderAccountsSnapshot> snapshot_;
    // Backs both error() and signingIn(), which return references and so need an object that
    // outlives the call. It is never set, so one member can serve the two.
    std::optional<std::string> none_;
};

class HostOnboardingFlowTest : public SetupTestBase {
  protected:
    // Builds a flow on the fixture's controller and observes it. Passing std::nullopt for the
    // install gives a flow that has no addresses to install with. The counts in notices_ are not
    // reset here, so they add up over the flows of a test unless the test clears them.
    std::unique_ptr<HostOnboardingFlow>
    makeFlow(Stage stage,
             std::optional<HostOnboardingFlow::Install> install = HostOnboardingFlow::Install{
                 "https://relay.example", std::nullopt}) {
        // The flow gets the fixture's clock, so the hold after an approval lasts until a test
        // advances it.
        auto flow = std::make_unique<HostOnboardingFlow>(controller_, accounts_, std::move(install),
                                                         stage, clock_);
        seen_ = flow->observe([this](const Field& field) { ++notices_[field]; });
        return flow;
    }
    // Brings the controller to a connected state by playing one whole refresh with an active
    // service and the given readout. Calling it again replaces the readout that the flow sees.
    void connectedTo(HostSetupReadout shown) {
        start(controller_->refresh());
        answerReloadShowing(installed(), std::move(shown));
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(controller_->connected());
    }

    // Shared because the flow holds it too. Tests use it directly to start refreshes or drop the
    // connection behind the flow's back.
    std::shared_ptr<HostSetupController> controller_ =
        std::make_shared<HostSetupController>(service_, clock_);
    std::shared_ptr<StubAccounts> accounts_ = std::make_shared<StubAccounts>();
    // Holds one subscription, reassigned by makeFlow. It is a fixture member and so outlives the
    // flow, which is a local of the test.
    async::Subscription seen_;
    // Reading a field with [] gives 0 when it never notified, but also inserts an entry. A check
    // that the map is empty has to come before such reads.
    std::map<Field, int> notices_;
};

// The stage comes from the creator; the rest starts the same whichever stage that is: control as
// the access to give, and no work, confirmation or approval under way.
TEST_F(HostOnboardingFlowTest, ANewFlowStartsAtItsCreatorsStage) {
    for (Stage stage : {Stage::running, Stage::addDevice}) {
        auto flow = makeFlow(stage);
        EXPECT_EQ(flow->stage(), stage);
        EXPECT_EQ(flow->permission(), P::control);
        EXPECT_FALSE(flow->working());
        EXPECT_FALSE(flow->confirmingDeny());
        EXPECT_FALSE(flow->approvedName());
        EXPECT_FALSE(flow->approving());
        // The steps of 1099 ms and 1 ms in the approval test rest on this length.
        EXPECT_EQ(flow->approvalHold(), std::chrono::milliseconds(1100));
        EXPECT_EQ(flow->accounts(), accounts_);
    }
}

// The flow's install state is derived from the controller's last inspection, so it changes with
// each reload and reads as checking before the first one.
TEST_F(HostOnboardingFlowTest, InstallStateFollowsTheInspection) {
    auto flow = makeFlow(Stage::running);
    EXPECT_EQ(flow->installState(), Install::of(Install::Case::checking));
    // The two stopped rows differ in the second flag of installed(), which must not change the
    // result. The damaged record's text has to arrive unchanged inside the failed state.
    const std::pair<HostServiceInspection, Install> cases[] = {
        {absent(), Install::of(Install::Case::absent)},
        {installed(false), Install::of(Install::Case::stopped)},
        {installed(false, true), Install::of(Install::Case::stopped)},
        {attention("The record is damaged."), Install::failed("The record is damaged.")},
    };
    for (const auto& [inspection, state] : cases) {
        start(controller_->refresh());
        // No readout is passed, as none of these services is active.
        answerReloadShowing(inspection);
        EXPECT_EQ(flow->installState(), state);
    }
    start(controller_->refresh());
    answerReloadShowing(installed(), readout());
    EXPECT_EQ(flow->installState(), Install::of(Install::Case::running));
    // Failed states compare by their text too. Without that the damaged record row would pass with
    // any words.
    EXPECT_NE(Install::failed("a"), Install::failed("b"));
}

// The flow offers one waiting device at a time: the pending one with the lowest creation time, and
// on equal times the one listed first.
TEST_F(HostOnboardingFlowTest, PendingDeviceIsTheEarliestCreatedFirstListedOnATie) {
    auto flow = makeFlow(Stage::addDevice);
    EXPECT_FALSE(flow->pendingDevice());
    // The last number of a device is its creation time. In the third case 0x22 has the lowest, 1,
    // but is approved and so passed over; of the pending two, 0x23 at 40 comes before 0x21 at 50.
    const struct {
        std::string name;
        std::vector<CoreDeviceEntry> devices;
        std::optional<std::uint8_t> expected;
    } cases[] = {
        {"none pending", {device(0x21, State::approved, P::control, 10)}, std::nullopt},
        {"tie",
         {device(0x21, State::pending, P::control, 50),
          device(0x22, State::pending, P::control, 50)},
         0x21},
        {"earlier listed later",
         {device(0x21, State::pending, P::control, 50),
          device(0x22, State::approved, P::control, 1),
          device(0x23, State::pending, P::control, 40)},
         0x23},
    };
    for (const auto& c : cases) {
        connectedTo(readout(c.devices));
        const auto pending = flow->pendingDevice();
        // Fatal, so that the dereference of the expected key below is reached only when both sides
        // have a value.
        ASSERT_EQ(pending.has_value(), c.expected.has_value()) << c.name;
        if (pending) {
            EXPECT_EQ(pending->id(), keyText(*c.expected)) << c.name;
        }
    }
}

// The words come from two keys, the host's and the device's. The host's is the identity's public
// key until a trust context names a candidate key, which then takes its place.
TEST_F(HostOnboardingFlowTest, PairingWordsComeFromTheCandidateKeyUnderATrustContext) {
    auto flow = makeFlow(Stage::addDevice);
    const auto phone = device(0x21, State::pending);
    EXPECT_TRUE(flow->pairingWords(phone).empty()) << "no readout";

    auto plain = readout({phone});
    connectedTo(plain);
    // The second key matches the phone's, which is 32 bytes of 0x21.
    const auto identityWords = CorePairingWords::words(plain.identity.publicKey, Bytes(32, 0x21));
    EXPECT_EQ(flow->pairingWords(phone),
              std::vector<std::string>(identityWords.begin(), identityWords.end()));

    auto rotated = plain;
    // The second argument fills the candidate key, so the words expected below are made from 32
    // bytes of 0x77.
    rotated.trustContext = test_support::trust(0x11, 0x77);
    connectedTo(rotated);
    const auto candidateWords = CorePairingWords::words(Bytes(32, 0x77), Bytes(32, 0x21));
    // If both keys gave the same words, the last check would pass even for a flow that ignores the
    // trust context.
    ASSERT_NE(candidateWords, identityWords);
    EXPECT_EQ(flow->pairingWords(phone),
              std::vector<std::string>(candidateWords.begin(), candidateWords.end()));
}

// A device key of the wrong length must not break the view: the caller gets an empty list, and the
// reason goes to the log.
TEST_F(HostOnboardingFlowTest, AKeyThatIsNot32BytesGivesNoWordsAndOneLogEntry) {
    auto sink = std::make_shared<platform::MemoryLogSink>();
    // Records are caught while this object lives, so it is set up before the flow exists.
    platform::ScopedLogSink scoped(sink);
    auto flow = makeFlow(Stage::addDevice);
    auto shortKey = device(0x21, State::pending);
    // One byte short of the 32 that the words need.
    shortKey.status.publicKey = Bytes(31, 0x21);
    connectedTo(readout({shortKey}));
    EXPECT_TRUE(flow->pairingWords(shortKey).empty());
    std::vector<platform::LogRecord> pairing;
    // Other parts may log as well, so just the pairing records are counted.
    for (const auto& record : sink->records()) {
        if (record.category == "pairing")
            pairing.push_back(record);
    }
    // One call of pairingWords gives one record. The check is fatal because the lines below index
    // the first element.
    ASSERT_EQ(pairing.size(), 1u);
    EXPECT_EQ(pairing[0].subsystem, "ai.vornhale.pelko");
    EXPECT_EQ(pairing[0].level, platform::LogLevel::error);
    // The format is recorded apart from the finished message, which is where the reason has been
    // filled in.
    EXPECT_EQ(pairing[0].format, "Pairing words unavailable: %{public}s");
    EXPECT_TRUE(pairing[0].message.starts_with("Pairing words unavailable: "))
        << pairing[0].message;
    // Longer than the prefix alone, so some reason is given, whatever its wording.
    EXPECT_GT(pairing[0].message.size(), std::string("Pairing words unavailable: ").size());
}

// Both presses hand their work to the controller, and the flow stops working once the controller's
// operation, reload included, is over.
TEST_F(HostOnboardingFlowTest, InstallAndStartGoThroughTheController) {
    auto without = makeFlow(Stage::running, std::nullopt);
    start(without->installService());
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_FALSE(without->working());
    // With no addresses the press returns before touching working, unlike an invitation that
    // cannot be made, which raises and lowers it.
    EXPECT_EQ(notices_[Field::working], 0);

    auto flow = makeFlow(Stage::running, HostOnboardingFlow::Install{"https://relay.example",
                                                                     "https://push.example"});
    start(controller_->refresh());
    // The controller installs only when the last inspection found the service absent, so this
    // refresh has to come first.
    answerReloadShowing(absent());
    start(flow->installService());
    EXPECT_TRUE(flow->working());
    // The fake records the relay and push addresses joined by a bar.
    EXPECT_EQ(service_->calls.back().text, "https://relay.example|https://push.example");
    answer(service_->installs);
    answerReloadShowing(installed(), readout());
    EXPECT_FALSE(flow->working());
    EXPECT_EQ(flow->stage(), Stage::running) << "the stage does not move";
    EXPECT_EQ(flow->installState(), Install::of(Install::Case::running));

    start(flow->startService());
    EXPECT_EQ(service_->calls.back().action, HostSetupMaintenance::start);
    // A start is sent without the confirmed flag.
    EXPECT_FALSE(service_->calls.back().confirmed);
    answer(service_->maintains);
    answerReloadShowing(installed(), readout());
    EXPECT_FALSE(flow->working());
}

// One press prepares the controller's review and confirms it, so the dispatch is already waiting
// when start returns. The intent carries the access chosen in the flow.
TEST_F(HostOnboardingFlowTest, MakingAnInvitationConfirmsItAtOnce) {
    auto flow = makeFlow(Stage::addDevice);
    flow->setPermission(P::view);
    connectedTo(readout());
    start(flow->makeInvitation());
    EXPECT_TRUE(flow->working());
    ASSERT_EQ(service_->calls.back().op, "dispatch");
    // A reference into the recorded call, read before the answer below lets the reload record more
    // calls.
    const auto& intent = *service_->calls.back().intent;
    EXPECT_EQ(intent.kind, HostAdministrationIntent::Kind::invite);
    EXPECT_EQ(intent.permission, P::view);
    EXPECT_EQ(intent.relayVersion, std::nullopt);
    // The host may answer without an invitation; the flow must stop working all the same.
    answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
    answerReloadShowing(installed(), readout());
    EXPECT_FALSE(flow->working());

    // A controller that cannot invite: no review, and `working` still goes up and down.
    start(controller_->enterBackground());
    // Cleared so that the count of 2 below belongs to this press alone: one notice for true and
    // one for false.
    notices_.clear();
    const auto calls = service_->calls.size();
    start(flow->makeInvitation());
    EXPECT_EQ(service_->calls.size(), calls);
    EXPECT_EQ(notices_[Field::working], 2);
    EXPECT_FALSE(flow->working());
}

// After a successful approval the flow keeps the device marked as approving for the hold, 1100 ms,
// and then moves to done by itself.
TEST_F(HostOnboardingFlowTest, AnApprovalIsHeldThenTheFlowIsDone) {
    auto flow = makeFlow(Stage::addDevice);
    // The flow would give control, its default, but the tablet asked for view. The lower of the
    // two is what is sent.
    const auto tablet = device(0x21, State::pending, P::view, 100, "Tablet");
    connectedTo(readout({tablet}));
    start(flow->approveDevice(tablet));
    ASSERT_EQ(service_->calls.back().op, "dispatch");
    EXPECT_EQ(service_->calls.back().intent->permission, P::view) << "lowered by the ceiling";
    answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
    auto approved = tablet;
    approved.status.state = State::approved;
    // The reload has to show the device as approved; the dispatch being answered is not enough for
    // the flow to count it.
    answerReloadShowing(installed(), readout({approved}));
    EXPECT_FALSE(flow->working());
    EXPECT_EQ(flow->approvedName(), "Tablet");
    EXPECT_EQ(flow->approvedPermission(), P::view) << "the access given, for the done step";
    EXPECT_EQ(flow->approving(), keyText(0x21));
    EXPECT_EQ(flow->stage(), Stage::addDevice);

    // One millisecond short of the hold, so nothing may change yet; the next step reaches 1100
    // exactly and ends it. settle() lets the waiting coroutine run after the clock has moved.
    clock_.advance(std::chrono::milliseconds(1099));
    settle();
    EXPECT_EQ(flow->approving(), keyText(0x21));
    EXPECT_EQ(flow->stage(), Stage::addDevice);
    clock_.advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_FALSE(flow->approving());
    EXPECT_EQ(flow->stage(), Stage::done);

    // Back to add another device: the last name stays.
    flow->setStage(Stage::addDevice);
    EXPECT_EQ(flow->approvedName(), "Tablet");
}

// The dispatch is answered without an error, yet the reload still lists the phone as pending. The
// flow goes by the readout and records no approval.
TEST_F(HostOnboardingFlowTest, AnApprovalTheHostDidNotMakeLeavesTheFlowWhereItWas) {
    auto flow = makeFlow(Stage::addDevice);
    const auto phone = device(0x22, State::pending, P::control, 100, "Phone");
    connectedTo(readout({phone}));
    start(flow->approveDevice(phone));
    EXPECT_EQ(service_->calls.back().intent->permission, P::control);
    answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
    answerReloadShowing(installed(), readout({phone}));
    // Well past the 1100 ms hold, so a hold started by mistake would have moved the stage to done
    // by now.
    clock_.advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(flow->stage(), Stage::addDevice);
    EXPECT_FALSE(flow->approving());
    EXPECT_FALSE(flow->approvedName());
}

// A background refresh (the window's polling) running when the owner presses: the press waits
// for it and then goes through, instead of being refused by the busy controller without a word.
TEST_F(HostOnboardingFlowTest, APressDuringARefreshWaitsForItsEnd) {
    auto flow = makeFlow(Stage::addDevice);
    const auto tablet = device(0x21, State::pending, P::control, 100, "Tablet");
    connectedTo(readout({tablet}));
    start(controller_->refresh());
    ASSERT_TRUE(controller_->busy());
    start(flow->approveDevice(tablet));
    // Looks through every recorded call and not just the last, so a dispatch sent before the
    // refresh's own calls would be found too.
    EXPECT_TRUE(std::none_of(service_->calls.begin(), service_->calls.end(), [](const auto& call) {
        return call.op == "dispatch";
    })) << "nothing is sent while the refresh runs";
    // Ends the refresh that the press is waiting for, which lets the approval go out.
    answerReloadShowing(installed(), readout({tablet}));
    ASSERT_FALSE(service_->calls.empty());
    ASSERT_EQ(service_->calls.back().op, "dispatch");
    EXPECT_EQ(service_->calls.back().intent->kind, HostAdministrationIntent::Kind::approve);
    EXPECT_EQ(service_->calls.back().intent->subject, keyText(0x21));
    answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
    answerReloadShowing(installed(),
                        readout({device(0x21, State::approved, P::control, 100, "Tablet")}));
    EXPECT_EQ(flow->approving(), keyText(0x21));
}

// A press on Approve that finds nothing to send says why instead of doing nothing: the refresh
// it waited for shows the device no longer waiting, or the host is not reached.
TEST_F(HostOnboardingFlowTest, AnApprovalThatCannotBeSentSaysWhy) {
    const auto tablet = device(0x21, State::pending, P::control, 100, "Tablet");
    const std::string noLongerWaiting =
        "This device is no longer waiting for approval. Nothing was approved.";
    // Each case is a readout that the poll ends with while the press waits. In none of them is the
    // tablet pending any more.
    const struct {
        const char* name;
        std::optional<HostSetupReadout> after;
        std::string words;
    } cases[] = {
        {"approved meanwhile", readout({device(0x21, State::approved, P::control, 100, "Tablet")}),
         noLongerWaiting},
        {"removed meanwhile", readout({device(0x21, State::revoked, P::control, 100, "Tablet")}),
         noLongerWaiting},
        {"gone", readout({}), noLongerWaiting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto flow = makeFlow(Stage::addDevice);
        connectedTo(readout({tablet}));
        // The words of an earlier press give way to this one's.
        controller_->reportRefusal("Pelko Host said no, so the device wasn’t removed.");
        // A poll keeps the words of an earlier refusal, where a refresh would clear them. So when
        // the words change below, the press changed them.
        start(controller_->poll());
        start(flow->approveDevice(tablet));
        answerReloadShowing(installed(), c.after);
        // The last call is the final read of the poll, so no dispatch followed it.
        EXPECT_EQ(service_->calls.back().op, "readout") << "nothing is sent";
        EXPECT_EQ(controller_->error(), c.words);
        EXPECT_FALSE(controller_->errorDetails());
        EXPECT_EQ(flow->stage(), Stage::addDevice);
        EXPECT_FALSE(flow->working());
    }

    // Not reached: the host's words of a failed read.
    auto flow = makeFlow(Stage::addDevice);
    connectedTo(readout({tablet}));
    start(controller_->enterBackground());
    // Returning to the foreground does not reconnect by itself; a reload has to read the host
    // first.
    controller_->enterForeground();
    ASSERT_FALSE(controller_->connected());
    start(flow->approveDevice(tablet));
    EXPECT_EQ(controller_->error(), "Pelko Host isn’t answering. Pelko couldn’t read this Mac’s "
                                    "host. Nothing was changed.");
    // A refusal the controller words itself stands.
    connectedTo(readout({tablet}, {}, page({}, true)));
    start(flow->approveDevice(tablet));
    EXPECT_EQ(controller_->error(), HostSetupWords::checkFirst());
}

// The confirmation closes as soon as the denial starts, whether or not anything can be sent. A
// denial goes out as a revoke of the device's key and leaves the stage where it is.
TEST_F(HostOnboardingFlowTest, DenyClearsTheConfirmationFirst) {
    auto flow = makeFlow(Stage::addDevice);
    const auto phone = device(0x22, State::pending);
    flow->setConfirmingDeny(keyText(0x22));
    ASSERT_EQ(flow->confirmingDeny(), keyText(0x22));
    // Not connected: the controller refuses, the confirmation still closes.
    start(flow->denyDevice(phone));
    EXPECT_FALSE(flow->confirmingDeny());
    EXPECT_TRUE(service_->calls.empty());
    EXPECT_FALSE(flow->working());

    connectedTo(readout({phone}));
    flow->setConfirmingDeny(keyText(0x22));
    start(flow->denyDevice(phone));
    EXPECT_FALSE(flow->confirmingDeny());
    ASSERT_EQ(service_->calls.back().op, "dispatch");
    EXPECT_EQ(service_->calls.back().intent->kind, HostAdministrationIntent::Kind::revoke);
    EXPECT_EQ(service_->calls.back().intent->subject, keyText(0x22));
    answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
    answerReloadShowing(installed(), readout());
    EXPECT_EQ(flow->stage(), Stage::addDevice);
}

// The setters compare before they store, so observers hear of changes only.
TEST_F(HostOnboardingFlowTest, EqualValuesNotifyNoOne) {
    auto flow = makeFlow(Stage::addDevice);
    notices_.clear();
    flow->setStage(Stage::addDevice);
    flow->setPermission(P::control);
    flow->setConfirmingDeny(std::nullopt);
    // Read before the lookups below, which would add entries to the map.
    EXPECT_TRUE(notices_.empty());
    flow->setStage(Stage::done);
    flow->setConfirmingDeny(std::string("ab"));
    // The same value a second time, so the count stays at the 1 of the first call.
    flow->setConfirmingDeny(std::string("ab"));
    EXPECT_EQ(notices_[Field::stage], 1);
    EXPECT_EQ(notices_[Field::confirmingDeny], 1);
}

} // namespace
} // namespace pelko
