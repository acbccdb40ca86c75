// The program's window shows before the payload's daemon digest is checked, which begins only once
// the window has painted: held at its checking state without input until the check passes, or
// turned into "Host setup unavailable" with the payload's own error when it fails.

#include "app/shell/tests/host_setup_app_road_fixture.h"
#include "core/base/failure_description.h"
#include "host-installation/payload/host_setup_payload.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <atomic>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace pelko::app::road_test {
namespace {

class HostSetupAppPayloadCheckTest : public HostSetupAppRoadFixture {
  protected:
    HostSetupAppPayloadCheckTest() { checkPayloadLater_ = true; }

    // A button of the test's own in the window, counting its presses.
    QPushButton* probe() {
        auto* button = new QPushButton("probe", window_.get());
        button->setGeometry(0, 0, 80, 30);
        button->show();
        QObject::connect(button, &QPushButton::clicked, [this] { ++presses_; });
        return button;
    }
    int presses_ = 0;
};

TEST_F(HostSetupAppPayloadCheckTest, TheRootViewIsHeldWithoutInputUntilThePayloadPasses) {
    // The check waits for the test's word, so the held window can be watched.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    beforeWindow_ = [opened](HostSetupComposition& composition) {
        composition.payloadCheck = [opened, check = composition.payloadCheck] {
            opened.wait();
            check();
        };
    };
    start();
    ASSERT_TRUE(rootView().onboarding()) << "the first frame is the root view";
    QPushButton* button = probe();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_FALSE(testing::processEventsUntil([&] { return !app_->checking(); }, 500ms));
    EXPECT_EQ(presses_, 0) << "no input while the payload is checked";
    EXPECT_FALSE(find("onboarding.running.install")) << "held: no refresh";
    EXPECT_FALSE(controller().readout());

    gate->set_value();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !app_->checking(); }, 30s));
    EXPECT_FALSE(app_->error());
    ASSERT_TRUE(app_->composition());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(presses_, 1);
    // Started: the refresh finds the host absent and offers the install.
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return find("onboarding.running.install"); }, 30s));
}

// Counts the paints of the widget it watches.
class PaintCounter final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
    std::atomic<int> paints = 0;
};

TEST_F(HostSetupAppPayloadCheckTest, TheDaemonIsReadOnlyAfterTheWindowsFirstPaint) {
    // The paints the window had had when the check began; -1 while it has not begun.
    auto paintsAtStart = std::make_shared<std::atomic<int>>(-1);
    auto counter = std::make_shared<PaintCounter>();
    beforeWindow_ = [=](HostSetupComposition& composition) {
        composition.payloadCheck = [=, check = composition.payloadCheck] {
            paintsAtStart->store(counter->paints.load());
            check();
        };
    };
    start();
    window_->installEventFilter(counter.get());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(paintsAtStart->load(), -1) << "not begun before the window has painted";
    ASSERT_TRUE(testing::processEventsUntil([&] { return !app_->checking(); }, 30s));
    EXPECT_GT(paintsAtStart->load(), 0);
    EXPECT_FALSE(app_->error());
    window_->removeEventFilter(counter.get());
    // Started as before: the refresh finds the host absent and offers the install.
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return find("onboarding.running.install"); }, 30s));
}

TEST_F(HostSetupAppPayloadCheckTest, ADaemonThatIsNotTheManifestsEndsInTheUnavailableScreen) {
    {
        std::ofstream daemon(resources() / "HostPayload" / "pelko-host", std::ios::app);
        daemon << "# changed\n";
    }
    std::string payloadError;
    try {
        (void)HostSetupPayload::load(resources() / "HostPayload");
    } catch (...) {
        payloadError = describeFailure(std::current_exception());
    }
    ASSERT_NE(payloadError.find("The bundled host failed integrity validation."),
              std::string::npos);

    start();
    ASSERT_TRUE(app_->checking());
    ASSERT_TRUE(window_->findChild<QWidget*>("root")) << "the first frame is the root view";
    ASSERT_TRUE(testing::processEventsUntil([&] { return !app_->checking(); }, 30s));
    EXPECT_EQ(app_->error(), payloadError);
    EXPECT_FALSE(app_->composition());
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return !window_->findChild<QWidget*>("root"); }, 30s));
    auto* title = window_->findChild<QLabel*>("unavailable.title");
    auto* reason = window_->findChild<QLabel*>("unavailable.reason");
    ASSERT_TRUE(title && reason);
    EXPECT_EQ(title->text().toStdString(), "Host setup unavailable");
    EXPECT_EQ(reason->text().toStdString(), payloadError);
    EXPECT_TRUE(reason->isVisible());
    QPushButton* button = probe();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(presses_, 1) << "input again";
    testing::saveScreenshot(*window_, "app-unavailable-after-check");
}

} // namespace
} // namespace pelko::app::road_test
