/*
 * Plays the service beneath a HostSetupController by hand and checks what the controller
 * publishes: its busy state, messages, errors, review, invitation and readout. An operation runs
 * until it waits on the fake, and the test then answers or refuses that call. Install,
 * maintenance, a confirmed review and a command check are followed by a reload: the inspection,
 * then the administration page, then the readout if the service is active. The prepare methods
 * build a review from the readout shown, and confirmReview sends it. Going to the background drops
 * the connection and makes later answers count for little, which several tests rely on.
 */
#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "host-installation/setup_controller/host_setup_controller.h"
#include "host-installation/setup_controller/host_setup_words.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"

#include <algorithm>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <map>

namespace pelko {
namespace {

using namespace test_support;
using HostSetupControllerField = HostSetupController::Field;
using Kind = HostAdministrationIntent::Kind;
using State = CoreDeviceStatus::State;
using P = CoreDevicePermission;

// Holds the controller under test as a member and counts its notices per field. The helpers bring
// it to a connected state, to one with a held invitation, or through a read that finds a different
// host.
class HostSetupControllerTest : public SetupTestBase {
  protected:
    void SetUp() override {
        seen_ = controller_.observe(
            [this](const HostSetupControllerField& field) { ++notices_[field]; });
    }

    // A refreshed controller connected to a host that shows `shown`.
    void connectedTo(HostSetupReadout shown) {
        start(controller_.refresh());
        // The page and the readout come from the same value, so the commands and the readout's
        // administration agree.
        answerReload(installed(), shown.administration, shown);
        ASSERT_TRUE(controller_.connected());
        ASSERT_FALSE(controller_.busy());
    }
    // An invite confirmed with `held` coming back, while the host still lists it.
    void holding(const CoreEnrollmentInvitation& held) {
        // An invitation still open would stop prepareInvite. Going to the background drops it, and
        // returning to the foreground makes the controller take answers again.
        if (controller_.invitation()) {
            start(controller_.enterBackground());
            controller_.enterForeground();
        }
        // The host has to list the invitation, because the reload after the dispatch drops a held
        // one that is not listed as open.
        auto shown = readout({}, {inviteEntry(held.invitationIDHex(), farFuture())});
        connectedTo(shown);
        controller_.prepareInvite(P::control);
        ASSERT_TRUE(controller_.review());
        start(controller_.confirmReview());
        answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>(held));
        answerReload(installed(), shown.administration, shown);
        ASSERT_TRUE(controller_.invitation());
    }
    // The reload of a running refresh or maintenance finds the host with the identity `fresh`.
    void answerReplacedHost(const CoreIdentity& fresh) {
        answer(service_->inspections, installed());
        answer(service_->administrations, page({}));
        // The new identity travels inside the failure, and the controller takes its offer from
        // there.
        refuse(service_->readouts, std::make_exception_ptr(CoreLocalHostReplaced(fresh)));
    }
    // Whole seconds of the fake clock, the unit in which the host's list gives an invitation's
    // expiry.
    std::int64_t nowSeconds() const {
        return std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch())
            .count();
    }
    // One hour ahead, the same as liveInvitation's own expiry, so neither of the two ends long
    // before the other.
    std::int64_t farFuture() const { return nowSeconds() + 3600; }
    // The id is 16 equal bytes. Its own expiry and the host's listing are checked separately by
    // the controller, so a test that wants one to fail has to keep the other good.
    CoreEnrollmentInvitation liveInvitation(std::uint8_t id = 0xab) const {
        return invitation(Bytes(16, id), clock_.wallNow() + std::chrono::hours(1));
    }

    HostSetupController controller_{service_, clock_};
    async::Subscription seen_;
    // Counts start after construction, since the observer is attached in SetUp.
    std::map<HostSetupControllerField, int> notices_;
};

// Construction asks the service nothing; the first inspection comes with the first refresh.
TEST_F(HostSetupControllerTest, StartsEmptyInTheForeground) {
    EXPECT_FALSE(controller_.inspection());
    EXPECT_FALSE(controller_.readout());
    EXPECT_FALSE(controller_.busy());
    EXPECT_FALSE(controller_.connected());
    EXPECT_TRUE(controller_.foreground());
    EXPECT_FALSE(controller_.canInvite());
    EXPECT_TRUE(service_->calls.empty());
}

// Install goes ahead only on an inspection that says absent. With no inspection, or with any of
// the three others, it returns without a call and without becoming busy.
TEST_F(HostSetupControllerTest, InstallIsIgnoredUnlessTheServiceIsAbsent) {
    start(controller_.install("https://relay.example", std::nullopt));
    EXPECT_FALSE(controller_.busy()) << "no inspection yet";
    for (auto inspection : {installed(), installed(false), attention()}) {
        start(controller_.refresh());
        // Only an active service is asked for a readout, so the answer must match. installed()
        // gets one; for installed(false) the flag is false, and for attention() get_if gives null,
        // so both get none. The null check comes first, which keeps std::get from throwing.
        answerReload(
            inspection, page({}),
            std::get_if<HostServiceInspection::Installed>(&inspection.value) &&
                    std::get<HostServiceInspection::Installed>(inspection.value).snapshot.active
                ? std::optional(readout())
                : std::nullopt);
        // Emptied after the refresh, so that any call found below was made by install.
        service_->calls.clear();
        start(controller_.install("https://relay.example", std::nullopt));
        EXPECT_FALSE(controller_.busy());
        EXPECT_TRUE(service_->calls.empty());
    }
}

// An install has two parts, the service's work and a reload that reads the result. The message
// appears after the first, busy lasts through both.
TEST_F(HostSetupControllerTest, InstallSucceedsThenReloadsKeepingItsOutcome) {
    start(controller_.refresh());
    answerReload(absent(), page({}));
    start(controller_.install("https://relay.example", std::string("https://push.example")));
    EXPECT_TRUE(controller_.busy());
    ASSERT_EQ(service_->calls.back().op, "install");
    EXPECT_EQ(service_->calls.back().text, "https://relay.example|https://push.example");

    // A refresh while the install runs is dropped, not queued.
    const auto calls = service_->calls.size();
    start(controller_.refresh());
    EXPECT_EQ(service_->calls.size(), calls);

    answer(service_->installs);
    EXPECT_EQ(controller_.message(), "Host installed. It starts when you log in and remains "
                                     "available while this Mac is awake.");
    EXPECT_TRUE(controller_.busy()) << "until the reload ends";
    answerReload(installed(), page({}), readout());
    EXPECT_FALSE(controller_.busy());
    EXPECT_TRUE(controller_.connected());
    // The first refresh has no readout because the service was absent; the reload after the
    // install has one.
    EXPECT_EQ(service_->ops(), (std::vector<std::string>{"inspect", "administration", "install",
                                                         "inspect", "administration", "readout"}));
}

// While the host holds an action for the owner's confirmation its phrase is the message; the
// confirmation takes only that message away.
TEST_F(HostSetupControllerTest, TheOwnersConfirmationPhraseIsTheMessageUntilItIsConfirmed) {
    controller_.ownerConfirmationAsked("amber falcon river");
    EXPECT_EQ(controller_.message(),
              "Confirm this on your paired device. Both screens show the words “amber falcon "
              "river”.");
    // No phrase means the confirmation is over, and the message goes with it.
    controller_.ownerConfirmationAsked(std::nullopt);
    EXPECT_FALSE(controller_.message());

    controller_.ownerConfirmationAsked("amber falcon river");
    start(controller_.refresh());
    answerReload(absent(), page({}));
    // The install's own message takes the place of the phrase. The second end of the confirmation
    // must then leave it alone.
    start(controller_.install("https://relay.example", std::nullopt));
    answer(service_->installs);
    answerReload(installed(), page({}), readout());
    const auto installedMessage = controller_.message();
    // Guards the comparison below, which would also hold if both messages were empty.
    ASSERT_TRUE(installedMessage);
    controller_.ownerConfirmationAsked(std::nullopt);
    EXPECT_EQ(controller_.message(), installedMessage) << "a later message stays";
}

// The reload after a failed install succeeds, but must not wipe the failure's words, or the person
// would never see them. A refresh asked for later does take them away.
TEST_F(HostSetupControllerTest, AFailedInstallKeepsItsWordsUntilAPlainRefresh) {
    start(controller_.refresh());
    answerReload(absent(), page({}));
    start(controller_.install("https://relay.example", std::nullopt));
    const auto failure = HostServiceError::unavailable("systemctl exited 1");
    refuse(service_->installs, std::make_exception_ptr(failure));
    answerReload(absent(), page({}));
    EXPECT_EQ(controller_.error(), "This Mac’s Pelko Host setup needs attention. Pelko Host "
                                   "wasn’t installed. Copy the details if you need help.");
    // The words are for the person; the details keep the service's own description for copying.
    EXPECT_EQ(controller_.errorDetails(), failure.description());
    EXPECT_FALSE(controller_.message());
    EXPECT_FALSE(controller_.busy());

    start(controller_.refresh());
    // Already gone while the refresh still waits on its first answer.
    EXPECT_FALSE(controller_.error());
    EXPECT_FALSE(controller_.errorDetails());
    answerReload(absent(), page({}));
    EXPECT_FALSE(controller_.error());

    // A later successful action replaces the message and starts without the old error.
    start(controller_.install("https://relay.example", std::nullopt));
    refuse(service_->installs, std::make_exception_ptr(failure));
    answerReload(absent(), page({}));
    ASSERT_TRUE(controller_.error());
    // Maintenance, unlike install, is not tied to what the last inspection said: this one runs
    // although the service was last seen absent.
    start(controller_.maintain(HostSetupMaintenance::start, false));
    EXPECT_FALSE(controller_.error());
    // Names the action from the moment it starts until its reload has ended.
    EXPECT_EQ(controller_.maintaining(), HostSetupMaintenance::start);
    answer(service_->maintains);
    answerReload(installed(), page({}), readout());
    EXPECT_EQ(controller_.message(), "Service action completed. Host identity, history and "
                                     "administrator receipts are retained.");
    EXPECT_FALSE(controller_.error());
    EXPECT_FALSE(controller_.maintaining());
    EXPECT_FALSE(controller_.busy());
}

// A host that answers with a new identity (its data was deleted) is named, and the person can take
// it: the service binds it, the reload reads it, and nothing is offered any more.
TEST_F(HostSetupControllerTest, ANewHostIdentityIsOfferedAndTakenOnlyWhenThePersonAsks) {
    // Maintenance needs no earlier refresh, so this is the controller's first call.
    start(controller_.maintain(HostSetupMaintenance::start, false));
    answer(service_->maintains);
    const CoreIdentity fresh = CoreIdentity::random();
    answerReplacedHost(fresh);
    EXPECT_EQ(controller_.replacedHost(), fresh);
    ASSERT_TRUE(controller_.error());
    // The usual message of a completed action says the host's identity is retained, which the
    // reload has just shown to be untrue. It is taken away.
    EXPECT_FALSE(controller_.message()) << "the identity was not retained";
    const auto ops = service_->ops();
    // Counted over all calls so far: finding the new identity must not bind it.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "adopt"), 0) << "never taken by itself";

    // A plain failure offers nothing.
    start(controller_.refresh());
    answer(service_->inspections, installed());
    answer(service_->administrations, page({}));
    refuse(service_->readouts,
           std::make_exception_ptr(HostServiceError::unavailable("The host did not answer.")));
    // The offer belongs to the last read. A read that fails for another reason withdraws it.
    EXPECT_FALSE(controller_.replacedHost());
    start(controller_.refresh());
    answerReplacedHost(fresh);
    ASSERT_EQ(controller_.replacedHost(), fresh);

    start(controller_.adoptReplacedHost());
    EXPECT_TRUE(controller_.busy());
    ASSERT_EQ(service_->calls.back().op, "adopt");
    // Binds exactly the identity that was offered.
    EXPECT_EQ(service_->calls.back().text, fresh.text());
    // The offer stays, with its failure, until the new host is read: the window shows the new
    // host in its place rather than nothing in between.
    answer(service_->adoptions);
    answer(service_->inspections, installed());
    answer(service_->administrations, page({}));
    // Two of the three reload answers are in. The offer and its words go only with the third, the
    // readout.
    EXPECT_EQ(controller_.replacedHost(), fresh);
    EXPECT_TRUE(controller_.error());
    answer(service_->readouts, readout());
    EXPECT_FALSE(controller_.replacedHost());
    EXPECT_FALSE(controller_.error());
    EXPECT_TRUE(controller_.readout());
    EXPECT_FALSE(controller_.busy());
    // Without an offer this returns at once, so the last call is still the readout of the reload.
    start(controller_.adoptReplacedHost());
    EXPECT_EQ(service_->calls.back().op, "readout") << "nothing more to take";
}

// Taking a new host ends its offer once it is read, and a new host taken while it is stopped,
// which is not read, ends it all the same.
TEST_F(HostSetupControllerTest, TakingANewHostEndsTheOffer) {
    auto shown = readout({device(0x22, State::approved)});
    start(controller_.refresh());
    answerReload(installed(), shown.administration, shown);

    const CoreIdentity fresh = CoreIdentity::random();
    start(controller_.refresh());
    answerReplacedHost(fresh);
    ASSERT_EQ(controller_.replacedHost(), fresh);

    start(controller_.adoptReplacedHost());
    answer(service_->adoptions);
    // The same host contents under the new identity, as it would answer after being bound.
    auto renamed = shown;
    renamed.identity.hostID = fresh;
    answerReload(installed(), renamed.administration, renamed);
    EXPECT_FALSE(controller_.replacedHost());
    EXPECT_FALSE(controller_.error());

    start(controller_.refresh());
    answer(service_->inspections, installed());
    answer(service_->administrations, page({}));
    // Yet another identity, so a second offer is made after the first was settled.
    refuse(service_->readouts,
           std::make_exception_ptr(CoreLocalHostReplaced(CoreIdentity::random())));
    ASSERT_TRUE(controller_.replacedHost());
    start(controller_.adoptReplacedHost());
    answer(service_->adoptions);
    // A stopped service gives no readout, so the offer cannot wait for one or it would stay for
    // good.
    answerReload(installed(false), page({}));
    EXPECT_FALSE(controller_.replacedHost()) << "taken, though not read";
    EXPECT_FALSE(controller_.error());
    EXPECT_FALSE(controller_.busy());
}

// Maintenance may stop the host, so the invitation and the review are dropped when it starts. They
// do not come back if the service then refuses.
TEST_F(HostSetupControllerTest, MaintainDropsInvitationAndReviewBeforeTheServiceEvenWhenItFails) {
    holding(liveInvitation());
    controller_.prepareRemoval(keyText(0x22)); // no such device: nothing
    // The list still holds the invitation as open, so the refresh keeps it and both it and a
    // review exist when the stop starts.
    auto shown = readout({device(0x22, State::approved)},
                         {inviteEntry(controller_.invitation()->invitationIDHex(), farFuture())});
    start(controller_.refresh());
    answerReload(installed(), shown.administration, shown);
    controller_.prepareRemoval(keyText(0x22));
    ASSERT_TRUE(controller_.review());
    ASSERT_TRUE(controller_.invitation());

    // The service has not answered yet when the checks below run, which proves the order.
    start(controller_.maintain(HostSetupMaintenance::stop, false));
    EXPECT_FALSE(controller_.invitation());
    EXPECT_FALSE(controller_.review());
    EXPECT_TRUE(service_->calls.back().action == HostSetupMaintenance::stop);
    EXPECT_FALSE(service_->calls.back().confirmed);
    // The service refuses because agents are running and no confirmation was given; the words say
    // that the agents keep running.
    refuse(service_->maintains, std::make_exception_ptr(HostServiceError::interruptionRequired()));
    EXPECT_EQ(controller_.error(),
              "Agents are running on this Mac. Pelko Host didn’t stop; its agents keep running.");
    EXPECT_EQ(controller_.maintaining(), HostSetupMaintenance::stop) << "until the reload ends";
    answerReload(installed(), shown.administration, shown);
    // The same words as before the reload, which succeeded: a reload that belongs to an operation
    // leaves that operation's failure in place.
    EXPECT_EQ(controller_.error(),
              "Agents are running on this Mac. Pelko Host didn’t stop; its agents keep running.");
    EXPECT_FALSE(controller_.maintaining());
    EXPECT_FALSE(controller_.busy());
}

// What an earlier operation achieved is not shown beside a later one's failure, which would read
// as that failure's outcome; a failed read changes nothing and leaves it, and so does a failure
// while the host waits for the owner's confirmation, whose phrase is no outcome.
TEST_F(HostSetupControllerTest, AFailureTakesAwayTheMessageOfAnEarlierOperation) {
    // Leaves a completed stop behind, with its message showing and the service inactive. Each part
    // below starts from there.
    const auto stopped = [&] {
        start(controller_.maintain(HostSetupMaintenance::stop, true));
        answer(service_->maintains);
        answerReload(installed(false), page({}));
        ASSERT_EQ(controller_.message(), "Service action completed. Host identity, history and "
                                         "administrator receipts are retained.");
    };
    // One failure used for both starts that are refused.
    const auto missing = std::make_exception_ptr(HostServiceError::unavailable("no program"));
    stopped();
    start(controller_.maintain(HostSetupMaintenance::start, false));
    refuse(service_->maintains, missing);
    answerReload(installed(false), page({}));
    ASSERT_TRUE(controller_.error());
    EXPECT_FALSE(controller_.message()) << "a failed start after a stop";

    stopped();
    start(controller_.refresh());
    answer(service_->inspections, installed(false));
    // Fails at the second call of the reload, so there is no third to answer.
    refuse(service_->administrations, std::make_exception_ptr(LocalCoreError::unavailable()));
    ASSERT_TRUE(controller_.error());
    EXPECT_TRUE(controller_.message()) << "a failed read changes nothing";

    stopped();
    start(controller_.refresh());
    // One saved receipt, so that there is a command to check. The refresh succeeds and leaves the
    // message of the stop in place, which the next line makes sure of.
    answerReload(installed(false), page({5}));
    ASSERT_TRUE(controller_.message());
    start(controller_.checkCommand(controller_.commands().at(0)));
    // A check is an operation, not a plain read, so its failure takes the earlier message away.
    refuse(service_->checks, std::make_exception_ptr(LocalCoreError::unavailable()));
    answerReload(installed(false), page({5}));
    EXPECT_FALSE(controller_.message()) << "a failed check";

    // Set while idle, before the start that fails. The phrase asks for something still to be done,
    // so the failure must not remove it.
    controller_.ownerConfirmationAsked("amber falcon river");
    start(controller_.maintain(HostSetupMaintenance::start, false));
    refuse(service_->maintains, missing);
    answerReload(installed(false), page({}));
    EXPECT_EQ(controller_.message(),
              "Confirm this on your paired device. Both screens show the words “amber falcon "
              "river”.");
}

// A stopped service is a normal state, not a failure: the connection and readout go, but no error
// is set. The saved commands come from the administration page, which is read in either case.
TEST_F(HostSetupControllerTest, AnInactiveServiceClearsTheLiveStateWithoutWords) {
    connectedTo(readout());
    EXPECT_TRUE(controller_.canInvite());
    start(controller_.refresh());
    const auto administration = page({7, 6});
    // No readout is given, as the controller does not ask an inactive service for one.
    answerReload(installed(false), administration);
    EXPECT_FALSE(controller_.busy());
    EXPECT_FALSE(controller_.connected());
    EXPECT_FALSE(controller_.readout());
    EXPECT_FALSE(controller_.error());
    EXPECT_EQ(controller_.inspection(), installed(false));
    EXPECT_EQ(controller_.commands(), administration.receipts());
    EXPECT_FALSE(controller_.canInvite());
}

// A failed read gives up what depends on a live host and keeps what was read before. Which part is
// lost depends on the step that fails.
TEST_F(HostSetupControllerTest, ReadFailuresWordTheReasonAndKeepTheLastPage) {
    connectedTo(readout());
    const auto first = page({3});
    start(controller_.refresh());
    answer(service_->inspections, installed());
    answer(service_->administrations, first);
    // The page was answered before this step failed, so its commands are shown, while the readout
    // and the connection are dropped.
    refuse(service_->readouts, std::make_exception_ptr(LocalCoreError::unavailable()));
    EXPECT_EQ(controller_.error(), "Pelko Host isn’t answering. Pelko couldn’t read this Mac’s "
                                   "host. Nothing was changed.");
    EXPECT_EQ(controller_.errorDetails(), LocalCoreError::unavailable().description());
    EXPECT_FALSE(controller_.connected());
    EXPECT_FALSE(controller_.readout());
    EXPECT_EQ(controller_.commands(), first.receipts());

    start(controller_.refresh());
    answer(service_->inspections, installed());
    // Fails at the page itself, so the commands from the refresh before stay. A cancellation
    // reported by the service is worded like any other failure.
    refuse(service_->administrations, std::make_exception_ptr(Cancelled{}));
    EXPECT_EQ(controller_.error(),
              "It was canceled. Pelko couldn’t read this Mac’s host. Nothing was changed.");
    EXPECT_EQ(controller_.commands(), first.receipts());
    EXPECT_FALSE(controller_.busy());
}

// Going to the background drops the connection whatever its close answers; only a cancelled
// caller hears of the close, as a cancellation.
TEST_F(HostSetupControllerTest, GoingToTheBackgroundPassesOnlyACancellationOn) {
    struct Row {
        const char* why;
        std::exception_ptr failure;
        bool cancelled;
    };
    // The last two rows are the two shapes a cancellation takes here, the project's own type and
    // Asio's aborted operation. Both must reach the caller as Cancelled.
    const Row rows[] = {
        {"closed", nullptr, false},
        {"refused", std::make_exception_ptr(LocalCoreError::disconnected()), false},
        {"cancelled", std::make_exception_ptr(Cancelled{}), true},
        {"aborted",
         std::make_exception_ptr(
             boost::system::system_error(boost::asio::error::operation_aborted)),
         true},
    };
    for (const auto& row : rows) {
        connectedTo(readout());
        service_->disconnectFailure = row.failure;
        // Spawned with use_future because the test has to see the exception, which get() rethrows.
        auto going =
            boost::asio::co_spawn(io_, controller_.enterBackground(), boost::asio::use_future);
        // Runs the coroutine to its end first; get() would otherwise block the thread that has to
        // run it.
        settle();
        if (row.cancelled)
            EXPECT_THROW(going.get(), Cancelled) << row.why;
        else
            EXPECT_NO_THROW(going.get()) << row.why;
        EXPECT_FALSE(controller_.connected()) << row.why;
        EXPECT_EQ(service_->calls.back().op, "disconnect") << row.why;
        service_->disconnectFailure = nullptr;
        // Back to the foreground, so that the refresh of the next row is taken in.
        controller_.enterForeground();
    }
}

// Each reload part checks whether the controller is still in the foreground. A late success is
// dropped and leaves the earlier state; a late failure is shown, as it says something about the
// host.
TEST_F(HostSetupControllerTest, AnswersAfterGoingToTheBackgroundAreDroppedExceptFailures) {
    connectedTo(readout());
    // A reload waiting on the inspection: its answer changes nothing.
    start(controller_.refresh());
    start(controller_.enterBackground());
    EXPECT_FALSE(controller_.connected());
    EXPECT_EQ(service_->calls.back().op, "disconnect");
    notices_.clear();
    // Absent would be a visible change from the installed service, so a dropped answer can be told
    // from one taken in.
    answer(service_->inspections, absent());
    EXPECT_EQ(controller_.inspection(), installed());
    // Busy ending is the one notice allowed. The map is either empty or holds just that field.
    EXPECT_TRUE(notices_.empty() ||
                (notices_.size() == 1 && notices_.count(HostSetupControllerField::busy)));
    EXPECT_FALSE(controller_.busy());

    // Back in the foreground, a reload whose readout arrives after the next background.
    controller_.enterForeground();
    start(controller_.refresh());
    answer(service_->inspections, installed());
    answer(service_->administrations, page({}));
    start(controller_.enterBackground());
    // The late readout has a device and the earlier one none, so the empty list below shows which
    // of them is kept.
    answer(service_->readouts, readout({device(0x21, State::pending)}));
    ASSERT_TRUE(controller_.readout());
    EXPECT_TRUE(controller_.readout()->inventory.devices.empty()) << "the earlier readout stays";
    EXPECT_FALSE(controller_.connected());

    // A failure still shows.
    controller_.enterForeground();
    start(controller_.refresh());
    answer(service_->inspections, installed());
    answer(service_->administrations, page({}));
    start(controller_.enterBackground());
    refuse(service_->readouts, std::make_exception_ptr(LocalCoreError::disconnected()));
    // The failure is worded as a read failure, and unlike the late readout it also removes the
    // earlier one.
    EXPECT_EQ(controller_.error(),
              HostSetupWords::read(std::make_exception_ptr(LocalCoreError::disconnected())));
    EXPECT_FALSE(controller_.connected());
    EXPECT_FALSE(controller_.readout());
}

// Two clocks decide over a held invitation: the host's list, compared on each reload, and the
// invitation's own expiry, checked by dropExpiredInvitation.
TEST_F(HostSetupControllerTest, AHeldInvitationStaysOnlyWhileTheHostListsItAsOpen) {
    const auto held = liveInvitation();
    const std::string id = held.invitationIDHex();
    // An entry counts as open if it has the same id, is neither consumed nor revoked, and expires
    // later than now. Expiring at the current second is already too late. The id of 32 zeros has
    // the right length for 16 bytes in hex but matches nothing held.
    const struct {
        std::string name;
        std::vector<CoreInviteEntry> listed;
        bool kept;
    } cases[] = {
        {"open", {inviteEntry(id, farFuture())}, true},
        {"consumed", {inviteEntry(id, farFuture(), true)}, false},
        {"revoked", {inviteEntry(id, farFuture(), false, true)}, false},
        {"not listed", {inviteEntry(std::string(32, '0'), farFuture())}, false},
        {"listed as expiring exactly now", {inviteEntry(id, nowSeconds())}, false},
        {"listed as expired", {inviteEntry(id, nowSeconds() - 1)}, false},
    };
    for (const auto& c : cases) {
        // Starts again with a fresh held invitation, since the case before may have kept or
        // dropped its own.
        holding(held);
        start(controller_.refresh());
        answerReload(installed(), page({}), readout({}, c.listed));
        EXPECT_EQ(controller_.invitation().has_value(), c.kept) << c.name;
    }

    // The invitation's own expiry: exactly now drops it.
    const auto brief = invitation(Bytes(16, 0xcd), clock_.wallNow() + std::chrono::seconds(10));
    holding(brief);
    // After 9 of 10 seconds it is kept. One more makes the expiry equal to now, which counts as
    // expired.
    clock_.advance(std::chrono::seconds(9));
    controller_.dropExpiredInvitation();
    EXPECT_TRUE(controller_.invitation());
    clock_.advance(std::chrono::seconds(1));
    controller_.dropExpiredInvitation();
    EXPECT_FALSE(controller_.invitation());
}

// An invitation needs a live connection and a route that is ready. Which route counts depends on
// whether the legacy one has been retired.
TEST_F(HostSetupControllerTest, CanInviteOnlyWhileConnected) {
    auto notReady = readout();
    // Connected, but the legacy route is not ready.
    notReady.identity.relayReady = false;
    connectedTo(notReady);
    EXPECT_FALSE(controller_.canInvite());
    connectedTo(readout());
    EXPECT_TRUE(controller_.canInvite());
    start(controller_.enterBackground());
    EXPECT_TRUE(controller_.readout()) << "the readout is kept";
    EXPECT_FALSE(controller_.canInvite());
    // Once the legacy route is retired, the upgraded route decides.
    controller_.enterForeground();
    auto retired = readout();
    // The upgraded route exists but is not ready, and the legacy one is retired. The identity
    // still says its relay is ready, and that no longer counts.
    retired.relayStatus = relayStatus(true, false, true);
    connectedTo(retired);
    EXPECT_FALSE(controller_.canInvite());
}

// While a saved command's outcome is unknown, another could repeat or contradict it, so the six
// preparations are refused with words and not silently.
TEST_F(HostSetupControllerTest, TheGateStopsEveryPreparationWhileAnOutcomeIsUnresolved) {
    // Each preparation has something valid to act on: a pending device, an open invitation and no
    // upgrade yet. That way the gate is what stops it, not a missing subject.
    auto shown =
        readout({device(0x22, State::pending)}, {inviteEntry("ab", farFuture())}, page({}, true));
    shown.relayStatus = relayStatus(false, false);
    connectedTo(shown);
    const std::function<void()> preparations[] = {
        [&] { controller_.prepareInvite(P::view); },
        [&] { controller_.prepareApproval(keyText(0x22), P::view); },
        [&] { controller_.prepareRemoval(keyText(0x22)); },
        [&] { controller_.prepareInvitationRevocation("ab"); },
        [&] { controller_.prepareRelayUpgrade(); },
        [&] { controller_.prepareRelayRetirement(); },
    };
    for (const auto& prepare : preparations) {
        // Removes the refusal of the round before, so each preparation has to set the words
        // itself.
        controller_.clearError();
        prepare();
        EXPECT_EQ(controller_.error(), "Check the saved command’s outcome before starting "
                                       "another. Nothing was sent.");
        EXPECT_FALSE(controller_.errorDetails());
        EXPECT_FALSE(controller_.review());
    }
}

// Walks the prepare methods over one readout with a device in each state and an invitation that is
// open, consumed or revoked. A request that does not fit gives no review and no error.
TEST_F(HostSetupControllerTest, PreparationsBuildTheIntentTheirCaseAllows) {
    const auto trust = test_support::trust();
    // 0x21 may get view at most and 0x22 control, which is what the two approvals below turn on.
    auto shown = readout({device(0x21, State::pending, P::view),
                          device(0x22, State::pending, P::control), device(0x23, State::approved),
                          device(0x24, State::revoked), device(0x25, State::notFound)},
                         {inviteEntry("aa", farFuture()), inviteEntry("bb", farFuture(), true),
                          inviteEntry("cc", farFuture(), false, true)});
    shown.trustContext = trust;
    connectedTo(shown);

    const auto prepared = [&](const std::function<void()>& prepare) {
        // Without this a refused preparation would return the review left over from the one
        // before.
        controller_.cancelReview();
        prepare();
        return controller_.review();
    };
    // Approval within the ceiling only.
    EXPECT_FALSE(prepared([&] { controller_.prepareApproval(keyText(0x21), P::control); }));
    auto approval = prepared([&] { controller_.prepareApproval(keyText(0x21), P::view); });
    ASSERT_TRUE(approval);
    EXPECT_EQ(approval->kind, Kind::approve);
    EXPECT_EQ(approval->host, host());
    EXPECT_EQ(approval->subject, keyText(0x21));
    EXPECT_EQ(approval->permission, P::view);
    EXPECT_EQ(approval->trustContext, trust);
    // A prepared intent is not yet released for sending.
    EXPECT_FALSE(approval->dispatchAuthorized);
    // The time comes from the controller's clock, so the fake one makes it exact.
    EXPECT_EQ(approval->createdAt, json::Date::fromTimePoint(clock_.wallNow()));
    EXPECT_TRUE(prepared([&] { controller_.prepareApproval(keyText(0x22), P::control); }));
    EXPECT_FALSE(prepared([&] { controller_.prepareApproval(keyText(0x23), P::view); }));
    // No device has this key.
    EXPECT_FALSE(prepared([&] { controller_.prepareApproval(keyText(0x99), P::view); }));
    // Removal of anything not revoked.
    for (std::uint8_t key : {0x21, 0x23, 0x25}) {
        auto removal = prepared([&] { controller_.prepareRemoval(keyText(key)); });
        ASSERT_TRUE(removal) << int(key);
        EXPECT_EQ(removal->kind, Kind::revoke);
        // Removal gives no access, so the intent has no permission.
        EXPECT_EQ(removal->permission, std::nullopt);
    }
    EXPECT_FALSE(prepared([&] { controller_.prepareRemoval(keyText(0x24)); }));
    // Invitation revocation of anything not revoked, consumed included.
    EXPECT_TRUE(prepared([&] { controller_.prepareInvitationRevocation("aa"); }));
    auto revocation = prepared([&] { controller_.prepareInvitationRevocation("bb"); });
    ASSERT_TRUE(revocation);
    EXPECT_EQ(revocation->kind, Kind::revokeInvitation);
    EXPECT_EQ(revocation->subject, "bb");
    // The first is already revoked, the second is not listed.
    EXPECT_FALSE(prepared([&] { controller_.prepareInvitationRevocation("cc"); }));
    EXPECT_FALSE(prepared([&] { controller_.prepareInvitationRevocation("dd"); }));
    // An invitation over the ready legacy route.
    auto invite = prepared([&] { controller_.prepareInvite(P::control); });
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->kind, Kind::invite);
    EXPECT_EQ(invite->permission, P::control);
    // No version asked for and the legacy route in use, so none is put in the intent.
    EXPECT_EQ(invite->relayVersion, std::nullopt);
    EXPECT_EQ(invite->trustContext, trust);
    // The upgraded route is not there.
    EXPECT_FALSE(prepared(
        [&] { controller_.prepareInvite(P::view, CoreRelayEndpoint::Version::selfCertifying); }));
    EXPECT_FALSE(controller_.error()) << "unmet conditions are silent";
    // A later preparation replaces the review.
    controller_.prepareInvitationRevocation("aa");
    // Copied before the next call, which replaces the review. The same request gets a new id each
    // time, so two reviews are never taken for one.
    const auto firstID = controller_.review()->id;
    controller_.prepareInvitationRevocation("aa");
    EXPECT_NE(controller_.review()->id, firstID);
}

// A preparation goes by the readout shown, also while a refresh reads the host again; while the
// controller carries out what the owner asked for it does nothing.
TEST_F(HostSetupControllerTest, PreparationsDoNothingWhileActingOrDisconnected) {
    // Not connected: there is no readout to build from, and nothing is said about it.
    controller_.prepareInvite(P::view);
    controller_.prepareApproval(keyText(0x21), P::view);
    controller_.prepareRelayUpgrade();
    EXPECT_FALSE(controller_.review());
    EXPECT_FALSE(controller_.error());

    auto shown = readout({device(0x21, State::pending)});
    connectedTo(shown);
    // Maintenance counts as acting, and its reload may change what a review would be based on.
    start(controller_.maintain(HostSetupMaintenance::start, false));
    ASSERT_TRUE(controller_.acting());
    controller_.prepareApproval(keyText(0x21), P::view);
    controller_.prepareInvite(P::view);
    EXPECT_FALSE(controller_.review());
    answer(service_->maintains);
    answerReload(installed(), shown.administration, shown);
    ASSERT_FALSE(controller_.busy());

    // A refresh is busy but not acting, so the readout on screen may still be used.
    start(controller_.refresh());
    ASSERT_TRUE(controller_.refreshing());
    EXPECT_FALSE(controller_.acting());
    controller_.prepareApproval(keyText(0x21), P::view);
    ASSERT_TRUE(controller_.review());
    EXPECT_EQ(controller_.review()->subject, keyText(0x21));
    answerReload(installed(), shown.administration, shown);
    // The reload finds the same pending device, and a review prepared meanwhile survives it.
    EXPECT_TRUE(controller_.review()) << "the refresh keeps it";
}

// What the owner asks for while a refresh runs (the window refreshes every 2 seconds while the
// owner waits) is not dropped: it waits for the refresh and then runs. A refresh asked for
// meanwhile is still dropped.
TEST_F(HostSetupControllerTest, AnOperationAskedForDuringARefreshRunsOnceTheRefreshEnds) {
    // One receipt, so that checkCommand has a saved command to name.
    const auto administration = page({5});
    const auto shown = readout({}, {}, administration);
    // Each row gives the inspection its operation needs, what must be set up first, and the
    // service call by which the operation is recognised. Only install needs an absent service.
    const struct {
        std::string name;
        HostServiceInspection inspection;
        std::function<void()> before;
        // A function and not a coroutine, so that the arguments are looked up when the operation
        // is started, with the commands of that moment.
        std::function<async::Awaitable<void>()> operation;
        std::string op;
    } cases[] = {
        {"install", absent(), [] {},
         [&] { return controller_.install("https://relay.example", std::nullopt); }, "install"},
        {"maintain", installed(), [] {},
         [&] { return controller_.maintain(HostSetupMaintenance::stop, true); }, "maintain"},
        {"confirmReview", installed(),
         [&] {
             controller_.prepareInvite(P::view);
             ASSERT_TRUE(controller_.review());
         },
         [&] { return controller_.confirmReview(); }, "dispatch"},
        {"checkCommand", installed(), [] {},
         [&] { return controller_.checkCommand(controller_.commands().at(0)); }, "check"},
        {"checkProvider", installed(), [] {}, [&] { return controller_.checkProvider("codex"); },
         "provider"},
        {"loadReceipts", installed(), [] {}, [&] { return controller_.loadReceipts(true); },
         "administration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An absent service gives no readout.
        const auto reading =
            c.inspection == absent() ? std::nullopt : std::optional<HostSetupReadout>(shown);
        start(controller_.refresh());
        answerReload(c.inspection, administration, reading);
        ASSERT_FALSE(controller_.busy());
        // Runs while the controller is idle, as the review has to exist before the refresh begins.
        c.before();

        start(controller_.refresh());
        ASSERT_TRUE(controller_.refreshing());
        // Waits behind the refresh. The second refresh on the next line must not, or it would run
        // after the operation.
        start(c.operation());
        start(controller_.refresh());
        EXPECT_EQ(service_->calls.back().op, "inspect") << "nothing else was asked meanwhile";
        // Ends the first refresh. The operation takes over at once, so its own call is the last
        // one recorded.
        answerReload(c.inspection, administration, reading);
        ASSERT_EQ(service_->calls.back().op, c.op) << "the operation was dropped";
        EXPECT_TRUE(controller_.acting());
        EXPECT_FALSE(controller_.refreshing());
        // Failed, and so is the reload that follows.
        for (int round = 0; round < 2; ++round) {
            service_->endAll();
            settle();
        }
        EXPECT_FALSE(controller_.busy());
        controller_.clearError();
    }
}

// One invitation may be open at a time, and unless a version is asked for, the state of the routes
// decides which one a new invitation uses.
TEST_F(HostSetupControllerTest, InvitationsOneAtATimeAndOverTheRouteThePairingPicks) {
    holding(liveInvitation());
    controller_.prepareInvite(P::view);
    EXPECT_FALSE(controller_.review()) << "one open invitation at a time";

    // Once the held invitation has expired the same call drops it and prepares a review.
    clock_.advance(std::chrono::hours(2));
    controller_.prepareInvite(P::view);
    EXPECT_FALSE(controller_.invitation());
    EXPECT_TRUE(controller_.review());

    // With the legacy route retired an invitation goes over the upgraded route once it is ready.
    auto retired = readout();
    retired.relayStatus = relayStatus(true, false, true);
    connectedTo(retired);
    // The review prepared above is still there after the reload, so it is cancelled before the
    // next check for none.
    controller_.cancelReview();
    controller_.prepareInvite(P::view);
    EXPECT_FALSE(controller_.review());
    // The middle flag is the one changed: the upgraded route is now ready.
    retired.relayStatus = relayStatus(true, true, true);
    connectedTo(retired);
    controller_.prepareInvite(P::view);
    ASSERT_TRUE(controller_.review());
    // The caller gave no version; the controller chose this one because the legacy route is
    // retired.
    EXPECT_EQ(controller_.review()->relayVersion, CoreRelayEndpoint::Version::selfCertifying);
    // Asking for the legacy route follows canInvite.
    controller_.cancelReview();
    controller_.prepareInvite(P::view, CoreRelayEndpoint::Version::legacy);
    ASSERT_TRUE(controller_.review());
    // A version asked for is kept as it is, as long as canInvite allows inviting at all.
    EXPECT_EQ(controller_.review()->relayVersion, CoreRelayEndpoint::Version::legacy);
}

TEST_F(HostSetupControllerTest, RelayUpgradeAndRetirementPreparations) {
    auto shown = readout();
    // No upgraded route exists yet, the one state in which an upgrade can be prepared.
    shown.relayStatus = relayStatus(false, false);
    connectedTo(shown);
    controller_.prepareRelayUpgrade();
    ASSERT_TRUE(controller_.review());
    EXPECT_EQ(controller_.review()->kind, Kind::enableRelayV2);
    EXPECT_EQ(controller_.review()->host, host());
    EXPECT_EQ(controller_.review()->trustContext, std::nullopt);

    // A saved upgrade is never replaced.
    auto saved = shown;
    HostAdministrationIntent upgrade(Uuid::random(), host(), Kind::enableRelayV2, json::Date{1});
    // The upgrade is saved on the host's administration page, but its outcome is not marked as
    // unresolved, so this is a refusal of its own and not the general gate.
    saved.administration.relayUpgrade = upgrade;
    connectedTo(saved);
    controller_.cancelReview();
    controller_.prepareRelayUpgrade();
    EXPECT_FALSE(controller_.review());
    EXPECT_EQ(controller_.error(), "A Relay upgrade is already saved. Check its outcome first; it "
                                   "can’t be replaced. Nothing was sent.");

    // Not once the status has an upgraded generation.
    auto upgraded = readout();
    // The upgraded route exists but is not ready: too late for an upgrade, which is passed over
    // silently, and too early for a retirement, which is refused with words.
    upgraded.relayStatus = relayStatus(true, false);
    connectedTo(upgraded);
    controller_.prepareRelayUpgrade();
    EXPECT_FALSE(controller_.review());
    EXPECT_FALSE(controller_.error());

    // Retirement needs the upgraded route ready.
    controller_.prepareRelayRetirement();
    EXPECT_FALSE(controller_.review());
    EXPECT_EQ(controller_.error(), "The old Relay route can’t be retired until every device has "
                                   "the replacement. Nothing was changed.");
    // The details are those of a refusal by the host, not those of a network failure, which would
    // point the person to the wrong cause.
    EXPECT_EQ(controller_.errorDetails(),
              LocalCoreError::refused("RelayUnavailable").description());
    EXPECT_NE(controller_.errorDetails(),
              CoreConnectionError(CoreConnectionErrorCase::networkUnavailable).description());
    upgraded.relayStatus = relayStatus(true, true);
    connectedTo(upgraded);
    controller_.prepareRelayRetirement();
    ASSERT_TRUE(controller_.review());
    EXPECT_EQ(controller_.review()->kind, Kind::retireLegacyRelay);
    // The intent carries the relay status it was prepared from, so what is confirmed is the state
    // that was shown.
    EXPECT_EQ(controller_.review()->relayRetirement,
              CoreRelayRetirementReview::fromStatus(*upgraded.relayStatus));
}

// A review holds for the host identity and the trust context it was made under. When either
// differs at confirmation nothing is sent, and the review waits until they match again.
TEST_F(HostSetupControllerTest, ConfirmingAgainstAChangedHostOrTrustKeepsTheReview) {
    auto shown = readout({device(0x21, State::pending)});
    connectedTo(shown);
    controller_.prepareApproval(keyText(0x21), P::view);
    ASSERT_TRUE(controller_.review());
    // A copy, since confirming empties the controller's own.
    const auto review = *controller_.review();

    auto replaced = shown;
    // The same devices under another host identity.
    replaced.identity.hostID = host(0x77);
    connectedTo(replaced);
    start(controller_.confirmReview());
    EXPECT_EQ(controller_.review(), review);
    EXPECT_FALSE(controller_.busy());

    auto rotated = shown;
    // The host is the same again but now has a trust context, where the review was made without
    // one.
    rotated.trustContext = test_support::trust();
    connectedTo(rotated);
    start(controller_.confirmReview());
    EXPECT_EQ(controller_.review(), review);

    // Host and trust match the review again, so the same one can now be sent.
    connectedTo(shown);
    service_->calls.clear();
    start(controller_.confirmReview());
    EXPECT_FALSE(controller_.review()) << "gone before the service answers";
    EXPECT_TRUE(controller_.busy());
    // The dispatch alone: the reload waits until the service has answered.
    ASSERT_EQ(service_->calls.size(), 1u);
    EXPECT_EQ(service_->calls[0].intent, review);
    refuse(service_->dispatches, std::make_exception_ptr(LocalCoreError::timedOut()));
    answerReload(installed(), shown.administration, shown);
    // The words depend on the kind of command as well as on the failure. The reload that follows
    // leaves them in place.
    EXPECT_EQ(controller_.error(),
              HostSetupWords::commandFailure(Kind::approve,
                                             std::make_exception_ptr(LocalCoreError::timedOut())));
    EXPECT_FALSE(controller_.review()) << "a failed command does not bring it back";
    EXPECT_FALSE(controller_.busy());
}

// The message depends on the kind of intent confirmed. An answer without an invitation leaves none
// held.
TEST_F(HostSetupControllerTest, ConfirmedCommandsSetTheirMessage) {
    auto shown = readout({device(0x21, State::pending)});
    shown.relayStatus = relayStatus(false, false);
    const struct {
        std::function<void()> prepare;
        std::string message;
    } cases[] = {
        {[&] { controller_.prepareApproval(keyText(0x21), P::view); },
         "Command completed. The device list shows its current grant."},
        {[&] { controller_.prepareRelayUpgrade(); },
         "Relay upgrade saved. Wait for the upgraded connection to be ready before sharing it."},
    };
    for (const auto& c : cases) {
        // Connecting again ends in an idle controller with the same readout, so each case starts
        // from the same place.
        connectedTo(shown);
        c.prepare();
        start(controller_.confirmReview());
        answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
        answerReload(installed(), shown.administration, shown);
        EXPECT_EQ(controller_.message(), c.message);
        EXPECT_FALSE(controller_.invitation());
    }
    // Refused by the host: only the refusal.
    connectedTo(shown);
    controller_.prepareApproval(keyText(0x21), P::view);
    start(controller_.confirmReview());
    // The host's own refusal is worded without its code, unlike a failure to reach the host.
    refuse(service_->dispatches, std::make_exception_ptr(LocalCoreError::host("DeviceNotPending")));
    answerReload(installed(), shown.administration, shown);
    EXPECT_EQ(controller_.error(), "Pelko Host said no, so the device wasn’t approved.");
}

// The command was carried out although nobody was looking, so its message is kept. The invitation
// itself is not held once the controller has left the foreground.
TEST_F(HostSetupControllerTest, AnInviteAnsweredInTheBackgroundKeepsNoInvitationButItsMessage) {
    connectedTo(readout());
    controller_.prepareInvite(P::view);
    start(controller_.confirmReview());
    start(controller_.enterBackground());
    // A live invitation that would have been held in the foreground.
    answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>(liveInvitation()));
    EXPECT_FALSE(controller_.invitation());
    EXPECT_EQ(controller_.message(),
              "Invitation created. Enrollment still requires your explicit device approval.");
    // The reload after the command still runs and asks for the inspection. Its answer is dropped
    // and the reload stops there, so busy ends without further answers.
    answer(service_->inspections, absent());
    EXPECT_EQ(controller_.inspection(), installed()) << "the reload's answers are dropped too";
    EXPECT_FALSE(controller_.busy());
}

// The window's 2-second poll keeps the words of what a press did not do, which a refresh the
// owner asks for takes away; the words of a failed read give way to the next read either way.
TEST_F(HostSetupControllerTest, APollKeepsTheWordsOfAPressAndReplacesThoseOfAFailedRead) {
    const auto shown = readout({device(0x21, State::pending)});
    // Two of the cases set words for something a press did not achieve, the third for a read. A
    // later successful read makes only the third untrue.
    const struct {
        const char* name;
        std::function<void()> words;
        bool keptByPoll;
    } cases[] = {
        {"a failed stop",
         [&] {
             start(controller_.maintain(HostSetupMaintenance::stop, true));
             refuse(service_->maintains,
                    std::make_exception_ptr(HostServiceError::unavailable("stop failed")));
             answerReload(installed(), shown.administration, shown);
         },
         true},
        {"a refusal", [&] { controller_.reportRefusal("Nothing was approved."); }, true},
        {"a failed read",
         [&] {
             start(controller_.refresh());
             // Fails at the first of the reload's calls, so nothing more has to be answered.
             refuse(service_->inspections, std::make_exception_ptr(LocalCoreError::unavailable()));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectedTo(shown);
        c.words();
        // Compared with itself later, so the test does not depend on the wording of each case.
        const auto words = controller_.error();
        ASSERT_TRUE(words);
        start(controller_.poll());
        // Even the words of a failed read stay until the poll has an answer; otherwise they would
        // flicker every time the host is read.
        EXPECT_EQ(controller_.error(), words) << "the words go while the poll reads";
        answerReload(installed(), shown.administration, shown);
        if (c.keptByPoll)
            EXPECT_EQ(controller_.error(), words);
        else
            EXPECT_FALSE(controller_.error());
        start(controller_.refresh());
        answerReload(installed(), shown.administration, shown);
        EXPECT_FALSE(controller_.error()) << "a refresh the owner asks for takes them away";
    }
}

// The offer of a new host stays on screen through the polls that find the same new host, rather
// than going for the length of each read and coming back.
TEST_F(HostSetupControllerTest, APollThatFindsTheSameNewHostLeavesItsOfferStanding) {
    connectedTo(readout());
    const CoreIdentity fresh = CoreIdentity::random();
    start(controller_.refresh());
    answerReplacedHost(fresh);
    const auto words = controller_.error();
    ASSERT_TRUE(words);
    ASSERT_EQ(controller_.replacedHost(), fresh);

    // Records the error at each notice, so a value that is cleared and set again within one poll
    // is caught, which a check after the poll would miss.
    std::vector<std::optional<std::string>> shown;
    auto watching = controller_.observe([&](const HostSetupControllerField& field) {
        if (field == HostSetupControllerField::error)
            shown.push_back(controller_.error());
    });
    // Twice, so that the second poll starts from what the first left behind.
    for (int poll = 0; poll < 2; ++poll) {
        start(controller_.poll());
        answerReplacedHost(fresh);
        EXPECT_FALSE(controller_.busy());
    }
    EXPECT_EQ(controller_.error(), words);
    EXPECT_EQ(controller_.replacedHost(), fresh);
    // An empty entry would mean that the words went away for a moment. No notices at all is also
    // fine.
    for (const auto& each : shown)
        EXPECT_EQ(each, words) << "the offer went during a poll";

    // A read that fails otherwise words its own failure, and one that reads the host again takes
    // the words away.
    start(controller_.poll());
    answer(service_->inspections, installed());
    answer(service_->administrations, page({}));
    refuse(service_->readouts,
           std::make_exception_ptr(HostServiceError::unavailable("The host did not answer.")));
    ASSERT_TRUE(controller_.error());
    // The failure is a different one now, so the words have to change and the offer goes with the
    // old ones.
    EXPECT_NE(controller_.error(), words);
    EXPECT_FALSE(controller_.replacedHost());
    const auto shownHost = readout();
    // A successful poll ends a read failure, as no press is behind these words.
    start(controller_.poll());
    answerReload(installed(), shownHost.administration, shownHost);
    EXPECT_FALSE(controller_.error());
    EXPECT_TRUE(controller_.connected());
}

// An operation whose task is cancelled while it waits on the service (its window or sheet going
// away) still ends: busy and the action under way are cleared, so the next refresh runs instead
// of being dropped for the rest of the run.
TEST_F(HostSetupControllerTest, AnOperationWhoseTaskIsCancelledStillEnds) {
    const auto administration = page({5});
    const auto shown = readout({}, {}, administration);
    // Each case sets up the state in which its operation really reaches the service. Refresh needs
    // none.
    const struct {
        std::string name;
        std::function<void()> before;
        std::function<async::Awaitable<void>()> operation;
    } cases[] = {
        {"install",
         [&] {
             start(controller_.refresh());
             answerReload(absent(), page({}));
         },
         [&] { return controller_.install("https://relay.example", std::nullopt); }},
        {"maintain", [&] { connectedTo(shown); },
         [&] { return controller_.maintain(HostSetupMaintenance::stop, true); }},
        {"refresh", [] {}, [&] { return controller_.refresh(); }},
        {"confirmReview",
         [&] {
             connectedTo(shown);
             controller_.prepareInvite(P::view);
             ASSERT_TRUE(controller_.review());
         },
         [&] { return controller_.confirmReview(); }},
        {"checkCommand", [&] { connectedTo(shown); },
         [&] { return controller_.checkCommand(controller_.commands().at(0)); }},
        {"checkProvider", [&] { connectedTo(shown); },
         [&] { return controller_.checkProvider("codex"); }},
        {"loadReceipts", [&] { connectedTo(shown); },
         [&] { return controller_.loadReceipts(true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        const auto calls = service_->calls.size();
        // Spawned as a task because start gives no handle to cancel; the operation is called
        // inside the task.
        auto task = async::spawnTask(io_.get_executor(), async::emptyContext(), c.operation);
        settle();
        // Without a call made, the operation would have been refused, and cancelling it would
        // prove nothing.
        ASSERT_GT(service_->calls.size(), calls) << "waiting on the service";
        ASSERT_TRUE(controller_.busy());
        task.cancel();
        settle();
        // Checked before the service has answered: the cancelled operation ends by itself and does
        // not wait for it.
        EXPECT_FALSE(controller_.busy());
        EXPECT_FALSE(controller_.maintaining());
        // Ends calls that may still be open in the fake, so that they do not take the answers
        // meant for the refresh below.
        service_->endAll();
        settle();

        start(controller_.refresh());
        ASSERT_EQ(service_->calls.back().op, "inspect") << "the next refresh runs";
        answerReloadShowing(installed(), shown);
        EXPECT_FALSE(controller_.busy());
    }
}

// A command check is followed by a reload, a provider check is not. Both need something to ask: a
// command that is on the page, or a live connection.
TEST_F(HostSetupControllerTest, CheckingACommandAndAProvider) {
    const auto administration = page({5});
    auto shown = readout({}, {}, administration);
    connectedTo(shown);
    // A copy, since the reloads below replace the list.
    const auto saved = controller_.commands().at(0);
    // A new command with an id of its own, so it is not on the page and no call is made.
    start(controller_.checkCommand(command("device.approve", CoreCommand::State::pending)));
    EXPECT_FALSE(controller_.busy()) << "not among the commands";
    start(controller_.checkCommand(saved));
    EXPECT_TRUE(controller_.busy());
    // The service is asked by the id of the saved command.
    EXPECT_EQ(service_->calls.back().text, saved.id.string());
    refuse(service_->checks, std::make_exception_ptr(LocalCoreError::unavailable()));
    answerReload(installed(), administration, shown);
    EXPECT_EQ(controller_.error(), "Pelko Host isn’t answering. Pelko couldn’t read the saved "
                                   "receipt. Nothing was sent.");
    start(controller_.checkCommand(saved));
    // The error of the check before goes when the new one starts.
    EXPECT_FALSE(controller_.error());
    answer(service_->checks);
    answerReload(installed(), administration, shown);
    EXPECT_FALSE(controller_.error());
    EXPECT_FALSE(controller_.message()) << "a check sets no message";

    CoreProviderInstallation installation;
    installation.id = "codex";
    start(controller_.checkProvider("codex"));
    answer(service_->providers, installation);
    EXPECT_EQ(controller_.provider()->id, "codex");
    EXPECT_FALSE(controller_.busy()) << "no reload after a provider check";
    start(controller_.checkProvider("claude"));
    refuse(service_->providers, std::make_exception_ptr(LocalCoreError::wrongResponse()));
    // The answer for claude failed, so the last good one, for codex, stays beside the error.
    EXPECT_EQ(controller_.provider()->id, "codex");
    EXPECT_EQ(controller_.error(), "Pelko Host sent an answer Pelko didn’t understand. Pelko "
                                   "couldn’t check this agent. Nothing was changed.");
    start(controller_.enterBackground());
    const auto calls = service_->calls.size();
    start(controller_.checkProvider("codex"));
    EXPECT_EQ(service_->calls.size(), calls) << "not while disconnected";
}

// Paging goes by the page on screen: older asks below its last sequence, newer above its first.
// With no page, or an empty one, there is nothing to go from, and the newest page is asked for.
TEST_F(HostSetupControllerTest, ReceiptPagesAskWithTheCursorOfTheShownPage) {
    const auto ask = [&](bool older) {
        start(controller_.loadReceipts(older));
        // Returned by value, so the recorded cursors stay readable after further calls.
        return service_->calls.back();
    };
    // No administration yet: the newest page.
    auto call = ask(true);
    EXPECT_EQ(call.olderThan, std::nullopt);
    EXPECT_EQ(call.newerThan, std::nullopt);
    answer(service_->administrations, page({9, 8, 7}));
    EXPECT_EQ(controller_.commands().size(), 3u);

    call = ask(true);
    // The page lists 9, 8, 7 with the newest first, so the oldest shown is 7.
    EXPECT_EQ(call.olderThan, 7u);
    EXPECT_EQ(call.newerThan, std::nullopt);
    answer(service_->administrations, page({}));
    call = ask(true);
    EXPECT_EQ(call.olderThan, std::nullopt) << "from an empty page: the newest";
    EXPECT_EQ(call.newerThan, std::nullopt);
    answer(service_->administrations, page({4, 3}));
    call = ask(false);
    EXPECT_EQ(call.olderThan, std::nullopt);
    // The first entry of the page 4, 3. Only one of the two cursors is set in a call.
    EXPECT_EQ(call.newerThan, 4u);
    refuse(service_->administrations, std::make_exception_ptr(LocalCoreError::unavailable()));
    EXPECT_EQ(controller_.error(), "Pelko Host isn’t answering. Pelko couldn’t read the saved "
                                   "commands. Nothing was changed.");
    // The failed page leaves the two commands that were shown.
    EXPECT_EQ(controller_.commands().size(), 2u);

    // A page answered after the background is dropped.
    call = ask(true);
    start(controller_.enterBackground());
    answer(service_->administrations, page({1}));
    // The answer had one command, so a count of 2 shows that it was not taken in.
    EXPECT_EQ(controller_.commands().size(), 2u);
    EXPECT_FALSE(controller_.busy());
}

// Some fields notify on every assignment, others only when the value differs. Observers must not
// take a notice of the first kind as a sign of change.
TEST_F(HostSetupControllerTest, FieldsWithEqualityNotifyOnlyOnChange) {
    start(controller_.refresh());
    answerReload(absent(), page({}));
    // One notice for becoming busy and one for ending.
    EXPECT_EQ(notices_[HostSetupControllerField::busy], 2);
    EXPECT_EQ(notices_[HostSetupControllerField::inspection], 1);
    EXPECT_EQ(notices_[HostSetupControllerField::administration], 1);
    EXPECT_EQ(notices_[HostSetupControllerField::commands], 0) << "still empty";
    EXPECT_EQ(notices_[HostSetupControllerField::connected], 0) << "still false";
    EXPECT_EQ(notices_[HostSetupControllerField::error], 0);

    // The same answers again: the assigned fields notify, the equal ones do not.
    start(controller_.refresh());
    answerReload(absent(), page({}));
    EXPECT_EQ(notices_[HostSetupControllerField::inspection], 2);
    EXPECT_EQ(notices_[HostSetupControllerField::administration], 2);
    EXPECT_EQ(notices_[HostSetupControllerField::readout], 2)
        << "set to none on every reload of an absent service";
    EXPECT_EQ(notices_[HostSetupControllerField::invitation], 2);
    EXPECT_EQ(notices_[HostSetupControllerField::commands], 0);
    EXPECT_EQ(notices_[HostSetupControllerField::intents], 0);
    // There is no error to clear, so no notice goes out.
    controller_.clearError();
    EXPECT_EQ(notices_[HostSetupControllerField::error], 0);
}

} // namespace
} // namespace pelko
