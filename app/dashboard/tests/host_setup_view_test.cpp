// The dashboard on Qt, offscreen, over a scripted setup service: the install form types into
// the controller's install, refresh and the update buttons reach their controllers, Copy Details
// and Open reach the platform, busy disables what it should, and screenshots of the main states.

#include "app/dashboard/host_setup_view.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/strings_table.h"
#include "host-installation/erasure/testing/scripted_erasure_service.h"
#include "host-installation/key_trust/testing/scripted_trust_service.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

using namespace test_support;

HostUpdateOffer offerOf(std::int64_t build) {
    return {"1.5.0", build, "Faster start.", "linux-x86_64",
            HostUpdateRelease::Artifact("https://d.example/a.tar", std::string(64, 'a'), 10)};
}

class HostSetupViewTest : public SetupTestBase {
  protected:
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};
    HostSetupViewTest() {
        payload_.version = "1.4.0";
        payload_.build = 140;
        payload_.relay = "https://relay.example";
    }
    void TearDown() override {
        view_.reset();
        SetupTestBase::TearDown();
        testing::OffscreenApplication::drainEvents();
    }
    void make(HostUpdateController* updater, QWidget* accounts = nullptr) {
        view_ = std::make_unique<HostSetupView>(
            renderer_, HostSetupView::Inputs{.payload = payload_,
                                             .controller = controller_,
                                             .updater = updater,
                                             .main = io_.get_executor(),
                                             .pasteboard = pasteboard_,
                                             .opener = opener_,
                                             .addDevice = [] {},
                                             .accounts = accounts,
                                             .stateWords = {},
                                             .computerName = "Ana’s Laptop",
                                             .locale = "en_US",
                                             .now = [] { return 1768478400.0; },
                                             .replacement = nullptr,
                                             .erasure = erasure_,
                                             .trust = trust_,
                                             .hostReplaced = [this] { ++hostReplacements_; }});
        view_->resize(760, 820);
        view_->show();
        settle();
    }
    template <class T = QPushButton> T* find(const std::string& id) {
        return view_->findChild<T*>(QString::fromStdString(id));
    }
    void click(const char* id) {
        auto* button = find(id);
        ASSERT_TRUE(button) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
        settle();
    }
    void reloadWith(HostServiceInspection inspection,
                    std::optional<HostSetupReadout> shown = std::nullopt) {
        start(controller_.refresh());
        answerReloadShowing(std::move(inspection), std::move(shown));
    }

    HostSetupPayload payload_;
    HostSetupController controller_{service_, clock_};
    NodeRenderer renderer_ = [] {
        NodeRenderer renderer;
        registerDesignSystem(renderer);
        return renderer;
    }();
    MemoryPasteboard pasteboard_;
    RecordingURLOpener opener_;
    // The erasure and key boxes, when a test gives them, over scripted services.
    std::shared_ptr<ScriptedErasureService> erasureService_;
    std::shared_ptr<HostDataErasureController> erasure_;
    std::shared_ptr<ScriptedTrustService> trustService_;
    std::shared_ptr<HostTrustController> trust_;
    std::unique_ptr<HostSetupView> view_;
    // Calls of the view's hostReplaced.
    int hostReplacements_ = 0;
};

TEST_F(HostSetupViewTest, TheInstallFormInstallsWhatWasTyped) {
    make(nullptr);
    EXPECT_TRUE(find<QWidget>("dashboard.checking"));
    reloadWith(absent());
    auto* relay = find<QLineEdit>("dashboard.install.relay");
    auto* push = find<QLineEdit>("dashboard.install.push");
    ASSERT_TRUE(relay && push);
    EXPECT_EQ(relay->text().toStdString(), "https://relay.example") << "the payload's default";
    EXPECT_EQ(push->text().toStdString(), "");
    testing::saveScreenshot(*view_->widget(), "dashboard-install-form", 760);

    relay->clear();
    QTest::keyClicks(relay, "https://mine.example");
    QTest::keyClicks(push, "https://push.example");
    service_->calls.clear();
    click("dashboard.install.submit");
    ASSERT_EQ(service_->ops(), std::vector<std::string>{"install"});
    EXPECT_EQ(service_->calls[0].text, "https://mine.example|https://push.example");
    EXPECT_FALSE(find("dashboard.install.submit")->isEnabled()) << "busy";
    EXPECT_FALSE(find("dashboard.status.refresh")->isEnabled());
    EXPECT_TRUE(find<QWidget>("dashboard.status.progress"));
    EXPECT_FALSE(find("dashboard.status.checkForUpdates")) << "no update controller";
    refuse(service_->installs, std::make_exception_ptr(std::runtime_error("disk full")));

    // The failure shows with its details, which Copy Details puts on the pasteboard.
    ASSERT_TRUE(find<QWidget>("dashboard.error.text"));
    click("dashboard.error.copyDetails");
    EXPECT_EQ(pasteboard_.string(), controller_.errorDetails());
    testing::saveScreenshot(*view_->widget(), "dashboard-install-failed", 760);
    // The sentence reads across the row beside its mark; the button keeps its own width.
    auto* sentence = find<QLabel>("dashboard.error.text");
    auto* row = find<QWidget>("dashboard.error");
    auto* copy = find("dashboard.error.copyDetails");
    ASSERT_TRUE(sentence && row && copy);
    EXPECT_GE(sentence->width(), row->width() * 3 / 5)
        << sentence->width() << " of " << row->width();
    EXPECT_LE(copy->width(), copy->sizeHint().width() + 4);

    // Showing the dashboard again reloads the form from the payload.
    view_->hide();
    view_->show();
    settle();
    EXPECT_EQ(find<QLineEdit>("dashboard.install.relay")->text().toStdString(),
              "https://relay.example");
}

TEST_F(HostSetupViewTest, RefreshAndTheUpdateButtons) {
    std::deque<std::optional<HostUpdateOffer>> replies = {offerOf(150), std::nullopt};
    HostUpdateController updater(
        std::nullopt,
        [&]() -> async::Awaitable<std::optional<HostUpdateOffer>> {
            auto reply = replies.front();
            replies.pop_front();
            co_return reply;
        },
        [](std::int64_t) {});
    make(&updater);
    ASSERT_TRUE(find<QWidget>("dashboard.offer")) << "the automatic check found an offer";
    auto shown = readout();
    shown.catalog.providers.resize(1);
    shown.catalog.providers[0].id = "claude";
    shown.catalog.providers[0].executableName = "claude";
    shown.catalog.providers[0].state = CoreProviderInstallation::State::ready;
    shown.catalog.providers[0].version = "1.0.3";
    reloadWith(installed(), shown);
    ASSERT_TRUE(findNode(view_->lowerNode(), "providers.provider.claude.state"));
    EXPECT_EQ(findNode(view_->lowerNode(), "providers.provider.claude.state")->text, "v1.0.3")
        << "the accounts views' installation words";
    EXPECT_TRUE(find<QWidget>("dashboard.identity"));
    for (const auto& [line, label] :
         {std::pair{"hostID", "Host ID"}, {"publicKey", "Public key"}}) {
        const std::string id = std::string("dashboard.identity.") + line;
        ASSERT_TRUE(find<QWidget>((id + ".label").c_str())) << "each hexadecimal line has its name";
        EXPECT_EQ(find<QWidget>((id + ".label").c_str())->property("text").toString().toStdString(),
                  label);
    }
    EXPECT_TRUE(find<QWidget>("devices"));
    EXPECT_TRUE(find<QWidget>("providers"));
    EXPECT_TRUE(find<QWidget>("administration"));
    EXPECT_TRUE(find<QWidget>("maintenance"));
    testing::saveScreenshot(*view_->widget(), "dashboard-offer", 760);

    click("dashboard.offer.open");
    EXPECT_EQ(opener_.opened, std::vector<std::string>{"https://d.example/a.tar"});
    EXPECT_FALSE(find<QWidget>("dashboard.offer.unopened"));
    // Without a way to open the page, the offer says so under its buttons, until a press opens it.
    opener_.opens = false;
    click("dashboard.offer.open");
    ASSERT_TRUE(find<QWidget>("dashboard.offer.unopened"));
    EXPECT_EQ(find<QWidget>("dashboard.offer.unopened")->property("text").toString().toStdString(),
              "The page couldn’t be opened.");
    opener_.opens = true;
    click("dashboard.offer.open");
    EXPECT_FALSE(find<QWidget>("dashboard.offer.unopened"));
    click("dashboard.offer.later");
    EXPECT_FALSE(find<QWidget>("dashboard.offer"));

    click("dashboard.status.checkForUpdates");
    ASSERT_TRUE(find<QWidget>("dashboard.status.result"));
    EXPECT_EQ(find<QWidget>("dashboard.status.result")->property("text").toString().toStdString(),
              "Up to date");

    service_->calls.clear();
    click("dashboard.status.refresh");
    EXPECT_EQ(service_->ops(), std::vector<std::string>{"inspect"});
    EXPECT_FALSE(find("dashboard.status.refresh")->isEnabled());
    answer(service_->inspections, installed());
    answer(service_->administrations, page({}));
    answer(service_->readouts, readout());
    EXPECT_TRUE(find("dashboard.status.refresh")->isEnabled());
}

TEST_F(HostSetupViewTest, TheAccountsSectionShowsInItsPlaceWithTheReadout) {
    auto* accounts = new QLabel(QStringLiteral("Agents and accounts"));
    accounts->setObjectName(QStringLiteral("accounts.section"));
    make(nullptr, accounts);
    EXPECT_TRUE(accounts->isHidden()) << "no readout yet";
    reloadWith(installed(), readout());
    EXPECT_FALSE(accounts->isHidden());
    EXPECT_EQ(accounts->parentWidget(), view_->widget());
    // Above it the devices and the review, below it the providers and the rest.
    EXPECT_TRUE(findNode(view_->node(), "devices"));
    EXPECT_FALSE(findNode(view_->node(), "providers"));
    EXPECT_TRUE(findNode(view_->lowerNode(), "providers"));
    EXPECT_TRUE(findNode(view_->lowerNode(), "maintenance"));
    testing::saveScreenshot(*view_->widget(), "dashboard-with-accounts", 760);
    start(controller_.refresh());
    refuse(service_->inspections, std::make_exception_ptr(std::runtime_error("gone")));
    EXPECT_FALSE(controller_.readout());
    EXPECT_TRUE(accounts->isHidden()) << "the section goes with the readout";
}

// While the host runs, the erasure box's inspection and preparation could only be refused: they
// are off, with the erasure's own reason; once the host is stopped they are on again.
TEST_F(HostSetupViewTest, ErasureWaitsForAStoppedHostWithItsReason) {
    erasureService_ = std::make_shared<ScriptedErasureService>();
    erasure_ = std::make_shared<HostDataErasureController>(erasureService_);
    make(nullptr);
    for (const auto& [active, on] : {std::pair{true, false}, {false, true}}) {
        reloadWith(installed(active), active ? std::optional(readout()) : std::nullopt);
        SCOPED_TRACE(active ? "running" : "stopped");
        for (const char* id : {"erasure.inspect", "erasure.prepare"})
            EXPECT_EQ(find(id)->isEnabled(), on) << id;
        EXPECT_TRUE(find("erasure.reload")->isEnabled());
        auto* reason = find<QLabel>("erasure.actions.reason");
        EXPECT_EQ(reason != nullptr, !on);
        if (reason) {
            EXPECT_EQ(reason->text().toStdString(),
                      "Stop the reviewed host and finish any update before deleting its data.");
        }
    }
}

// When another host answers here and is taken, what the boxes held of the old one goes: its
// inspection, the key action put up for confirmation and the command under review, and both
// boxes read their saved operations again. The old host's key review stays listed, offering no
// step. The new host's id, what the press brought, is in sight, with the keyboard on the first
// control after it, which shows its mark (a line of text would show none).
TEST_F(HostSetupViewTest, TakingTheNewHostDropsWhatTheBoxesHeldOfTheOldOne) {
    erasureService_ = std::make_shared<ScriptedErasureService>();
    erasure_ = std::make_shared<HostDataErasureController>(erasureService_);
    trustService_ = std::make_shared<ScriptedTrustService>();
    trust_ = std::make_shared<HostTrustController>(trustService_);
    auto review = reviewAt(10);
    const auto old = host();
    review.inspection.host = coreHexString(old.bytes.data(), old.bytes.size());
    trustService_->saved = {review};
    const std::string record = "trust.record." + review.id.string();
    const auto count = [](const std::vector<std::string>& calls, const char* op) {
        return std::count(calls.begin(), calls.end(), op);
    };
    make(nullptr);
    reloadWith(installed(false));
    reloadWith(installed(), readout({device(0x22, CoreDeviceStatus::State::approved)}));
    ASSERT_TRUE(find(record + ".step.prepare"));
    controller_.prepareRemoval(keyText(0x22));
    ASSERT_TRUE(controller_.review());
    start(erasure_->inspect());
    ASSERT_TRUE(find<QWidget>("erasure.inspection.host"));
    trust_->requestConfirmation(review, HostTrustAction::prepare);
    settle();
    ASSERT_TRUE(find("trust.confirmation.confirm"));
    const auto erasureReads = count(erasureService_->calls, "intents");
    const auto trustReads = count(trustService_->calls, "records");
    EXPECT_EQ(hostReplacements_, 0) << "the first host read replaces none";

    const CoreIdentity fresh = CoreIdentity::random();
    start(controller_.refresh());
    answer(service_->inspections, installed());
    answer(service_->administrations, page({}));
    refuse(service_->readouts, std::make_exception_ptr(CoreLocalHostReplaced(fresh)));
    // In a small window, pressed as a person does: the button takes the focus.
    view_->resize(900, 600);
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    auto* adopt = find("dashboard.error.adopt");
    ASSERT_TRUE(adopt);
    // The new host is the step left, not a failure: no red sentence stands above it.
    EXPECT_FALSE(find<QWidget>("dashboard.error.text"));
    EXPECT_FALSE(find<QWidget>("dashboard.error.said"));
    ASSERT_TRUE(find<QLabel>("dashboard.error.reason"));
    EXPECT_NE(find<QLabel>("dashboard.error.reason")->text().toStdString().find("new identity"),
              std::string::npos);
    view_->ensureWidgetVisible(adopt);
    adopt->setFocus(Qt::MouseFocusReason);
    click("dashboard.error.adopt");
    answer(service_->adoptions);
    auto renamed = readout();
    renamed.identity.hostID = fresh;
    answerReloadShowing(installed(), renamed);
    settle();

    EXPECT_FALSE(controller_.review()) << "a command reviewed for the old host";
    EXPECT_FALSE(erasure_->state().inspection);
    EXPECT_FALSE(find<QWidget>("erasure.inspection.host"));
    EXPECT_FALSE(trust_->state().confirmation);
    EXPECT_FALSE(find("trust.confirmation.confirm"));
    EXPECT_EQ(count(erasureService_->calls, "intents"), erasureReads + 1);
    EXPECT_EQ(count(trustService_->calls, "records"), trustReads + 1);
    EXPECT_TRUE(find<QWidget>(record + ".otherHost"));
    EXPECT_EQ(hostReplacements_, 1) << "the window is told once";
    for (const char* gone : {".check", ".step.prepare", ".step.dismiss"})
        EXPECT_FALSE(find(record + gone)) << gone;
    const auto inView = [&](QWidget& widget) {
        const QRect place(widget.mapTo(view_->viewport(), QPoint(0, 0)), widget.size());
        return view_->viewport()->rect().contains(place);
    };
    auto* shownID = find<QWidget>("dashboard.identity.hostID");
    ASSERT_TRUE(shownID);
    EXPECT_TRUE(inView(*shownID));
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(focused)) << focused->objectName().toStdString();
    EXPECT_TRUE(inView(*focused)) << focused->objectName().toStdString();
    EXPECT_GT(focused->mapTo(view_->viewport(), QPoint(0, 0)).y(),
              shownID->mapTo(view_->viewport(), QPoint(0, 0)).y())
        << "not after the new host's id";
}

// A press whose result shows away from its button brings the result into view: "Check for
// Updates" at the foot of the column, whose offer opens at its head with the keyboard on its
// "Open", and "Inspect installation" near the window's lower edge, whose lines come under it.
TEST_F(HostSetupViewTest, APressBringsItsResultIntoView) {
    std::optional<HostUpdateOffer> next;
    HostUpdateController updater(
        std::nullopt, [&]() -> async::Awaitable<std::optional<HostUpdateOffer>> { co_return next; },
        [](std::int64_t) {});
    make(&updater);
    ASSERT_FALSE(find<QWidget>("dashboard.offer")) << "the automatic check found nothing";
    auto shown = withRunningSessions(readout({device(0x21, CoreDeviceStatus::State::approved)}), 2);
    shown.catalog.providers.resize(1);
    shown.catalog.providers[0].id = "claude";
    shown.catalog.providers[0].executableName = "claude";
    shown.catalog.providers[0].state = CoreProviderInstallation::State::ready;
    reloadWith(installed(), shown);
    view_->resize(760, 600);
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    const auto shows = [&](const char* id) {
        settle();
        testing::OffscreenApplication::drainEvents();
        QWidget* widget = find<QWidget>(id);
        return widget && view_->viewport()->rect().contains(
                             QRect(widget->mapTo(view_->viewport(), QPoint(0, 0)), widget->size()));
    };
    const auto pressFromKeyboard = [&](const char* id) {
        QPushButton* button = find(id);
        ASSERT_TRUE(button) << id;
        view_->ensureWidgetVisible(button, 24, 48);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        settle();
        testing::OffscreenApplication::drainEvents();
    };

    next = offerOf(150);
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    pressFromKeyboard("dashboard.status.checkForUpdates");
    ASSERT_TRUE(find<QWidget>("dashboard.offer"));
    EXPECT_TRUE(shows("dashboard.offer")) << "the offer opened out of sight";
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "dashboard.offer.open");

    // The inspect button at the window's lower edge: its lines come into view under it.
    QPushButton* inspect = find("providers.provider.claude.inspect");
    ASSERT_TRUE(inspect);
    view_->verticalScrollBar()->setValue(inspect->mapTo(view_->widget(), QPoint(0, 0)).y() -
                                         view_->viewport()->height() + inspect->height() + 4);
    ASSERT_TRUE(shows("providers.provider.claude.inspect"));
    inspect->setFocus(Qt::TabFocusReason);
    QTest::keyClick(inspect, Qt::Key_Space);
    settle();
    CoreProviderInstallation installation;
    installation.id = "claude";
    installation.executable = "/usr/local/bin/claude";
    installation.version = "1.0.3";
    installation.action = "Ready to run.";
    answer(service_->providers, installation);
    testing::OffscreenApplication::drainEvents();
    ASSERT_TRUE(find<QWidget>("providers.inspection.version"));
    EXPECT_TRUE(shows("providers.inspection.action")) << "the inspection's result out of sight";
    EXPECT_TRUE(shows("providers.inspection.version"));
    EXPECT_TRUE(shows("providers.provider.claude.inspect")) << "and its button with it";
    EXPECT_TRUE(find("providers.provider.claude.inspect")->hasFocus());
}

// The maintenance box far down the column of a running host, in a window of a laptop's height,
// driven from the keyboard. Each press keeps the box where it stood on the screen: opening and
// cancelling the stop's confirmation, and the stop and the start, which take the sections above
// the box away and bring them back. The keyboard goes on from the control that takes the pressed
// one's place, never from a line of text or a bare group; Return on a focused Cancel cancels, as
// Space does.
TEST_F(HostSetupViewTest, MaintenancePressesKeepTheBoxInPlaceAndTheFocusOnAControl) {
    // The accounts section stands above the box while the host runs, and the key and erasure
    // boxes below it, as in the window.
    erasureService_ = std::make_shared<ScriptedErasureService>();
    erasure_ = std::make_shared<HostDataErasureController>(erasureService_);
    trustService_ = std::make_shared<ScriptedTrustService>();
    trust_ = std::make_shared<HostTrustController>(trustService_);
    auto* accounts = new QWidget;
    accounts->setObjectName(QStringLiteral("accounts.section"));
    accounts->setMinimumHeight(320);
    make(nullptr, accounts);
    using DeviceState = CoreDeviceStatus::State;
    const auto running = withRunningSessions(
        readout({device(0x21, DeviceState::approved), device(0x22, DeviceState::approved),
                 device(0x23, DeviceState::approved)}),
        2);
    reloadWith(installed(true), running);
    view_->resize(760, 640);
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    testing::OffscreenApplication::drainEvents();

    const auto focused = [] {
        QWidget* widget = QApplication::focusWidget();
        return widget ? widget->objectName().toStdString() : std::string("nothing");
    };
    const auto top = [&] {
        settle();
        testing::OffscreenApplication::drainEvents();
        return find<QWidget>("maintenance")->mapTo(view_->viewport(), QPoint(0, 0)).y();
    };
    const auto key = [&](Qt::Key k) {
        QTest::keyClick(QApplication::focusWidget(), k);
        settle();
        testing::OffscreenApplication::drainEvents();
    };
    // The column scrolled down to the box, which stands near the window's top.
    QWidget* box = find<QWidget>("maintenance");
    ASSERT_TRUE(box);
    view_->verticalScrollBar()->setValue(box->mapTo(view_->widget(), QPoint(0, 0)).y() - 80);
    const int place = top();
    ASSERT_EQ(place, 80);
    find("maintenance.button.stop")->setFocus(Qt::TabFocusReason);

    // "Stop Pelko Host…" opens its confirmation below the buttons; the box stays.
    key(Qt::Key_Space);
    ASSERT_TRUE(find("maintenance.confirmation.confirm"));
    EXPECT_EQ(focused(), "maintenance.confirmation.cancel") << "the safe choice";
    EXPECT_EQ(top(), place) << "opening the confirmation";
    // Return on the focused Cancel cancels; the keyboard is back on the button that asked.
    key(Qt::Key_Return);
    EXPECT_FALSE(find("maintenance.confirmation.confirm")) << "Return on Cancel cancels";
    EXPECT_TRUE(service_->calls.empty() || service_->calls.back().op != "maintain");
    EXPECT_EQ(focused(), "maintenance.button.stop");
    EXPECT_EQ(top(), place) << "cancelling the confirmation";

    // Stopped from the confirm button: the sections above go, the box stays where it stood.
    key(Qt::Key_Space);
    ASSERT_TRUE(find("maintenance.confirmation.confirm"));
    find("maintenance.confirmation.confirm")->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_EQ(service_->calls.back().op, "maintain");
    EXPECT_EQ(service_->calls.back().action, HostSetupMaintenance::stop);
    EXPECT_EQ(top(), place) << "while the stop runs";
    answer(service_->maintains);
    answerReloadShowing(installed(false));
    ASSERT_FALSE(controller_.busy());
    ASSERT_FALSE(find<QWidget>("dashboard.identity"));
    EXPECT_EQ(top(), place) << "the stopped host";
    EXPECT_EQ(focused(), "maintenance.button.start")
        << "the control that took the pressed one's place";

    // Started: the sections come back above, and the new "Stop Pelko Host…" has the keyboard.
    key(Qt::Key_Space);
    ASSERT_EQ(service_->calls.back().op, "maintain");
    EXPECT_EQ(service_->calls.back().action, HostSetupMaintenance::start);
    answer(service_->maintains);
    answerReloadShowing(installed(true), running);
    ASSERT_TRUE(find<QWidget>("dashboard.identity"));
    EXPECT_EQ(top(), place) << "the started host";
    EXPECT_EQ(focused(), "maintenance.button.stop");
}

// An act pressed far down the column of a window of a laptop's height that fails: the error row
// at the column's head comes into view with the keyboard on its "Copy Details", or, for a failure
// without details, on the first control in view after the row. No earlier outcome reads beside
// the failure, and no sentence shows twice. A failure nobody pressed for leaves the keyboard and
// the view where they were.
TEST_F(HostSetupViewTest, AFailedActPressedFarDownComesIntoViewWithTheKeyboard) {
    erasureService_ = std::make_shared<ScriptedErasureService>();
    erasure_ = std::make_shared<HostDataErasureController>(erasureService_);
    trustService_ = std::make_shared<ScriptedTrustService>();
    trust_ = std::make_shared<HostTrustController>(trustService_);
    make(nullptr);
    view_->resize(760, 640);
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    const auto settled = [&] {
        settle();
        testing::OffscreenApplication::drainEvents();
    };
    const auto focused = [] {
        QWidget* widget = QApplication::focusWidget();
        return widget ? widget->objectName().toStdString() : std::string("nothing");
    };
    const auto inView = [&](const char* id) {
        QWidget* widget = find<QWidget>(id);
        return widget && widget->isVisible() &&
               view_->viewport()->rect().contains(
                   QRect(widget->mapTo(view_->viewport(), QPoint(0, 0)), widget->size()));
    };
    // Scrolled down to the box, its button pressed from the keyboard.
    const auto pressFarDown = [&](const char* box, const char* id) {
        QWidget* shown = find<QWidget>(box);
        ASSERT_TRUE(shown) << box;
        view_->verticalScrollBar()->setValue(shown->mapTo(view_->widget(), QPoint(0, 0)).y() - 40);
        settled();
        ASSERT_FALSE(inView("dashboard.title")) << "the column's head in view";
        ASSERT_TRUE(find(id)) << id;
        find(id)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(find(id), Qt::Key_Space);
        settled();
    };
    // Stopped: "Service action completed." is the message.
    reloadWith(installed(true), readout());
    start(controller_.maintain(HostSetupMaintenance::stop, true));
    answer(service_->maintains);
    answerReloadShowing(installed(false));
    settled();
    ASSERT_TRUE(find<QWidget>("dashboard.message"));

    // Started with the host's program gone: the start fails, and the read after it finds the
    // installation needing attention, in the words the failure gave.
    const std::string missing =
        "The installed executable is missing. Preserve and review the installation.";
    pressFarDown("maintenance", "maintenance.button.start");
    ASSERT_EQ(service_->calls.back().action, HostSetupMaintenance::start);
    refuse(service_->maintains, std::make_exception_ptr(HostServiceError::unavailable(missing)));
    answerReloadShowing(attention(missing));
    settled();
    ASSERT_FALSE(controller_.busy());
    ASSERT_TRUE(controller_.error());
    EXPECT_FALSE(find("maintenance.button.start")) << "the box offers nothing now";
    EXPECT_TRUE(inView("dashboard.error"));
    EXPECT_EQ(focused(), "dashboard.error.copyDetails");
    EXPECT_TRUE(inView("dashboard.error.copyDetails"));
    EXPECT_FALSE(find<QWidget>("dashboard.message")) << "the stop's outcome beside the failure";
    EXPECT_FALSE(find<QWidget>("dashboard.error.said")) << "the attention row says it already";
    EXPECT_EQ(testing::sentencesShownTwice(*view_->widget()), std::vector<std::string>{});
    EXPECT_TRUE(testing::saveAsShown(*view_, "dashboard-failed-start-in-view"));

    // A failure nobody pressed for (the window's own read) moves nothing.
    const std::string stop = "maintenance.button.stop";
    reloadWith(installed(true), readout({}, {}, page({}, true)));
    settled();
    pressFarDown("maintenance", "maintenance.button.stop");
    ASSERT_TRUE(find("maintenance.confirmation.cancel"));
    ASSERT_EQ(focused(), "maintenance.confirmation.cancel");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settled();
    ASSERT_EQ(focused(), stop);
    const auto place = [&] { return find(stop)->mapTo(view_->viewport(), QPoint(0, 0)).y(); };
    const int stood = place();
    start(controller_.refresh());
    answer(service_->inspections, installed(true));
    refuse(service_->administrations, std::make_exception_ptr(LocalCoreError::unavailable()));
    settled();
    ASSERT_TRUE(controller_.error());
    EXPECT_EQ(focused(), "maintenance.button.stop");
    EXPECT_EQ(place(), stood) << "the button the keyboard is on stays where it stood";

    // A preparation refused without details (the saved commands need checking first): the
    // keyboard goes to the first control in view after the row.
    reloadWith(installed(true),
               readout({device(0x21, CoreDeviceStatus::State::approved)}, {}, page({3}, true)));
    settled();
    QPushButton* revoke = nullptr;
    for (QPushButton* button : view_->widget()->findChildren<QPushButton*>())
        if (button->objectName().startsWith(QStringLiteral("devices.device.")) &&
            button->objectName().endsWith(QStringLiteral(".revoke")))
            revoke = button;
    ASSERT_TRUE(revoke);
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    settled();
    revoke->setFocus(Qt::TabFocusReason);
    view_->ensureWidgetVisible(revoke, 24, 48);
    ASSERT_FALSE(inView("dashboard.title"));
    QTest::keyClick(revoke, Qt::Key_Space);
    settled();
    ASSERT_TRUE(controller_.error());
    ASSERT_FALSE(controller_.errorDetails());
    EXPECT_TRUE(inView("dashboard.error"));
    QWidget* keyboard = QApplication::focusWidget();
    ASSERT_TRUE(keyboard);
    QWidget* row = find<QWidget>("dashboard.error");
    EXPECT_GE(keyboard->mapTo(view_->viewport(), QPoint(0, 0)).y(),
              row->mapTo(view_->viewport(), QPoint(0, row->height())).y())
        << focused() << " is not after the row";
    EXPECT_TRUE(view_->viewport()->rect().contains(
        QRect(keyboard->mapTo(view_->viewport(), QPoint(0, 0)), keyboard->size())))
        << focused();
    EXPECT_TRUE(keyboard->focusPolicy() & Qt::TabFocus) << focused() << " is no control";
}

} // namespace
} // namespace pelko::app
