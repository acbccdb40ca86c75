// The window on the screen it opens on: within the screen's room (the sizes it asks for where
// they fit), the step's actions in view at every size a person may give it while the step itself
// scrolls, and the dashboard never wider than the window. Its own test entries run it on a
// laptop's 1280 by 800 screen, on that screen scaled by 2 (640 by 400 points) and in a dark theme;
// each screen is saved at the window's least size, the size it opens at and the screen's whole
// room.

#include "app/foundation/screen_room.h"
#include "app/shell/tests/host_setup_app_road_fixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

using namespace std::chrono_literals;

// "1280x800", or "1280x800@2x" on a screen scaled by 2: the screen's own pixels.
std::string screenName() {
    const QSize pixels = testing::testScreenSize();
    std::string name = std::to_string(pixels.width()) + "x" + std::to_string(pixels.height());
    if (const qreal ratio = qApp->devicePixelRatio(); ratio != 1.0)
        name += "@" + QString::number(ratio).toStdString() + "x";
    if (qEnvironmentVariableIsSet("PELKO_TEST_DARK"))
        name += "-dark";
    return name;
}

QRect placeIn(const QWidget& window, const QWidget& widget) {
    return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
}

class HostSetupAppWindowTest : public road_test::HostSetupAppRoadFixture {
  protected:
    QSize least() const { return window_->minimumSizeHint().expandedTo(window_->minimumSize()); }
    // The button is whole inside the window, not below its edge nor scrolled out of it.
    void expectInView(const std::string& id, const std::string& where) const {
        QPushButton* button = find(id);
        ASSERT_TRUE(button) << id << " " << where;
        EXPECT_TRUE(button->isVisible()) << id << " " << where;
        EXPECT_TRUE(window_->rect().contains(placeIn(*window_, *button)))
            << id << " at " << where << ": " << placeIn(*window_, *button).y() << " of "
            << window_->height();
    }
    // The window at its least size, at the size it opened at and at the screen's room: every text
    // whole and `action` (when one is named) in view at each.
    void shootEverySize(const std::string& screen, const std::string& action,
                        const std::function<void(const std::string&)>& check = {}) {
        const QSize opened = window_->size();
        const QSize room = screenRoom(*window_);
        const std::vector<std::pair<std::string, QSize>> sizes{
            {"least", least()}, {"opened", opened}, {"room", room}};
        for (const auto& [label, size] : sizes) {
            const std::string name = "window-" + screen + "-" + screenName() + "-" + label;
            SCOPED_TRACE(name);
            EXPECT_FALSE(testing::saveScreenshotAt(*window_, name, size).empty());
            if (!action.empty())
                expectInView(action, name);
            if (check)
                check(name);
        }
        window_->resize(opened);
    }
};

TEST_F(HostSetupAppWindowTest, TheOnboardingOpensWithinTheScreenWithItsStepActionsInView) {
    start();
    const QSize room = screenRoom(*window_);
    ASSERT_TRUE(rootView().onboarding());
    ASSERT_TRUE(waitFor("Install and start", [&] { return find("onboarding.running.install"); }));
    // The sizes asked for where the screen has room for them, the room where it has not.
    const QSize asked = QSize(HostOnboardingView::kMinimumWidth, PelkoHostSetupApp::kWindowHeight);
    EXPECT_EQ(window_->size(), asked.boundedTo(room));
    EXPECT_LE(least().width(), room.width());
    EXPECT_LE(least().height(), room.height());
    if (room.width() >= HostOnboardingView::kMinimumWidth &&
        room.height() >= HostOnboardingView::kMinimumHeight) {
        EXPECT_EQ(least(),
                  QSize(HostOnboardingView::kMinimumWidth, HostOnboardingView::kMinimumHeight));
    }
    expectInView("onboarding.running.install", "opened");
    shootEverySize("onboarding", "onboarding.running.install");

    // The host running, its step leads on by Continue, in view the same way.
    press("onboarding.running.install", "");
    ASSERT_TRUE(waitFor(
        "Continue", [&] { return find("onboarding.running.continue") != nullptr; }, 30s));
    shootEverySize("onboarding-running", "onboarding.running.continue");
}

TEST_F(HostSetupAppWindowTest, TheDashboardOpensWithinTheScreenAndNeverScrollsSideways) {
    // Installed and running through the onboarding, then opened again as a second start does.
    start();
    ASSERT_TRUE(waitFor("Install and start", [&] { return find("onboarding.running.install"); }));
    press("onboarding.running.install", "");
    ASSERT_TRUE(waitFor(
        "Continue", [&] { return find("onboarding.running.continue") != nullptr; }, 30s));
    defaults().set(HostRootView::kOnboardedKey, true);
    closeApp();
    start();
    ASSERT_TRUE(rootView().dashboard());
    ASSERT_TRUE(waitFor(
        "the dashboard's readout", [&] { return controller().readout().has_value(); }, 30s));
    const QSize room = screenRoom(*window_);
    const QSize asked{PelkoHostSetupApp::kWindowWidth, PelkoHostSetupApp::kWindowHeight};
    EXPECT_EQ(window_->size(), asked.boundedTo(room).expandedTo(least()));
    EXPECT_LE(window_->width(), room.width());
    EXPECT_LE(window_->height(), room.height());
    HostSetupView* dashboard = rootView().dashboard();
    shootEverySize("dashboard", "", [&](const std::string& name) {
        EXPECT_FALSE(dashboard->horizontalScrollBar()->isVisible())
            << name << ": the dashboard scrolls sideways, "
            << dashboard->widget()->minimumSizeHint().width() << " wide in "
            << dashboard->viewport()->width();
        // The whole column as the window lays it out, from the top to the bottom.
        const QPixmap column = dashboard->widget()->grab();
        EXPECT_TRUE(column.save(testing::screenshotFolder() + QLatin1Char('/') +
                                QString::fromStdString(name) + QStringLiteral("-column.png")));
    });
}

} // namespace
} // namespace pelko::app
