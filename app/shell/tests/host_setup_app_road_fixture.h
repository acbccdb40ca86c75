#pragma once

// The application offscreen in a temporary home: built from a resource folder whose HostPayload
// carries the stand-in, under the fake systemctl, with its window's root view and a way to press
// a button once it is shown and enabled. The composition is the program's own: no owner key is
// installed, so the host takes the owner's actions as the program's would.

#include "app/accounts_views/host_account_row_view.h"
#include "app/accounts_views/host_accounts_section_view.h"
#include "app/dashboard/host_setup_view.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/light_and_dark_palettes.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/shell/pelko_host_setup_app.h"
#include "core/platform/strings_table.h"
#include "host-installation/replacement/host_replacement_controller.h"
#include "host-installation/setup/testing/standin_setup_fixture.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

namespace pelko::app::road_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a confirmed replacement has come to its end: it failed, or the newest one is ready.
inline bool replacementSettled(const HostReplacementController::State& state) {
    return !state.busy &&
           (state.error || (!state.records.empty() &&
                            state.records.front().phase == HostReplacementRecord::Phase::ready));
}

class HostSetupAppRoadFixture : public test_support::StandinSetupFixture {
  protected:
    HostSetupAppRoadFixture() {
        registerDesignSystem(renderer_);
        writeResources();
    }
    // Unlike the setup service's own tests, no owner application key.
    void SetUp() override {}
    void TearDown() override {
        closeApp();
        StandinSetupFixture::TearDown();
    }

    // The window and the application go, as a person quitting does. The window's polling ends
    // with it; a refresh it started may still wait on the host, and its frame, holding the
    // controller, would outlive the test: it is let finish first. A pairing sheet's controller
    // refreshes on its own: the sheet's loop ends first, and its last refresh is let finish the
    // same way. Work of the controller's that is not a refresh (a readout of the service still
    // waiting for its lock on the engine's threads) is let end too, until nothing holds the
    // controller.
    void closeApp() {
        if (window_ && window_->findChild<QWidget*>("root"))
            if (auto* sheet = rootView().pairing()) {
                HostSetupController& sheetController = sheet->sheet().controller();
                sheet->sheet().close();
                testing::processEventsUntil([&] { return !sheetController.busy(); }, 10s);
            }
        window_.reset();
        std::weak_ptr<HostSetupController> held;
        if (app_ && app_->composition() && app_->composition()->controller) {
            testing::processEventsUntil([&] { return !controller().busy(); }, 10s);
            held = app_->composition()->controller;
        }
        app_.reset();
        testing::processEventsUntil([&] { return held.expired(); }, 10s);
        testing::OffscreenApplication::drainEvents();
    }

    fs::path resources() const { return root() / "resources"; }
    // HostPayload/ with the stand-in under this test's control folder and its manifest.
    void writeResources() const {
        const fs::path folder = resources() / "HostPayload";
        fs::create_directories(folder);
        writeWrapper(folder / "pelko-host", "");
        const std::string program = test_support::readText(folder / "pelko-host");
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(program.data()),
                           program.size());
        std::ofstream(folder / "payload.json")
            << R"({"schema_version":1,"version":"1.0.0","build":1,"protocol_version":1,)"
            << R"("relay":"https://relay.invalid","binary_sha256":")"
            << coreHexString(Bytes(digest, digest + sizeof digest)) << "\"}";
    }

    void start() {
        app_ = std::make_unique<PelkoHostSetupApp>([&] {
            return buildHostSetupComposition(
                {.resources = resources(),
                 .executor = engine_->executor(),
                 .blocking = engine_->blockingExecutor(),
                 .main = main_.get_executor(),
                 .information = {},
                 .defaults = defaults(),
                 .fetch = {},
                 .configuration = {.installDirectory = installDirectory(),
                                   .configurationDirectory = fakes_.home() / ".config/systemd/user",
                                   .platform = HostServicePlatform::linux,
                                   .userID = ::getuid()},
                 .stateDirectory = stateDirectory(),
                 .runners =
                     [this](NativeHostServiceRunner::OutputLimit limit) {
                         auto native = std::make_shared<NativeHostServiceRunner>(
                             engine_->blockingExecutor(), limit,
                             NativeHostServiceRunner::Options{.deadline = 10'000ms,
                                                              .grace = 200ms,
                                                              .environment = fakes_.environment()});
                         return std::make_shared<RemappingHostServiceRunner>(
                             native, RemappingHostServiceRunner::serviceManagers(
                                         test_support::FakeServiceManagers::systemctlProgram(),
                                         test_support::FakeServiceManagers::launchctlProgram()));
                     },
                 .clock = nullptr,
                 .checkPayloadLater = checkPayloadLater_});
        });
        ASSERT_FALSE(app_->error()) << *app_->error();
        if (beforeWindow_)
            beforeWindow_(*app_->composition());
        window_ = app_->makeWindow(renderer_, [&](HostSetupComposition& composition) {
            return HostRootView::Inputs{.composition = composition,
                                        .main = main_.get_executor(),
                                        .clock = async::SystemClock::shared(),
                                        .activity = activity_,
                                        .defaults = defaults(),
                                        .pasteboard = pasteboard_,
                                        .opener = opener_,
                                        .computerName = "Test computer"};
        });
        window_->show();
    }
    platform::UserDefaults defaults() const {
        return platform::UserDefaults(fakes_.home() / ".config/Pelko/defaults.json");
    }
    HostRootView& rootView() const {
        auto* found = window_->findChild<QWidget*>("root");
        EXPECT_TRUE(found);
        return *static_cast<HostRootView*>(found);
    }
    HostSetupController& controller() const { return *app_->composition()->controller; }
    // Processes events until `done` holds or `timeout` passes; a failure names what was awaited,
    // with the window's stage and the setup controller's state at that moment.
    ::testing::AssertionResult waitFor(std::string_view what, const std::function<bool()>& done,
                                       std::chrono::milliseconds timeout = 10s) const {
        if (testing::processEventsUntil(done, timeout))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure();
        failure << "waited " << timeout.count() << " ms for " << what;
        if (!app_ || !app_->composition())
            return failure << " (no composition)";
        const HostSetupController& setup = controller();
        failure << "; busy " << setup.busy() << ", error: " << setup.error().value_or("none")
                << " / " << setup.errorDetails().value_or("");
        if (auto* root = window_ ? window_->findChild<QWidget*>("root") : nullptr)
            if (auto* onboarding = static_cast<HostRootView*>(root)->onboarding())
                failure << "; onboarding stage " << static_cast<int>(onboarding->flow().stage());
        return failure;
    }
    // Runs an operation of the window's controllers on the main context to its end.
    void run(std::function<async::Awaitable<void>()> operation) {
        bool ended = false;
        boost::asio::co_spawn(main_.get_executor(), operation(),
                              [&](std::exception_ptr) { ended = true; });
        ASSERT_TRUE(waitFor(
            "the end of an operation run on the main context", [&] { return ended; }, 30s));
    }

    // Each screen's own content fits the window's default width; only the onboarding holds the
    // window at its own larger minimum.
    void expectScreenFits(const std::string& screen) const {
        const QSize window = window_->minimumSizeHint();
        if (auto* onboarding = rootView().onboarding()) {
            auto* stage = onboarding->findChild<QWidget*>("onboarding.stage");
            ASSERT_TRUE(stage) << screen;
            EXPECT_LE(stage->minimumSizeHint().width(), PelkoHostSetupApp::kWindowWidth) << screen;
            EXPECT_GE(window.width(), HostOnboardingView::kMinimumWidth) << screen;
            EXPECT_GE(window.height(), HostOnboardingView::kMinimumHeight) << screen;
        } else {
            EXPECT_LE(window.width(), PelkoHostSetupApp::kWindowWidth) << screen;
            EXPECT_LE(window.height(), PelkoHostSetupApp::kWindowHeight) << screen;
        }
    }

    QWidget* widgetNamed(const std::string& id) const {
        return window_->findChild<QWidget*>(QString::fromStdString(id));
    }
    // The window made active, as the platform does when the owner comes back to it; a sheet that
    // has gone first leaves the platform's own window.
    void activate(QWidget& window) {
        testing::OffscreenApplication::drainEvents();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        testing::OffscreenApplication::drainEvents();
    }
    // Drawn again in the palette put in place, as a window opened in it is: the sections took
    // some of their colours when they were made.
    // Each view is asked again, since the redraw of one may draw another anew.
    static void redrawInPalette(QWidget& window) {
        std::vector<QPointer<QWidget>> views;
        for (auto* dashboard : window.findChildren<HostSetupView*>())
            views.emplace_back(dashboard);
        for (auto* accounts : window.findChildren<HostAccountsSectionView*>())
            views.emplace_back(accounts);
        for (const QPointer<QWidget>& view : views) {
            if (auto* dashboard = dynamic_cast<HostSetupView*>(view.data()))
                dashboard->redraw();
            else if (auto* accounts = dynamic_cast<HostAccountsSectionView*>(view.data()))
                accounts->redraw();
        }
    }
    void redrawInPalette() { redrawInPalette(*window_); }
    // The active window (the application's, unless `shown` names another) as it stands, with the
    // mark of the control the keyboard is on and the popups open over it, in the light palette
    // and in the one Qt's KDE theme makes of Breeze Dark.
    void shootInPlace(const std::string& name, QWidget* shown = nullptr) {
        QWidget& window = shown ? *shown : *window_;
        for (const auto& [look, palette] :
             {std::pair{"light", QApplication::palette()},
              std::pair{"kde-dark", testing::kdeBreezeDarkPalette()}}) {
            testing::ScopedPalette scoped(palette);
            redrawInPalette(window);
            testing::OffscreenApplication::drainEvents();
            EXPECT_TRUE(testing::saveAsShown(window, name + "-" + look));
        }
        redrawInPalette(window);
    }
    // The dashboard opens on a host it installs and starts.
    void installFromTheDashboard() {
        defaults().set(HostRootView::kOnboardedKey, true);
        start();
        ASSERT_TRUE(rootView().dashboard());
        press("dashboard.install.submit", "");
        ASSERT_TRUE(testing::processEventsUntil(running(true), 30s))
            << controller().error().value_or("no error");
    }
    std::function<bool()> running(bool active) {
        return [this, active] {
            const auto& inspection = controller().inspection();
            const auto* installed =
                inspection ? std::get_if<HostServiceInspection::Installed>(&inspection->value)
                           : nullptr;
            return !controller().busy() && installed && installed->snapshot.active == active;
        };
    }
    // The row of Claude Code's first account once the host asks for the code its sign-in needs;
    // empty when it has not asked after 30 s.
    std::string claudeCodeRowAskingForCode() const {
        const auto& accounts = *app_->composition()->accounts;
        std::string row;
        const bool asked = testing::processEventsUntil(
            [&] {
                const auto rows = accounts.rows(HostAccountProvider::claude);
                if (rows.empty())
                    return false;
                row = hostAccountRowID(rows[0].id());
                return widgetNamed(row + ".signIn.input") != nullptr;
            },
            30s);
        return asked ? row : std::string();
    }
    // Whether Claude Code's first account, drawn as `row`, has signed in and shows its usage link.
    std::function<bool()> claudeCodeSignedIn(std::string row) const {
        return [this, row = std::move(row)] {
            const auto& accounts = *app_->composition()->accounts;
            const auto rows = accounts.rows(HostAccountProvider::claude);
            return !rows.empty() && rows[0].isSignedIn() && !rows[0].signingIn &&
                   !accounts.busy() && widgetNamed(row + ".usage") != nullptr;
        };
    }
    QPushButton* find(const std::string& id) const {
        return window_->findChild<QPushButton*>(QString::fromStdString(id));
    }
    // Waits for the button to be shown and enabled, saves the screen, then presses it.
    void press(const std::string& id, const std::string& screenshot,
               std::chrono::milliseconds timeout = 30s) {
        const auto pressable = [&] {
            return find(id) && find(id)->isEnabled() && !controller().busy();
        };
        ASSERT_TRUE(
            waitFor(id + " shown and enabled with the controller idle", pressable, timeout));
        if (!screenshot.empty()) {
            expectScreenFits(screenshot);
            testing::saveScreenshot(*window_, screenshot, 760);
            // Painting ran the event loop: a poll may have made the controller busy meanwhile,
            // or changed the screen; the press comes on the screen as it stands again.
            ASSERT_TRUE(waitFor(id + " still pressable after its screenshot", pressable, timeout));
        }
        find(id)->click();
    }

    bool checkPayloadLater_ = false;
    std::function<void(HostSetupComposition&)> beforeWindow_;
    QtMainContext main_;
    NodeRenderer renderer_;
    ManualApplicationState activity_;
    MemoryPasteboard pasteboard_;
    RecordingURLOpener opener_;
    // As the program does: the texts name this computer with the platform's word.
    platform::ScopedThisDeviceWord word_{thisDeviceWord(HostServicePlatform::linux)};
    std::unique_ptr<PelkoHostSetupApp> app_;
    std::unique_ptr<QWidget> window_;
};

} // namespace pelko::app::road_test
