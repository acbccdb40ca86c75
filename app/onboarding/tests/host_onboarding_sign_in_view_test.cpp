// The agents step with an account signing in, drawn with the accounts list the window gives it:
// at the window's least size, at its default size and in a large window, the account row, the
// sign-in page button, the code field and Submit keep their own heights, the artwork stays
// above the title, and Continue looks as off as it is.

#include "app/accounts_views/host_accounts_list.h"
#include "app/accounts_views/testing/accounts_views_fixture.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/onboarding/host_onboarding_view.h"
#include "app/onboarding/tests/onboarding_test_fixture.h"
#include "core/platform/strings_table.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>

namespace pelko::app {
namespace {

using namespace onboarding_test;
using namespace accounts_views_testing;
using testing::OffscreenApplication;
using InstallState = CoreProviderInstallation::State;
using Provider = CoreSessionLaunch::Provider;

// The window opens 760 by 820 points and the onboarding is at least 900 wide, so a window of its
// default size shows the onboarding at 900 by 820.
constexpr QSize kLeast{HostOnboardingView::kMinimumWidth, HostOnboardingView::kMinimumHeight};
constexpr QSize kDefault{HostOnboardingView::kMinimumWidth, 820};
constexpr QSize kLarge{1600, 1000};

// "900x600", and "900x600@2x" on a screen scaled by 2 (QT_SCALE_FACTOR=2).
std::string sizeName(QSize size) {
    std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (ratio != 1.0)
        name += "@" + QString::number(ratio).toStdString() + "x";
    return name;
}

QRect placeIn(const QWidget& root, const QWidget& widget) {
    return {widget.mapTo(&root, QPoint(0, 0)), widget.size()};
}

class OnboardingSignInViewTest : public OnboardingTestBase {
  protected:
    OnboardingSignInViewTest() {
        registerDesignSystem(renderer_);
        catalog_.providers = {installation(Provider::claude, InstallState::ready, "2.1.4"),
                              installation(Provider::codex, InstallState::ready)};
        setSigningIn(false);
        refreshWith(installed(true), readout());
    }
    // The one Claude account, not signed in; or signing in, the host holding its login open
    // and waiting for the code its page shows.
    void setSigningIn(bool signingIn) {
        HostAccountRow personal = row("acct-1", std::nullopt);
        personal.signingIn = signingIn;
        input_ = {};
        state_ = {};
        input_.snapshot = CoreProviderAccountsSnapshot{};
        input_.snapshot->configuration.accounts = {personal.account};
        if (signingIn) {
            input_.snapshot->loginAccount = "acct-1";
            input_.snapshot->loginPrompt =
                prompt("acct-1", "https://login.example.com/device", true, false, "attempt-1");
        }
        input_.claude.rows = {personal};
        input_.claude.usesAllAccounts = true;
        accounts_->snapshot_ = input_.snapshot;
        if (view_)
            view_->redraw();
    }
    ~OnboardingSignInViewTest() override {
        view_.reset();
        OffscreenApplication::drainEvents();
    }

    // The onboarding entering its agents step from the running host's Continue, its accounts
    // list drawn as the window draws it, in a window of `size`.
    HostOnboardingView& show(QSize size, bool active = false) {
        view_.reset();
        OffscreenApplication::drainEvents();
        auto flow = std::make_shared<HostOnboardingFlow>(
            controller_, accounts_,
            HostOnboardingFlow::Install{"https://relay.invalid", std::nullopt}, Stage::running,
            clock_);
        view_ = std::make_unique<HostOnboardingView>(
            renderer_, HostOnboardingView::Inputs{
                           .flow = std::move(flow),
                           .finish = [] {},
                           .main = main_.get_executor(),
                           .clock = clock_,
                           .pasteboard = pasteboard_,
                           .accountsList = [this]() -> std::optional<Node> {
                               HostAccountsViewContext context{
                                   input_, operations_, state_, pasteboard_, opener_, [this] {
                                       if (view_)
                                           view_->redraw();
                                   }};
                               context.now = json::Date{800'000'000};
                               return hostAccountsList(context, catalog_);
                           },
                           .reduceMotion = &reduceMotion_,
                           .announcer = &announcer_});
        // Active, its controls take the keyboard.
        if (!active)
            view_->setAttribute(Qt::WA_DontShowOnScreen);
        view_->resize(size);
        view_->show();
        if (active) {
            view_->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(view_.get()));
        }
        OffscreenApplication::drainEvents();
        testing::pressButton(*view_, "onboarding.running.continue");
        for (QAbstractAnimation* transition : view_->findChildren<QAbstractAnimation*>())
            if (transition->state() == QAbstractAnimation::Running)
                transition->setCurrentTime(transition->totalDuration());
        OffscreenApplication::drainEvents();
        return *view_;
    }

    template <class T> T* find(const char* id) {
        auto* found = view_->findChild<T*>(id);
        EXPECT_NE(found, nullptr) << id;
        return found;
    }

    // What must hold at every size: each control of the sign-in at least as tall as it asks to
    // be, the account row whole, and the artwork above the title.
    void expectWhole(const std::string& name) {
        SCOPED_TRACE(name);
        for (const char* id : {"account.acct-1.signIn.page", "account.acct-1.signIn.input",
                               "account.acct-1.signIn.submit", "account.acct-1.cancel",
                               "onboarding.agents.continue", "onboarding.agents.skip"}) {
            auto* widget = find<QWidget>(id);
            if (widget == nullptr)
                continue;
            EXPECT_TRUE(widget->isVisibleTo(view_.get())) << id;
            EXPECT_GE(widget->height(), widget->sizeHint().height()) << id;
            EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << id;
        }
        for (const char* id : {"account.acct-1.line", "account.acct-1.signIn"}) {
            auto* widget = find<QWidget>(id);
            if (widget == nullptr)
                continue;
            const int wanted = widget->hasHeightForWidth() ? widget->heightForWidth(widget->width())
                                                           : widget->minimumSizeHint().height();
            EXPECT_GE(widget->height(), std::max(wanted, widget->minimumSizeHint().height())) << id;
        }
        // Every text inside the step, wrapped or not, has the height of its lines.
        for (QLabel* label : find<QWidget>("onboarding.agents")->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(view_.get()) || label->text().isEmpty())
                continue;
            const int lines = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                         : label->sizeHint().height();
            EXPECT_GE(label->height(), lines) << label->objectName().toStdString();
        }
        auto* art = find<QWidget>("onboarding.agents.art");
        auto* title = find<QWidget>("onboarding.agents.title");
        if (art && title) {
            EXPECT_LE(placeIn(*view_, *art).bottom(), placeIn(*view_, *title).top())
                << "the artwork covers the title";
            EXPECT_GE(art->width(), HostOnboardingView::kSmallestArtwork);
        }
    }

    QtMainContext main_;
    NodeRenderer renderer_;
    FixedReduceMotion reduceMotion_;
    RecordingAnnouncer announcer_;
    RecordingURLOpener opener_;
    RecordingOperations operations_;
    HostAccountsViewInput input_;
    HostAccountsViewState state_;
    CoreHostCatalog catalog_;
    platform::ScopedThisDeviceWord word_{"computer"};
    std::unique_ptr<HostOnboardingView> view_;
};

// The sign-in starts in a window of the owner's size: the box opens without the window
// changing, as it does when the host's prompt arrives, with or without the accounts' words
// above the list.
TEST_F(OnboardingSignInViewTest, TheSignInBoxOpensWholeInAWindowOfEverySize) {
    for (const bool worded : {false, true}) {
        for (const QSize size : {kLeast, kDefault, kLarge}) {
            const std::string name = std::string("onboarding-agents-sign-in") +
                                     (worded ? "-error-" : "-") + sizeName(size);
            SCOPED_TRACE(name);
            setSigningIn(false);
            accounts_->error_.reset();
            HostOnboardingView& view = show(size);
            ASSERT_NE(view.findChild<QWidget*>("account.acct-1.action"), nullptr);
            ASSERT_EQ(view.findChild<QLineEdit*>("account.acct-1.signIn.input"), nullptr);

            if (worded)
                // Longer than one short line: the toast wraps it.
                accounts_->error_ = "The host could not check this account’s sign-in. Check the "
                                    "connection, then sign in again.";
            setSigningIn(true);
            OffscreenApplication::drainEvents();
            ASSERT_NE(find<QLineEdit>("account.acct-1.signIn.input"), nullptr);
            EXPECT_FALSE(testing::saveScreenshotAt(view, name, size).empty());
            expectWhole(name);
            EXPECT_FALSE(find<QPushButton>("onboarding.agents.continue")->isEnabled());

            // Typing the code lets Submit act; the box keeps its shape as it redraws.
            QLineEdit* field = find<QLineEdit>("account.acct-1.signIn.input");
            ASSERT_NE(field, nullptr);
            QTest::keyClicks(field, "WXYZ-1234");
            OffscreenApplication::drainEvents();
            EXPECT_TRUE(find<QPushButton>("account.acct-1.signIn.submit")->isEnabled());
            expectWhole(name + " typed");
            // Return in the field sends the code; it does not press the step's Continue.
            operations_.calls.clear();
            QTest::keyClick(find<QLineEdit>("account.acct-1.signIn.input"), Qt::Key_Return);
            OffscreenApplication::drainEvents();
            EXPECT_EQ(operations_.calls,
                      std::vector<std::string>{"submitInput WXYZ-1234 acct-1 attempt-1"});
            EXPECT_EQ(view.flow().stage(), Stage::agents);
        }
    }
}

// A code submitted from the keyboard: Submit is off while the host takes it, and once the host
// lets go of the sign-in the box goes and the keyboard is on the account row's control that
// takes Submit's place, never on the row itself or a line of text.
TEST_F(OnboardingSignInViewTest, AfterTheCodeTheKeyboardIsOnTheControlThatTakesSubmitsPlace) {
    setSigningIn(true);
    HostOnboardingView& view = show(kDefault, true);
    QLineEdit* field = find<QLineEdit>("account.acct-1.signIn.input");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "WXYZ-1234");
    OffscreenApplication::drainEvents();
    QPushButton* submit = find<QPushButton>("account.acct-1.signIn.submit");
    ASSERT_TRUE(submit && submit->isEnabled());
    submit->setFocus(Qt::TabFocusReason);
    operations_.calls.clear();
    QTest::keyClick(submit, Qt::Key_Space);
    OffscreenApplication::drainEvents();
    EXPECT_EQ(operations_.calls,
              std::vector<std::string>{"submitInput WXYZ-1234 acct-1 attempt-1"});
    input_.signInAttempted = true;
    view.redraw();
    OffscreenApplication::drainEvents();

    setSigningIn(false);
    OffscreenApplication::drainEvents();
    ASSERT_EQ(view.findChild<QWidget*>("account.acct-1.signIn"), nullptr) << "the box went";
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(focused))
        << focused->objectName().toStdString() << " is no control";
    EXPECT_TRUE(focused->objectName().startsWith("account.acct-1."))
        << focused->objectName().toStdString();
}

// The ground at the left end of a capsule, inside its focus ring.
QColor capsuleGround(QPushButton& button) {
    const QImage image = button.grab().toImage();
    return image.pixelColor(8, image.height() / 2);
}

// While the sign-in runs Continue is off, and looks it: not on the primary's colour.
TEST_F(OnboardingSignInViewTest, ContinueLooksOffWhileTheSignInRuns) {
    setSigningIn(false);
    show(kDefault);
    QPushButton* shown = find<QPushButton>("onboarding.agents.continue");
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->isEnabled());
    const QColor on = capsuleGround(*shown);
    EXPECT_EQ(on.rgb(), capsuleColors(CapsuleForm::primary).ground.rgb());

    setSigningIn(true);
    OffscreenApplication::drainEvents();
    shown = find<QPushButton>("onboarding.agents.continue");
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isEnabled());
    const QColor off = capsuleGround(*shown);
    EXPECT_NE(off.rgb(), on.rgb());
    EXPECT_LT(off.hsvSaturation(), 40) << "a grey ground, not the primary's colour";
    EXPECT_FALSE(find<QPushButton>("account.acct-1.cancel") == nullptr);
    EXPECT_TRUE(find<QPushButton>("onboarding.agents.skip")->isEnabled());
}

// In a dark theme the sign-in box's texts read on its ground.
TEST_F(OnboardingSignInViewTest, TheSignInBoxReadsInADarkTheme) {
    const QPalette light = QApplication::palette();
    const QPalette dark = testing::darkPalette();
    QApplication::setPalette(dark);
    setSigningIn(true);
    HostOnboardingView& view = show(kDefault);
    const std::string name = "onboarding-agents-sign-in-dark-" + sizeName(kDefault);
    EXPECT_FALSE(testing::saveScreenshotAt(view, name, kDefault).empty());
    expectWhole(name);
    QWidget* box = find<QWidget>("account.acct-1.signIn");
    auto* code = find<QLabel>("account.acct-1.signIn.device.code");
    if (box && code) {
        const QImage image = box->grab().toImage();
        const QColor ground = image.pixelColor(image.width() / 2, 4);
        EXPECT_GE(contrastRatio(code->palette().color(QPalette::WindowText), ground), 4.5)
            << ground.name().toStdString();
    }
    view_.reset();
    OffscreenApplication::drainEvents();
    QApplication::setPalette(light);
}

} // namespace
} // namespace pelko::app
