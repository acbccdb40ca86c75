// The dashboard's content and behaviour from its controllers: the update offer and status row
// with and without an update controller, the form reloaded on every appearance, what install
// hands the controller, the installed lines, the identity box and the error row.

#include "app/dashboard/host_setup_dashboard.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/setup_controller/host_setup_words.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"
#include "host-installation/update_feed/host_update_feed.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace test_support;
using Case = HostSetupDashboardContent::Installation::Case;

// Only the build and the notes vary. The version and download address are fixed because
// DismissedOffersHideUntilAskedAgain compares the headline ("Pelko Host 1.5.0 is available.") and
// the URL with them.
HostUpdateOffer offerOf(std::int64_t build, std::string notes = "Faster start.") {
    return {"1.5.0", build, std::move(notes), "linux-x86_64",
            HostUpdateRelease::Artifact("https://d.example/a.tar", std::string(64, 'a'), 10)};
}

// Starts from the shared installed() fixture and overwrites the three fields whose lines the tests
// compare. Passing std::nullopt as an address means it is unconfigured, which is not the same as
// an empty string.
HostServiceInspection installedWith(std::optional<std::string> relay,
                                    std::optional<std::string> push, bool active = true,
                                    bool updatePending = false) {
    auto out = installed(active, updatePending);
    // This has to be a reference: the assignments below must change the record inside out, and a
    // copy would leave the returned inspection as installed() made it. std::get throws
    // std::bad_variant_access if installed() ever returns another alternative.
    auto& record = std::get<HostServiceInspection::Installed>(out.value).snapshot.installation;
    record.relay = std::move(relay);
    record.pushURL = std::move(push);
    record.stateDirectory = "/home/ana/.local/share/Pelko/CoreHost";
    return out;
}

// GoogleTest builds a new fixture object for each TEST_F, so the payload, controller, reply queue
// and fetch count start afresh and no test depends on another. Tests build their dashboards
// themselves, since the update controller and payload differ between them.
class HostSetupDashboardTest : public SetupTestBase {
  protected:
    // InstallationLines aside, many expectations repeat these values: "Version 1.4.0 (build 140)"
    // comes from the version and build, and the two addresses are what appear() puts back into the
    // form.
    HostSetupDashboardTest() {
        payload_.version = "1.4.0";
        payload_.build = 140;
        payload_.relay = "https://relay.example";
        payload_.pushURL = "https://push.example";
    }

    // An update controller whose fetches answer from `replies_` in order, then find nothing.
    std::unique_ptr<HostUpdateController> updater(std::optional<std::int64_t> dismissed = {}) {
        // Both callbacks capture the fixture, so an update controller must not outlive it; the
        // tests keep theirs in locals. Two controllers made in one test draw on the same reply
        // queue and fetch count.
        return std::make_unique<HostUpdateController>(
            dismissed,
            [this]() -> async::Awaitable<std::optional<HostUpdateOffer>> {
                // Counted before a reply is chosen, so failures and empty answers count too. The
                // tests can then tell "no check was started" from "a check found nothing".
                ++fetches_;
                // Leaving the queue empty is how a test says "no update". Pushing a bare
                // std::nullopt means something else: it makes the outer optional empty, which is a
                // failure.
                if (replies_.empty())
                    co_return std::nullopt;
                // Copied out before pop_front(), which destroys the element; a reference to the
                // front would dangle in the lines below.
                auto reply = replies_.front();
                replies_.pop_front();
                // An empty outer optional fails the fetch. The text thrown here is what a check
                // the user asked for later shows as its result.
                if (!reply)
                    throw std::runtime_error("The feed could not be read.");
                co_return *reply;
            },
            [this](std::int64_t build) { remembered_ = build; });
    }
    // The refresh has to start first, because it puts the inspection in flight that the next line
    // answers. Without a readout the dashboard has no identity box to show; pass one when a test
    // needs the identity or the devices.
    void reloadWith(HostServiceInspection inspection,
                    std::optional<HostSetupReadout> shown = std::nullopt) {
        start(controller_.refresh());
        answerReloadShowing(std::move(inspection), std::move(shown));
    }

    HostSetupPayload payload_;
    // Built from members of the base class, which are constructed before this one. Every dashboard
    // in a test shares this controller, so a reload reaches all of them.
    HostSetupController controller_{service_, clock_};
    // A reply is an offer, nothing (std::nullopt inside) or a failure (empty outer optional).
    std::deque<std::optional<std::optional<HostUpdateOffer>>> replies_;
    int fetches_ = 0;
    // Written by the update controller's second callback with the build that was dismissed; empty
    // until a dismissal happens.
    std::optional<std::int64_t> remembered_;
};

// With a null update controller the offer, the check button and its result must all be absent
// rather than disabled, and the progress sign can only come from the setup controller being busy.
TEST_F(HostSetupDashboardTest, WithoutAnUpdateControllerNoOfferNoCheckAndProgressFollowsBusy) {
    HostSetupDashboard dashboard(payload_, controller_, nullptr, "Ana’s Laptop");
    start(dashboard.appear());
    // content() returns a snapshot, so it is read again after each step that changes a controller.
    auto content = dashboard.content();
    EXPECT_EQ(content.title, "Pelko Host");
    EXPECT_EQ(content.computerName, "Ana’s Laptop");
    EXPECT_EQ(content.tagline,
              "Run your agents on this Mac and connect from Pelko on your other devices.");
    EXPECT_FALSE(content.offer);
    EXPECT_FALSE(content.status.checkForUpdates);
    EXPECT_FALSE(content.status.result);
    EXPECT_FALSE(content.status.progress);
    EXPECT_EQ(content.status.version, "Version 1.4.0 (build 140)");
    // No inspection has been answered yet, so the installation is still unknown and must not read
    // as absent, which would offer the install form.
    EXPECT_EQ(content.installation.kind, Case::checking);
    EXPECT_EQ(content.installation.text, "Checking the saved installation…");
    EXPECT_EQ(content.note.size(), 4u);
    EXPECT_EQ(content.note[2], "Closing this window leaves it running. Stopping, updating or "
                               "uninstalling ends agents;");

    // The inspection is deliberately left unanswered: this keeps the controller busy while the
    // progress sign and the refresh button are examined.
    start(dashboard.refresh());
    content = dashboard.content();
    EXPECT_TRUE(content.status.progress) << "busy";
    EXPECT_FALSE(content.status.refresh.enabled);
    // The single entry comes from the refresh above, which also shows that appear() asked the
    // service for nothing.
    EXPECT_EQ(service_->ops(), std::vector<std::string>{"inspect"});
}

// The fetch count tells the story: 1 is an automatic check that fails, 2 an automatic one that
// finds nothing, 3 a requested one that fails and 4 a requested one that finds nothing. The
// appearances after 3 and 4 must leave the count alone.
TEST_F(HostSetupDashboardTest, AppearingChecksAutomaticallyOnlyWhenIdle) {
    auto update = updater();
    HostSetupDashboard dashboard(payload_, controller_, update.get(), "Mac");
    replies_.push_back(std::nullopt); // a failure, silent when automatic
    start(dashboard.appear());
    EXPECT_EQ(fetches_, 1);
    // A failed automatic check goes back to idle instead of failed, so the user sees no error they
    // did not ask for and the next appearance may try again.
    EXPECT_EQ(update->state(), HostUpdateState::idle());
    start(dashboard.appear());
    EXPECT_EQ(fetches_, 2) << "idle again: the next appearance checks again";

    replies_.push_back(std::nullopt);
    start(dashboard.checkForUpdates());
    ASSERT_EQ(update->state(), HostUpdateState::failed("The feed could not be read."));
    auto content = dashboard.content();
    ASSERT_TRUE(content.status.checkForUpdates);
    EXPECT_TRUE(content.status.checkForUpdates->enabled);
    EXPECT_EQ(content.status.result, "The feed could not be read.");
    EXPECT_TRUE(content.status.resultFailed);
    start(dashboard.appear());
    EXPECT_EQ(fetches_, 3) << "failed: appearing starts no automatic check";

    // The queue is empty by now, so this fetch finds nothing, and the earlier failure must give
    // way to "Up to date" with its failed mark cleared.
    start(dashboard.checkForUpdates());
    content = dashboard.content();
    EXPECT_EQ(content.status.result, "Up to date");
    EXPECT_FALSE(content.status.resultFailed);
    start(dashboard.appear());
    EXPECT_EQ(fetches_, 4) << "up to date: left alone";
}

TEST_F(HostSetupDashboardTest, CheckingDisablesTheCheckAndShowsProgress) {
    // Holds the fetch open: the check stays suspended on this slot until the test resumes it, so
    // the state in between can be examined.
    auto slot = std::make_shared<async::OneShot<bool>>();
    HostUpdateController update(
        std::nullopt,
        [slot]() -> async::Awaitable<std::optional<HostUpdateOffer>> {
            co_await slot->wait();
            co_return std::nullopt;
        },
        [](std::int64_t) {});
    HostSetupDashboard dashboard(payload_, controller_, &update, "Mac");
    start(dashboard.checkForUpdates());
    auto content = dashboard.content();
    EXPECT_FALSE(content.status.checkForUpdates->enabled);
    EXPECT_TRUE(content.status.progress);
    EXPECT_TRUE(content.status.refresh.enabled) << "the controller is not busy";
    // Appearing in the middle of a check must not disturb it: once the slot is resumed, the
    // requested check still has to show its result.
    start(dashboard.appear());
    slot->resume(true);
    // The result exists only after the resumed fetch has run to its end, so this comes before the
    // content is read.
    settle();
    EXPECT_EQ(dashboard.content().status.result, "Up to date");
}

TEST_F(HostSetupDashboardTest, DismissedOffersHideUntilAskedAgain) {
    auto update = updater();
    HostSetupDashboard dashboard(payload_, controller_, update.get(), "Mac");
    replies_.push_back(offerOf(150));
    start(dashboard.appear());
    auto content = dashboard.content();
    ASSERT_TRUE(content.offer);
    EXPECT_EQ(content.offer->title, "Update available");
    EXPECT_EQ(content.offer->headline, "Pelko Host 1.5.0 is available.");
    EXPECT_EQ(content.offer->notes, "Faster start.");
    EXPECT_EQ(content.offer->open, (HostViewButton{"Open", true}));
    EXPECT_EQ(content.offer->later, (HostViewButton{"Later", true}));
    EXPECT_EQ(content.offer->offer.download.url, "https://d.example/a.tar");

    dashboard.dismissOffer();
    EXPECT_FALSE(dashboard.content().offer) << "Later hides it at once";
    // Hiding the offer is not enough: the build number must also reach the callback, since a
    // controller created later learns of the dismissal only from such a number.
    EXPECT_EQ(remembered_, 150);

    // The same build with empty notes covers two rules in one step: a requested check overrides
    // the dismissal, and an empty string becomes no notes at all.
    replies_.push_back(offerOf(150, ""));
    start(dashboard.checkForUpdates());
    content = dashboard.content();
    ASSERT_TRUE(content.offer) << "asking again shows the same build";
    EXPECT_FALSE(content.offer->notes) << "empty notes are not shown";

    // Seeded with 150 as if an earlier run had remembered it. The feed then offers build 150 on an
    // automatic check, which respects the dismissal, unlike the requested check above.
    auto dismissedBefore = updater(150);
    HostSetupDashboard later(payload_, controller_, dismissedBefore.get(), "Mac");
    replies_.push_back(offerOf(150));
    start(later.appear());
    EXPECT_FALSE(later.content().offer) << "a build dismissed earlier stays hidden";
}

TEST_F(HostSetupDashboardTest, AppearingResetsTheFormAndInstallPassesItOn) {
    HostSetupDashboard dashboard(payload_, controller_, nullptr, "Mac");
    // The form exists only when the installation is known to be absent, so this reload comes
    // before its labels are compared.
    reloadWith(absent());
    auto content = dashboard.content();
    ASSERT_EQ(content.installation.kind, Case::absent);
    ASSERT_TRUE(content.installation.form);
    EXPECT_EQ(content.installation.form->title, "Set up this computer");
    EXPECT_EQ(content.installation.form->relayLabel, "Relay URL");
    EXPECT_EQ(content.installation.form->pushLabel, "Push service URL (optional)");
    EXPECT_EQ(content.installation.form->install,
              (HostViewButton{"Install and start at login", true}));

    start(dashboard.appear());
    EXPECT_EQ(dashboard.relay(), "https://relay.example");
    EXPECT_EQ(dashboard.pushURL(), "https://push.example");
    dashboard.setRelay("https://typed.example");
    dashboard.setPushURL("https://typed-push.example");
    start(dashboard.appear());
    EXPECT_EQ(dashboard.relay(), "https://relay.example") << "typing is replaced";
    EXPECT_EQ(dashboard.pushURL(), "https://push.example");

    // sent is the text the service records for an install: the relay, a bar, then the push
    // address, with "-" when none is passed.
    struct Install {
        std::string relay;
        std::string push;
        std::string sent;
    };
    const std::vector<Install> installs = {
        {"https://typed.example", "", "https://typed.example|-"},
        {"", "https://p.example", "|https://p.example"},
        {" https://spaced.example", "", " https://spaced.example|-"},
    };
    for (const auto& install : installs) {
        SCOPED_TRACE(install.sent);
        dashboard.setRelay(install.relay);
        dashboard.setPushURL(install.push);
        // Earlier reloads have recorded their inspections; clearing them makes the install the
        // only call, at index 0.
        service_->calls.clear();
        start(dashboard.install());
        ASSERT_EQ(service_->ops(), std::vector<std::string>{"install"});
        EXPECT_EQ(service_->calls[0].text, install.sent);
        EXPECT_FALSE(dashboard.content().installation.form->install.enabled) << "busy";
        // Ends the pending install with a failure so the controller is no longer busy, then
        // reloads as absent so the next row starts with a usable form.
        refuse(service_->installs, std::make_exception_ptr(std::runtime_error("no")));
        reloadWith(absent());
    }

    // Appearing must clear the push field when the payload has no push address, rather than keep
    // the text typed before.
    HostSetupPayload noPush = payload_;
    noPush.pushURL.reset();
    HostSetupDashboard other(noPush, controller_, nullptr, "Mac");
    other.setPushURL("typed");
    start(other.appear());
    EXPECT_EQ(other.pushURL(), "");
}

// installationOf is called directly on an inspection, so these rows need neither a dashboard nor a
// reload. Its second argument is whether the controller is busy, which the last line uses to see
// the install button disabled.
TEST_F(HostSetupDashboardTest, InstallationLines) {
    struct Row {
        const char* name;
        HostServiceInspection inspection;
        Case kind;
        std::string label;
        std::string symbol;
        std::string relay;
        std::string push;
        bool updatePending;
    };
    const std::vector<Row> rows = {
        {"running", installedWith("https://relay.example", "https://push.example"), Case::installed,
         "Host service running", "checkmark.circle", "Relay: https://relay.example",
         "Push service: https://push.example", false},
        {"stopped without addresses", installedWith(std::nullopt, std::nullopt, false),
         Case::installed, "Host service stopped", "pause.circle", "Relay: unconfigured",
         "Push service: unconfigured — notifications unavailable", false},
        {"update pending", installedWith("https://r.example", std::nullopt, true, true),
         Case::installed, "Host service running", "checkmark.circle", "Relay: https://r.example",
         "Push service: unconfigured — notifications unavailable", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto installation = HostSetupDashboardContent::installationOf(row.inspection, false);
        ASSERT_EQ(installation.kind, row.kind);
        ASSERT_TRUE(installation.installed);
        EXPECT_EQ(installation.installed->label, row.label);
        EXPECT_EQ(installation.installed->symbol, row.symbol);
        EXPECT_EQ(installation.installed->relay, row.relay);
        EXPECT_EQ(installation.installed->push, row.push);
        EXPECT_EQ(installation.installed->stateDirectory,
                  "Saved state: /home/ana/.local/share/Pelko/CoreHost");
        // The pending-update line is separate from the running state: the third row still reads
        // "Host service running" and adds this sentence.
        EXPECT_EQ(installation.installed->updatePending,
                  row.updatePending
                      ? std::optional<std::string>("An update needs verification or recovery.")
                      : std::nullopt);
        EXPECT_FALSE(installation.form);
    }
    const auto attention = HostSetupDashboardContent::installationOf(
        HostServiceInspection{HostServiceInspection::NeedsAttention{"Look here.", false}}, false);
    EXPECT_EQ(attention.kind, Case::attention);
    EXPECT_EQ(attention.text, "Look here.");
    EXPECT_FALSE(HostSetupDashboardContent::installationOf(absent(), true).form->install.enabled);
}

// Changes one readout step by step, so each expectation rests on the changes made before it;
// reordering the steps changes what they cover.
TEST_F(HostSetupDashboardTest, IdentityAndRelayPairing) {
    auto shown = readout();
    auto identity = HostSetupDashboardContent::identityOf(shown);
    EXPECT_EQ(identity.title, "Computer identity");
    EXPECT_EQ(identity.hostID, std::string(32, '1'));
    EXPECT_EQ(identity.publicKey, std::string(64, '6'));
    EXPECT_TRUE(identity.relayReady);
    EXPECT_EQ(identity.relay, "Connected to Relay");
    EXPECT_EQ(identity.relaySymbol, "checkmark.circle");
    EXPECT_FALSE(identity.relayReason);

    shown.identity.relayReady = false;
    identity = HostSetupDashboardContent::identityOf(shown);
    EXPECT_EQ(identity.relay, "Relay not ready");
    EXPECT_EQ(identity.relaySymbol, "network.slash");
    EXPECT_FALSE(identity.relayReason) << "not ready without a failure: no reason line";

    // An explicit none must behave like no failure at all. Only a real one, such as the timeout
    // below, produces a reason line.
    shown.identity.relayFailure = CoreRelayFailure::none;
    EXPECT_FALSE(HostSetupDashboardContent::identityOf(shown).relayReason);
    shown.identity.relayFailure = CoreRelayFailure::timeout;
    EXPECT_EQ(HostSetupDashboardContent::identityOf(shown).relayReason,
              HostSetupWords::relay(CoreRelayFailure::timeout));

    HostSetupDashboard dashboard(payload_, controller_, nullptr, "Mac");
    EXPECT_FALSE(dashboard.content().identity) << "no readout, no identity";
    reloadWith(installedWith("https://relay.example", std::nullopt), readout());
    EXPECT_TRUE(dashboard.content().identity);
}

TEST_F(HostSetupDashboardTest, ErrorRowShowsCopyDetailsOnlyWithDetails) {
    HostSetupDashboard dashboard(payload_, controller_, nullptr, "Mac");
    start(controller_.refresh());
    // Fails the inspection started on the line above, which must already be waiting. The
    // exception's own words end up in said, while text keeps the controller's wording.
    refuse(service_->inspections, std::make_exception_ptr(std::runtime_error("socket closed")));
    auto content = dashboard.content();
    ASSERT_TRUE(content.error);
    EXPECT_EQ(content.error->text, *controller_.error());
    ASSERT_TRUE(controller_.errorDetails());
    EXPECT_EQ(content.error->copyDetails, (HostViewButton{"Copy Details", true}));
    EXPECT_EQ(content.error->said, "socket closed") << "the failure's own words show in the row";

    // A refusal to prepare while an outcome is unresolved has words and no details.
    reloadWith(installedWith("https://relay.example", std::nullopt),
               readout({device(1, CoreDeviceStatus::State::approved)}, {}, page({}, true)));
    // Refused on the spot, without a call to await, so the error can be read right away. It must
    // also clear the details left from the earlier failure, or the row would offer to copy the
    // wrong ones.
    controller_.prepareRemoval(keyText(1));
    content = dashboard.content();
    ASSERT_TRUE(content.error);
    EXPECT_EQ(content.error->text, HostSetupWords::checkFirst());
    EXPECT_FALSE(controller_.errorDetails());
    EXPECT_FALSE(content.error->copyDetails);
    EXPECT_FALSE(content.error->said);
    EXPECT_EQ(content.message, controller_.message());
}

// A host's refusal is worded generally ("needs attention"); its own sentence, which says why,
// shows beside it rather than only in the copied details.
TEST_F(HostSetupDashboardTest, ARefusalShowsTheHostsOwnReason) {
    HostSetupDashboard dashboard(payload_, controller_, nullptr, "Mac");
    const std::string why = "Wait until the host is connected to Relay before creating a code.";
    start(controller_.refresh());
    refuse(service_->inspections, std::make_exception_ptr(HostServiceError::unavailable(why)));
    const auto content = dashboard.content();
    ASSERT_TRUE(content.error);
    // The general text must not already contain the reason, or the row would say it twice.
    EXPECT_EQ(content.error->text.find(why), std::string::npos);
    EXPECT_EQ(content.error->said, why);
}

} // namespace
} // namespace pelko
