// Erasure and a key change through the dashboard against the stand-in under the fake systemctl:
// the installed host is stopped, inspected, reviewed and erased to complete, then started afresh,
// read, and a replacement made beside it; and a stopped host's
// new key is prepared and published, the host starts again, and the pairing sheet of the new key
// adds a device for it and approves it. Each screen is saved as a screenshot.

#include "app/accounts_views/host_account_row_view.h"
#include "app/accounts_views/host_accounts_section_view.h"
#include "app/foundation/testing/light_and_dark_palettes.h"
#include "app/replacement_views/host_replacement_view.h"
#include "app/shell/tests/host_setup_app_road_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <boost/asio/co_spawn.hpp>
#include <filesystem>

namespace pelko::app {
namespace {

using namespace road_test;

class HostSetupAppDashboardRoadTest : public HostSetupAppRoadFixture {
  protected:
    // Presses a maintenance button, then its confirmation when it asks for one. A poll that
    // starts between the confirmation's press and the maintenance's start takes its turn, and
    // the controller drops the maintenance: the action is asked for again until it runs.
    void maintain(const std::string& action, bool active, const std::string& shot) {
        maintainUntil(action, running(active), shot);
    }
    // The same, until `done` holds.
    void maintainUntil(const std::string& action, const std::function<bool()>& done,
                       const std::string& shot) {
        const std::string button = "maintenance.button." + action;
        press(button, shot);
        bool confirmed = false, polled = false;
        ASSERT_TRUE(testing::processEventsUntil(
            [&] {
                if (controller().maintaining() || done())
                    return true;
                if (controller().busy()) {
                    polled = polled || confirmed;
                    return false;
                }
                if (auto* confirm = find("maintenance.confirmation.confirm")) {
                    if (confirm->isEnabled() && !confirmed) {
                        confirm->click();
                        confirmed = true;
                        polled = false;
                    }
                } else if (auto* again = find(button);
                           again && again->isEnabled() && (!confirmed || polled)) {
                    // The confirmation closed and a poll ran instead of the maintenance.
                    again->click();
                    confirmed = false;
                }
                return false;
            },
            60s))
            << action << " never started";
        ASSERT_TRUE(testing::processEventsUntil(done, 30s))
            << action << ": " << controller().error().value_or("no error");
    }
    // Presses the button once it shows, enabled, and `idle` holds.
    void pressWhen(const std::string& id, const std::function<bool()>& idle,
                   const std::string& shot) {
        if (!shot.empty()) {
            ASSERT_TRUE(testing::processEventsUntil(
                [&] { return find(id) && find(id)->isEnabled() && idle(); }, 30s))
                << id << " never became pressable";
            testing::saveScreenshot(*window_, shot, 760);
        }
        pressOnceReady(*window_, id, idle);
    }
    // Presses the button `id` of `in` in the same turn of the event loop that finds it enabled
    // with `ready` holding. Painting a screenshot runs the loop, and a poll that starts meanwhile
    // turns the button off or draws it anew; a press on the button found before then is lost.
    static void pressOnceReady(QWidget& in, const std::string& id,
                               const std::function<bool()>& ready) {
        ASSERT_TRUE(testing::processEventsUntil(
            [&] {
                auto* button = in.findChild<QPushButton*>(QString::fromStdString(id));
                if (!button || !button->isEnabled() || !ready())
                    return false;
                button->click();
                return true;
            },
            30s))
            << id << " never became pressable";
    }
    // The window at a person's sizes, scrolled to `shown`, and once more in a dark theme at the
    // default size.
    void shootAt(const std::string& name, const std::string& shown) {
        const QSize standard{PelkoHostSetupApp::kWindowWidth, PelkoHostSetupApp::kWindowHeight};
        const auto shoot = [&](const std::string& file, QSize size) {
            window_->resize(size);
            for (int pass = 0; pass < 4; ++pass) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
            if (auto* widget = window_->findChild<QWidget*>(QString::fromStdString(shown)))
                rootView().dashboard()->ensureWidgetVisible(widget, 24, 48);
            else
                ADD_FAILURE() << file << ": no " << shown;
            EXPECT_FALSE(testing::saveScreenshotAt(*window_, file, size).empty()) << file;
        };
        for (const QSize size : {QSize(900, 600), standard, QSize(1600, 1000)})
            shoot(name + "-" + std::to_string(size.width()) + "x" + std::to_string(size.height()),
                  size);
        const QPalette light = QApplication::palette();
        const QPalette dark = testing::darkPalette();
        QApplication::setPalette(dark);
        redrawInPalette();
        shoot(name + "-dark", standard);
        QApplication::setPalette(light);
        redrawInPalette();
        window_->resize(standard);
    }
    // Whether `widget` lies whole inside the dashboard's visible part.
    bool inSight(QWidget& widget) {
        auto* viewport = rootView().dashboard()->viewport();
        const QRect place(widget.mapTo(viewport, QPoint(0, 0)), widget.size());
        return viewport->rect().contains(place);
    }
    // Scrolled as a person does to a button below the window's edge: down until it shows.
    void scrollDownTo(const std::string& id) {
        HostSetupView* dashboard = rootView().dashboard();
        dashboard->verticalScrollBar()->setValue(0);
        dashboard->ensureWidgetVisible(widgetNamed(id));
        testing::OffscreenApplication::drainEvents();
    }
    // "Sign in to Claude Code" clicked where the window scrolls to it, until the host asks for the
    // code: the row that asks, with the keyboard on its field, or empty if it never asked.
    std::string openClaudeCodeSignIn() {
        auto& accounts = *app_->composition()->accounts;
        const std::string add = "accounts.claude.add";
        if (!testing::processEventsUntil(
                [&] { return find(add) && find(add)->isEnabled() && !accounts.busy(); }, 30s))
            return {};
        scrollDownTo(add);
        QTest::mouseClick(find(add), Qt::LeftButton);
        const std::string row = claudeCodeRowAskingForCode();
        if (auto* field = row.empty() ? nullptr
                                      : window_->findChild<QLineEdit*>(
                                            QString::fromStdString(row + ".signIn.input")))
            field->setFocus(Qt::TabFocusReason);
        return row;
    }
    void uninstall() {
        bool ended = false;
        boost::asio::co_spawn(main_.get_executor(),
                              controller().maintain(HostSetupMaintenance::uninstall, true),
                              [&](std::exception_ptr) { ended = true; });
        ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }, 30s));
    }
    // Scrolled down until the box stands at the window's top, far below the column's head.
    void scrollToTheTopOf(const std::string& box) {
        HostSetupView* dashboard = rootView().dashboard();
        dashboard->verticalScrollBar()->setValue(
            widgetNamed(box)->mapTo(dashboard->widget(), QPoint(0, 0)).y() - 24);
        testing::OffscreenApplication::drainEvents();
        ASSERT_FALSE(inSight(*widgetNamed("dashboard.title"))) << "the column's head in view";
    }
    // Pressed from the keyboard, in the same turn of the event loop that finds the button enabled
    // with `ready` holding: reached by Tab, then Space.
    void pressWithTheKeyboard(const std::string& id, const std::function<bool()>& ready) {
        ASSERT_TRUE(testing::processEventsUntil(
            [&] {
                QPushButton* button = find(id);
                if (!button || !button->isEnabled() || !ready())
                    return false;
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, Qt::Key_Space);
                return true;
            },
            30s))
            << id << " never became pressable";
    }
    // The stopped host's data deleted to completion, as its box's buttons do.
    void deleteTheHostsData() {
        auto& erasure = *app_->composition()->dataErasure;
        ASSERT_TRUE(testing::processEventsUntil([&] { return !erasure.state().busy; }, 30s));
        run([&] { return erasure.inspect(); });
        run([&] { return erasure.prepareReview(); });
        ASSERT_FALSE(erasure.state().intents.empty()) << erasure.state().error.value_or("");
        erasure.requestConfirmation(erasure.state().intents.front());
        run([&] { return erasure.confirm(); });
        ASSERT_TRUE(testing::processEventsUntil(
            [&] {
                const auto& intents = erasure.state().intents;
                return !erasure.state().busy && !intents.empty() && intents.front().record &&
                       intents.front().record->phase == HostDataErasureRecord::Phase::complete;
            },
            60s))
            << erasure.state().error.value_or("no error");
    }
};

TEST_F(HostSetupAppDashboardRoadTest, StopInspectReviewAndEraseToComplete) {
    installFromTheDashboard();
    auto& erasure = *app_->composition()->dataErasure;
    const auto erasureIdle = [&] { return !erasure.state().busy; };
    // While the host runs, inspecting and preparing could only be refused: both are off, with
    // the erasure's own reason; reading the saved operations is not.
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            return erasureIdle() && find("erasure.reload") && find("erasure.reload")->isEnabled();
        },
        30s));
    for (const char* off : {"erasure.inspect", "erasure.prepare"})
        EXPECT_FALSE(find(off)->isEnabled()) << off;
    auto* reason = window_->findChild<QLabel*>("erasure.actions.reason");
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->text().toStdString(),
              "Stop the reviewed host and finish any update before deleting its data.");
    shootAt("erase-1-running-box", "erasure.actions");
    maintain("stop", false, "erase-1-running");
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return erasureIdle() && find("erasure.inspect")->isEnabled(); }, 30s));
    EXPECT_TRUE(find("erasure.prepare")->isEnabled());
    EXPECT_FALSE(window_->findChild<QWidget*>("erasure.actions.reason"));
    shootAt("erase-2-stopped-box", "erasure.actions");
    // A key review prepared on this host, which its erasure leaves behind as a saved operation.
    auto& trust = *app_->composition()->trust;
    const auto trustIdle = [&] { return !trust.state().busy; };
    pressWhen("trust.prepare", trustIdle, "");
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return trustIdle() && !trust.state().records.empty(); }, 30s))
        << trust.state().error.value_or("no error");
    const std::string key = "trust.record." + trust.state().records.front().id.string();
    ASSERT_TRUE(find(key + ".step.prepare"));
    pressWhen("erasure.inspect", erasureIdle, "erase-2-stopped");
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return erasureIdle() && erasure.state().inspection; }, 30s))
        << erasure.state().error.value_or("no error");
    pressWhen("erasure.prepare", erasureIdle, "erase-3-inspected");
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return erasureIdle() && !erasure.state().intents.empty(); }, 30s))
        << erasure.state().error.value_or("no error");
    const std::string intent = "erasure.intent." + erasure.state().intents.front().id.string();
    pressWhen(intent + ".review", erasureIdle, "erase-4-reviewed");
    pressWhen("erasure.confirmation.confirm", erasureIdle, "erase-5-confirmation");
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            const auto& intents = erasure.state().intents;
            return erasureIdle() && !intents.empty() && intents.front().record &&
                   intents.front().record->phase == HostDataErasureRecord::Phase::complete;
        },
        60s))
        << erasure.state().error.value_or("no error");
    EXPECT_FALSE(find(intent + ".review")) << "a complete erasure is not reviewed again";
    // The stop's message said the identity and history stay saved: no longer so.
    if (auto* message = window_->findChild<QLabel*>("dashboard.message")) {
        EXPECT_EQ(message->text().toStdString().find("retained"), std::string::npos)
            << message->text().toStdString();
    }
    EXPECT_FALSE(window_->findChild<QWidget*>("dashboard.error.text"));
    testing::saveScreenshot(*window_, "erase-6-complete", 760);

    // What the erasure leaves is a state the window reads and moves on from: the host starts
    // afresh, its readout is read, and a replacement can be made beside it once it is stopped.
    // The host starts with a new identity, which the window names and offers to take: the
    // owner deleted the old one's data.
    maintain("start", true, "erase-7-start");
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return find("dashboard.error.adopt") && !controller().busy(); }, 30s))
        << controller().error().value_or("no error");
    EXPECT_TRUE(controller().replacedHost());
    // The new host is what the deletion led to, not a failure: only its notice shows.
    EXPECT_FALSE(window_->findChild<QWidget*>("dashboard.error.text"));
    EXPECT_TRUE(window_->findChild<QWidget*>("dashboard.error.reason"));
    testing::saveScreenshot(*window_, "erase-8-new-host", 760);
    // A poll that starts between a look and the press takes the press's turn: pressed again
    // until the new host is taken. Pressed as a person does, the button takes the focus first.
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            if (!controller().replacedHost())
                return true;
            if (auto* adopt = find("dashboard.error.adopt");
                adopt && adopt->isEnabled() && !controller().busy()) {
                rootView().dashboard()->ensureWidgetVisible(adopt, 24, 48);
                adopt->setFocus(Qt::MouseFocusReason);
                adopt->click();
            }
            return false;
        },
        60s));
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            return !controller().busy() && controller().readout().has_value() && trustIdle() &&
                   erasureIdle();
        },
        30s))
        << controller().error().value_or("no error") << " / "
        << controller().errorDetails().value_or("");
    EXPECT_FALSE(controller().error()) << controller().errorDetails().value_or("");
    EXPECT_FALSE(controller().replacedHost());
    EXPECT_FALSE(find("dashboard.error.adopt"));
    // What the new host brought is in sight: its id. (Its focus is the dashboard's own test's:
    // the offscreen window painted for screenshots is never the active one, and a redraw of an
    // inactive window keeps no focus.)
    auto* shownID = window_->findChild<QWidget*>("dashboard.identity.hostID");
    ASSERT_TRUE(shownID);
    EXPECT_TRUE(inSight(*shownID));
    // Nothing the boxes held of the erased host acts on it any more: its inspection is gone and
    // its key review offers no step.
    EXPECT_FALSE(erasure.state().inspection);
    EXPECT_FALSE(window_->findChild<QWidget*>("erasure.inspection.host"));
    ASSERT_TRUE(window_->findChild<QWidget*>(QString::fromStdString(key + ".otherHost")));
    for (QPushButton* button : window_->findChildren<QPushButton*>())
        EXPECT_FALSE(button->objectName().startsWith(QString::fromStdString(key + ".step.")))
            << button->objectName().toStdString();
    testing::saveScreenshot(*window_, "erase-9-started", 760);
    shootAt("erase-9-new-host", "dashboard.identity.hostID");
    shootAt("erase-9-new-host-keys", key);
    maintain("stop", false, "");
    auto& replacements = *app_->composition()->replacement;
    ASSERT_TRUE(testing::processEventsUntil([&] { return !replacements.state().busy; }, 30s));
    pressWhen(
        "replacement.create", [&] { return !replacements.state().busy; }, "erase-10-stopped");
    auto* box = dynamic_cast<HostReplacementView*>(rootView().dashboard()->replacement());
    ASSERT_TRUE(box);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            return box->sheet() != nullptr ||
                   (replacements.state().error && !replacements.state().busy);
        },
        60s));
    ASSERT_TRUE(box->sheet()) << replacements.state().error.value_or("") << " / "
                              << replacements.state().errorDetails.value_or("");
    auto* confirm = box->sheet()->findChild<QPushButton*>("replacementSheet.confirm");
    ASSERT_TRUE(confirm);
    confirm->click();
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return replacementSettled(replacements.state()); }, 60s));
    EXPECT_FALSE(replacements.state().error) << replacements.state().errorDetails.value_or("");
    testing::saveScreenshot(*window_, "erase-11-replacement-ready", 760);

    uninstall();
}

TEST_F(HostSetupAppDashboardRoadTest, PublishANewKeyThenAddADeviceForItInThePairingSheet) {
    installFromTheDashboard();
    auto& trust = *app_->composition()->trust;
    const auto trustIdle = [&] { return !trust.state().busy; };
    maintain("stop", false, "");
    pressWhen("trust.prepare", trustIdle, "key-1-stopped");
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return trustIdle() && !trust.state().records.empty(); }, 30s))
        << trust.state().error.value_or("no error");
    const std::string record = "trust.record." + trust.state().records.front().id.string();
    for (const char* step : {"prepare", "publish"}) {
        pressWhen(record + ".step." + step, trustIdle, std::string("key-2-") + step);
        pressWhen("trust.confirmation.confirm", trustIdle, "");
        ASSERT_TRUE(testing::processEventsUntil(
            [&] { return trustIdle() && !trust.state().confirmation; }, 60s));
        ASSERT_FALSE(trust.state().error) << step << ": " << *trust.state().error;
    }
    maintain("start", true, "key-3-published");

    // The new key's pairing sheet adds a device under it.
    pressWhen(record + ".newKey.manage", trustIdle, "key-4-running");
    ASSERT_TRUE(testing::processEventsUntil([&] { return rootView().pairing() != nullptr; }));
    auto* sheet = rootView().pairing();
    auto& sheetController = sheet->sheet().controller();
    const auto sheetFind = [&](QWidget& in, const char* id) {
        return in.findChild<QPushButton*>(QString::fromLatin1(id));
    };
    const auto sheetIdle = [&] { return !sheetController.busy(); };
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            auto* add = sheetFind(*sheet, "devices.add");
            return add && add->isEnabled() && sheetIdle();
        },
        30s))
        << sheetController.error().value_or("no error") << " / "
        << sheetController.errorDetails().value_or("");
    testing::saveScreenshot(*sheet, "key-5-pairing-sheet", 620);
    pressOnceReady(*sheet, "devices.add", sheetIdle);
    ASSERT_TRUE(testing::processEventsUntil([&] { return sheet->adding() != nullptr; }));
    auto* adding = sheet->adding();
    pressOnceReady(*adding, "onboarding.add.make", sheetIdle);
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return sheetController.invitation().has_value(); }, 30s))
        << sheetController.error().value_or("no error");
    const std::string key = enroll(*sheetController.invitation(), "control");
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            auto* approve = sheetFind(*adding, "onboarding.approve.confirm");
            return approve && approve->isEnabled() && sheetIdle();
        },
        30s))
        << sheetController.error().value_or("no error");
    testing::saveScreenshot(*adding, "key-6-approve", 620);
    pressOnceReady(*adding, "onboarding.approve.confirm", sheetIdle);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            const auto& readout = sheetController.readout();
            if (!readout)
                return false;
            for (const auto& device : readout->inventory.devices)
                if (device.id() == key)
                    return device.status.state == CoreDeviceStatus::State::approved;
            return false;
        },
        30s))
        << sheetController.error().value_or("no error");
    testing::saveScreenshot(*sheet, "key-7-approved", 620);

    uninstall();
}

// On a laptop's screen (its own test entry runs it on one of 1280 by 800), Stop clicked while
// another window is active: the keyboard the window gives back once it is active is on the
// confirmation's safe choice, in sight, and Tab goes on to the confirmation's other button
// rather than to the head of the column 2,400 points above. Return on Cancel gives the keyboard
// back to Stop, not to Uninstall beside it.
TEST_F(HostSetupAppDashboardRoadTest, StopClickedInAWindowThatIsNotActiveAsksWithTheKeyboard) {
    installFromTheDashboard();
    const std::string stop = "maintenance.button.stop";
    const std::string cancel = "maintenance.confirmation.cancel";
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return find(stop) && find(stop)->isEnabled() && !controller().busy(); }, 30s));
    scrollDownTo(stop);
    QWidget other;
    other.resize(320, 200);
    other.show();
    activate(other);

    QTest::mouseClick(find(stop), Qt::LeftButton);
    ASSERT_TRUE(testing::processEventsUntil([&] { return find(cancel) != nullptr; }));
    EXPECT_EQ(testing::focusName(window_->focusWidget()), cancel) << "what the window gives back";
    activate(*window_);
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), cancel);
    EXPECT_TRUE(inSight(*find(cancel)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), "maintenance.confirmation.confirm");
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(inSight(*QApplication::focusWidget()));

    find(cancel)->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(find(cancel), Qt::Key_Return);
    ASSERT_TRUE(testing::processEventsUntil([&] { return find(cancel) == nullptr; }));
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), stop);
    EXPECT_TRUE(running(true)()) << "Cancel stops nothing";
    uninstall();
}

// On a laptop's screen, the replacement's review opens with the keyboard on Cancel; after Create
// and Start the ready replacement's row, opened below the window's edge, comes into view with
// the keyboard on its Open Replacement….
TEST_F(HostSetupAppDashboardRoadTest, CreateAndStartBringsTheReadyReplacementIntoViewAndFocus) {
    installFromTheDashboard();
    maintain("stop", false, "");
    auto& replacements = *app_->composition()->replacement;
    const auto idle = [&] {
        return !replacements.state().busy && find("replacement.create") &&
               find("replacement.create")->isEnabled();
    };
    ASSERT_TRUE(testing::processEventsUntil(idle, 30s));
    activate(*window_);
    scrollDownTo("replacement.create");
    QTest::mouseClick(find("replacement.create"), Qt::LeftButton);
    auto* box = dynamic_cast<HostReplacementView*>(rootView().dashboard()->replacement());
    ASSERT_TRUE(box);
    ASSERT_TRUE(testing::processEventsUntil([&] { return box->sheet() != nullptr; }, 60s))
        << replacements.state().errorDetails.value_or("");
    ASSERT_TRUE(QTest::qWaitForWindowActive(box->sheet()));
    testing::OffscreenApplication::drainEvents();
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), "replacementSheet.cancel");

    QTest::mouseClick(box->sheet()->findChild<QPushButton*>("replacementSheet.confirm"),
                      Qt::LeftButton);
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return replacementSettled(replacements.state()); }, 60s));
    ASSERT_FALSE(replacements.state().error) << replacements.state().errorDetails.value_or("");
    const std::string row = "replacement.row." + replacements.state().records.front().id.string();
    activate(*window_);
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), row + ".primary");
    for (const std::string& id : {row + ".title", row + ".primary"}) {
        ASSERT_TRUE(widgetNamed(id)) << id;
        EXPECT_TRUE(inSight(*widgetNamed(id))) << id;
    }
    EXPECT_EQ(find(row + ".primary")->text().toStdString(), "Open Replacement…");
    uninstall();
}

// On a laptop's screen, a start pressed down at the maintenance box of a stopped host whose
// program has gone: the failure's row at the column's head comes into view with the keyboard on
// its Copy Details, the stop's outcome no longer reads beside it, and the missing program is named
// once. Its screenshots show it in light and dark.
TEST_F(HostSetupAppDashboardRoadTest, AFailedStartFarDownShowsItsFailureWithTheKeyboard) {
    installFromTheDashboard();
    maintain("stop", false, "");
    ASSERT_TRUE(controller().message());
    const std::string start = "maintenance.button.start";
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return find(start) && find(start)->isEnabled() && !controller().busy(); }, 30s));
    std::filesystem::remove(configuration().executableURL());
    activate(*window_);
    // Scrolled down until the maintenance box stands at the window's top.
    HostSetupView* dashboard = rootView().dashboard();
    dashboard->verticalScrollBar()->setValue(
        widgetNamed("maintenance")->mapTo(dashboard->widget(), QPoint(0, 0)).y() - 24);
    testing::OffscreenApplication::drainEvents();
    ASSERT_TRUE(inSight(*find(start)));
    ASSERT_FALSE(inSight(*widgetNamed("dashboard.title"))) << "the column's head in view";

    QTest::mouseClick(find(start), Qt::LeftButton);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return !controller().busy() && controller().error().has_value(); }, 30s));
    testing::OffscreenApplication::drainEvents();
    ASSERT_TRUE(widgetNamed("dashboard.error"));
    EXPECT_TRUE(inSight(*widgetNamed("dashboard.error")));
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), "dashboard.error.copyDetails");
    EXPECT_FALSE(widgetNamed("dashboard.message")) << "the stop's outcome beside the failure";
    EXPECT_EQ(testing::sentencesShownTwice(*rootView().dashboard()->widget()),
              std::vector<std::string>{});
    shootInPlace("failed-start-in-view");
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), "dashboard.error.copyDetails");
    shootAt("failed-start", "dashboard.error");
    uninstall();
}

// On a laptop's screen, an account signed in from the dashboard with the code its page gives:
// once the code is submitted the keyboard is on "Manage usage with provider", which shows it is,
// as wide as its words. Its screenshots show it in light and dark.
TEST_F(HostSetupAppDashboardRoadTest, TheUsageLinkShowsTheKeyboardOnceACodeSignsIn) {
    installFromTheDashboard();
    activate(*window_);
    const std::string row = openClaudeCodeSignIn();
    ASSERT_FALSE(row.empty()) << "the host never asked for the code";
    auto* field = window_->findChild<QLineEdit*>(QString::fromStdString(row + ".signIn.input"));
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "typed-code");
    QPushButton* submit = find(row + ".signIn.submit");
    ASSERT_TRUE(submit);
    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(testing::processEventsUntil(claudeCodeSignedIn(row), 30s))
        << "the account never signed in";
    testing::OffscreenApplication::drainEvents();
    auto* link = qobject_cast<QPushButton*>(widgetNamed(row + ".usage"));
    ASSERT_TRUE(link);
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), row + ".usage");
    EXPECT_TRUE(inSight(*link));
    EXPECT_LT(link->width(), link->fontMetrics().horizontalAdvance(link->text()) + 40)
        << "as wide as its words, not its row";
    const QImage focused = link->grab().toImage();
    shootInPlace("usage-link-focused");
    // Drawn anew by the shots: the same link, now without the keyboard.
    link = qobject_cast<QPushButton*>(widgetNamed(row + ".usage"));
    ASSERT_TRUE(link);
    QTest::keyClick(link, Qt::Key_Tab);
    testing::OffscreenApplication::drainEvents();
    ASSERT_NE(testing::focusName(QApplication::focusWidget()), row + ".usage");
    EXPECT_NE(link->grab().toImage(), focused) << "the link shows no mark of the keyboard";
    uninstall();
}

// On a laptop's screen, the key change's reason picked from the keyboard: the picker opens its
// list over itself on the reason it shows, marked as the current one, and the other one picked
// shows the warning that goes with it. Its screenshots show the list open in light and dark.
TEST_F(HostSetupAppDashboardRoadTest, TheKeyChangesReasonIsPickedFromItsList) {
    installFromTheDashboard();
    maintain("stop", false, "");
    activate(*window_);
    const QString id = QStringLiteral("trust.reason.picker");
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            auto* picker = window_->findChild<QComboBox*>(id);
            return picker && picker->isEnabled();
        },
        30s));
    scrollDownTo("trust.reason.picker");
    QComboBox* picker = nullptr;
    // Opened in each palette, since a redraw in another draws a new picker with its list closed.
    for (const auto& [look, palette] : {std::pair{"light", QApplication::palette()},
                                        std::pair{"kde-dark", testing::kdeBreezeDarkPalette()}}) {
        testing::ScopedPalette scoped(palette);
        redrawInPalette();
        testing::OffscreenApplication::drainEvents();
        picker = window_->findChild<QComboBox*>(id);
        ASSERT_TRUE(picker);
        picker->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker, Qt::Key_Space);
        ASSERT_TRUE(testing::processEventsUntil([&] { return picker->view()->isVisible(); }));
        testing::OffscreenApplication::drainEvents();
        EXPECT_EQ(picker->currentText().toStdString(), "Routine key change");
        EXPECT_EQ(picker->view()->currentIndex().row(), picker->currentIndex());
        EXPECT_TRUE(picker->view()->selectionModel()->isSelected(picker->view()->currentIndex()))
            << "the current reason is not marked";
        EXPECT_TRUE(testing::saveAsShown(*window_, std::string("reason-picker-open-") + look));
        if (std::string_view(look) == "light")
            QTest::keyClick(picker->view(), Qt::Key_Escape);
    }
    QTest::keyClick(picker->view(), Qt::Key_Down);
    QTest::keyClick(picker->view(), Qt::Key_Return);
    ASSERT_TRUE(testing::processEventsUntil([&] {
        auto* shown = window_->findChild<QComboBox*>(id);
        return shown && shown->currentText() == QStringLiteral("Suspected key compromise");
    }));
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), "trust.reason.picker");
    EXPECT_TRUE(widgetNamed("trust.reason.warning")) << "the warning of a suspected compromise";
    uninstall();
}

// A refused code is read in its own provider's section: "bad code" typed for Claude Code and sent
// with Return is refused, and the refusal shows in Claude Code's row, between its heading and
// Codex's, not under Codex's sign-in button. A Codex sign-in the host refuses says so under
// Codex's heading. Its screenshots show the Claude Code refusal in light and dark.
TEST_F(HostSetupAppDashboardRoadTest, ARefusalShowsInItsOwnProvidersSection) {
    installFromTheDashboard();
    auto& accounts = *app_->composition()->accounts;
    activate(*window_);
    const std::string claude = openClaudeCodeSignIn();
    ASSERT_FALSE(claude.empty()) << "the host never asked for the code";
    auto* field = window_->findChild<QLineEdit*>(QString::fromStdString(claude + ".signIn.input"));
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "bad code");
    // Return on the field as it is drawn once it holds the code.
    testing::OffscreenApplication::drainEvents();
    QWidget* typed = QApplication::focusWidget();
    ASSERT_TRUE(typed);
    ASSERT_EQ(testing::focusName(typed), claude + ".signIn.input");
    QTest::keyClick(typed, Qt::Key_Return);
    const std::string refusal = "That code doesn’t look right. Copy it again from the page.";
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            auto* shown = qobject_cast<QLabel*>(widgetNamed(claude + ".error"));
            return shown && shown->text().toStdString() == refusal && !accounts.busy();
        },
        30s))
        << "no refusal in Claude Code's row; the error: " << accounts.error().value_or("none");
    testing::OffscreenApplication::drainEvents();
    EXPECT_FALSE(widgetNamed("accounts.error")) << "the refusal under the whole list";
    const auto top = [&](const std::string& id) {
        QWidget* widget = widgetNamed(id);
        EXPECT_TRUE(widget) << id;
        return widget ? widget->mapTo(window_.get(), QPoint(0, 0)).y() : 0;
    };
    const int shownAt = top(claude + ".error");
    EXPECT_GT(shownAt, top("accounts.claude.header"));
    EXPECT_LT(shownAt + widgetNamed(claude + ".error")->height(), top("accounts.codex.header"))
        << "the refusal lies under Codex's heading";
    rootView().dashboard()->ensureWidgetVisible(widgetNamed("accounts.codex.add"), 24, 24);
    rootView().dashboard()->ensureWidgetVisible(widgetNamed(claude + ".error"), 24, 24);
    testing::OffscreenApplication::drainEvents();
    EXPECT_TRUE(inSight(*widgetNamed(claude + ".error")));
    shootInPlace("refusal-under-claude-code");

    // Codex: the host refuses the sign-in of the account just added.
    const std::string codexAdd = "accounts.codex.add";
    QPushButton* cancel = find(claude + ".cancel");
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            return find(codexAdd) && find(codexAdd)->isEnabled() && !accounts.busy() &&
                   !accounts.signingIn();
        },
        30s));
    hook("refuse.json", {{"method", "host.accounts.login"}, {"code", "AccountUnavailable"}});
    QTest::mouseClick(find(codexAdd), Qt::LeftButton);
    std::string codex;
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            const auto rows = accounts.rows(HostAccountProvider::codex);
            if (rows.empty() || accounts.signingIn() || !accounts.error())
                return false;
            codex = hostAccountRowID(rows[0].id());
            return widgetNamed(codex + ".error") != nullptr;
        },
        30s))
        << "no refusal in Codex's row; the error: " << accounts.error().value_or("none");
    EXPECT_FALSE(widgetNamed(claude + ".error"));
    EXPECT_FALSE(widgetNamed("accounts.error"));
    EXPECT_GT(top(codex + ".error"), top("accounts.codex.header"));
    uninstall();
}

// On a laptop's screen, Uninstall pressed far down at the maintenance box, which it leaves
// empty: the install form comes back at the column's head, and its "Install and start at login"
// comes wholly into view with the keyboard on it. Its screenshots show it in light and dark.
TEST_F(HostSetupAppDashboardRoadTest, AnUninstallFarDownBringsTheInstallControlWithTheKeyboard) {
    installFromTheDashboard();
    const std::string uninstall = "maintenance.button.uninstall";
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return find(uninstall) && find(uninstall)->isEnabled() && !controller().busy(); },
        30s));
    activate(*window_);
    scrollToTheTopOf("maintenance");
    find(uninstall)->setFocus(Qt::TabFocusReason);
    const std::string install = "dashboard.install.submit";
    maintainUntil(
        "uninstall",
        [&] { return !controller().busy() && find(install) && find(install)->isEnabled(); }, "");
    testing::OffscreenApplication::drainEvents();
    ASSERT_TRUE(find(install));
    EXPECT_TRUE(inSight(*find(install)));
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), install);
    shootInPlace("uninstalled-install-in-view");
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), install);
}

// On a laptop's screen, once the host's data is deleted, Start pressed far down at the
// maintenance box: the host answers with a new identity, whose notice at the column's head comes
// into view with the keyboard on its "Use the new host"; pressed, the keyboard goes on to a
// control after the new host's id, not to the id's line, which would show no mark of it. Its
// screenshots show the notice in light and dark.
TEST_F(HostSetupAppDashboardRoadTest, AStartFarDownAfterADeletionBringsTheNewHostsNotice) {
    installFromTheDashboard();
    maintain("stop", false, "");
    deleteTheHostsData();
    const std::string start = "maintenance.button.start";
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return find(start) && find(start)->isEnabled() && !controller().busy(); }, 30s));
    activate(*window_);
    scrollToTheTopOf("maintenance");
    pressWithTheKeyboard(start, [&] { return !controller().busy(); });
    const std::string adopt = "dashboard.error.adopt";
    // The polls that read the same new host meanwhile leave the notice standing, with the
    // keyboard on its button.
    const auto noticeWithTheKeyboard = [&] {
        return !controller().busy() && find(adopt) && find(adopt)->isEnabled() &&
               widgetNamed("dashboard.error.reason") &&
               testing::focusName(QApplication::focusWidget()) == adopt;
    };
    ASSERT_TRUE(testing::processEventsUntil(noticeWithTheKeyboard, 30s))
        << controller().error().value_or("no error") << "; the keyboard on "
        << testing::focusName(QApplication::focusWidget());
    for (const std::string& id : {std::string("dashboard.error.reason"), adopt}) {
        ASSERT_TRUE(widgetNamed(id)) << id;
        EXPECT_TRUE(inSight(*widgetNamed(id))) << id;
    }
    shootInPlace("new-host-notice-in-view");
    EXPECT_TRUE(testing::processEventsUntil(noticeWithTheKeyboard, 30s))
        << "the keyboard on " << testing::focusName(QApplication::focusWidget());

    // A poll that starts between a look and the press takes the press's turn: pressed again
    // until the new host is taken.
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            if (!controller().replacedHost())
                return true;
            if (QPushButton* button = find(adopt);
                button && button->isEnabled() && !controller().busy()) {
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, Qt::Key_Space);
            }
            return false;
        },
        60s));
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return !controller().busy() && controller().readout().has_value(); }, 30s))
        << controller().error().value_or("no error");
    testing::OffscreenApplication::drainEvents();
    auto* shownID = widgetNamed("dashboard.identity.hostID");
    ASSERT_TRUE(shownID);
    EXPECT_TRUE(inSight(*shownID));
    QWidget* keyboard = QApplication::focusWidget();
    ASSERT_TRUE(keyboard);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(keyboard))
        << testing::focusName(keyboard) << " is no button";
    EXPECT_TRUE(inSight(*keyboard)) << testing::focusName(keyboard);
    uninstall();
}

// On a laptop's screen, "Prepare key-change review" pressed near the window's lower edge: the
// review it prepared, drawn below the button, comes into view with the keyboard on its first
// step. A press that brings nothing new moves nothing.
TEST_F(HostSetupAppDashboardRoadTest, AKeyChangeReviewPreparedFarDownComesIntoViewWithItsStep) {
    installFromTheDashboard();
    maintain("stop", false, "");
    auto& trust = *app_->composition()->trust;
    const auto idle = [&] { return !trust.state().busy && !controller().busy(); };
    const std::string prepare = "trust.prepare";
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return idle() && find(prepare) && find(prepare)->isEnabled(); }, 30s));
    ASSERT_TRUE(trust.state().records.empty());
    activate(*window_);
    scrollDownTo(prepare);
    pressWithTheKeyboard(prepare, idle);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return !trust.state().busy && !trust.state().records.empty(); }, 30s))
        << trust.state().error.value_or("no error");
    testing::OffscreenApplication::drainEvents();
    const std::string record = "trust.record." + trust.state().records.front().id.string();
    const std::string step = record + ".step.prepare";
    for (const std::string& id : {record + ".heading", step}) {
        ASSERT_TRUE(widgetNamed(id)) << id;
        EXPECT_TRUE(inSight(*widgetNamed(id))) << id;
    }
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), step);

    // "Refresh status" at the column's foot, which finds nothing new, moves neither the keyboard
    // nor the view.
    const std::string refresh = "dashboard.status.refresh";
    scrollDownTo(refresh);
    const int stood = find(refresh)->mapTo(rootView().dashboard()->viewport(), QPoint(0, 0)).y();
    pressWithTheKeyboard(refresh, idle);
    // The refresh reads the host through its service manager, over many turns of the event loop.
    ASSERT_TRUE(testing::processEventsUntil([&] { return controller().busy(); }, 30s));
    ASSERT_TRUE(testing::processEventsUntil(idle, 30s));
    testing::OffscreenApplication::drainEvents();
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), refresh);
    EXPECT_EQ(find(refresh)->mapTo(rootView().dashboard()->viewport(), QPoint(0, 0)).y(), stood);
    uninstall();
}

// On a laptop's screen, "Prepare deletion review" pressed from the keyboard far down: the
// review it saves lands below the window's edge, and comes into view with the keyboard on its
// "Review deletion…".
TEST_F(HostSetupAppDashboardRoadTest, ADeletionReviewPreparedFarDownComesIntoViewWithItsStep) {
    installFromTheDashboard();
    maintain("stop", false, "");
    auto& erasure = *app_->composition()->dataErasure;
    const auto idle = [&] { return !erasure.state().busy && !controller().busy(); };
    ASSERT_TRUE(testing::processEventsUntil(idle, 30s));
    run([&] { return erasure.inspect(); });
    const std::string prepare = "erasure.prepare";
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return idle() && find(prepare) && find(prepare)->isEnabled(); }, 30s));
    ASSERT_TRUE(erasure.state().intents.empty());
    activate(*window_);
    scrollDownTo(prepare);
    pressWithTheKeyboard(prepare, idle);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return idle() && !erasure.state().intents.empty(); }, 30s))
        << erasure.state().error.value_or("no error");
    testing::OffscreenApplication::drainEvents();
    const std::string review =
        "erasure.intent." + erasure.state().intents.front().id.string() + ".review";
    ASSERT_TRUE(widgetNamed(review));
    EXPECT_TRUE(inSight(*widgetNamed(review)));
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), review);
    uninstall();
}

} // namespace
} // namespace pelko::app
