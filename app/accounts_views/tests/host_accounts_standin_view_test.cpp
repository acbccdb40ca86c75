// The accounts section end to end, as the onboarding's agents step uses it: the real setup
// service installs the stand-in under the fake systemctl, the section reads the accounts on the
// Qt main executor, adds a Claude Code account with its button and signs it in by typing the
// code the host's prompt asks for; and the development host signs a Codex account in by itself.

#include "app/accounts_views/host_account_row_view.h"
#include "app/accounts_views/host_accounts_binding.h"
#include "app/accounts_views/host_accounts_section_view.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "host-installation/setup/testing/standin_setup_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace pelko {
namespace {

class HostAccountsSectionStandinTest : public test_support::StandinSetupFixture {};

TEST_F(HostAccountsSectionStandinTest, ReadsAddsAndSignsInWithACode) {
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));

    app::QtMainContext main;
    auto controller =
        std::make_shared<HostAccountsController>(setup, HostAccountsTiming::standard());
    HostAccountsBinding binding(controller, main.get_executor());
    app::MemoryPasteboard pasteboard;
    app::RecordingURLOpener opener;
    app::CountingHaptics haptics;
    app::FixedReduceMotion reduceMotion;
    app::ManualApplicationState applicationState;
    app::NodeRenderer renderer;
    app::registerDesignSystem(renderer);
    {
        HostAccountsSectionView section(
            renderer, binding,
            app::ViewServices{pasteboard, opener, haptics, reduceMotion, applicationState});
        auto seen = binding.observe([&] { section.setInput(binding.read()); });
        section.setInput(binding.read());
        section.setAttribute(Qt::WA_DontShowOnScreen, true);
        section.show(); // asks for the first read

        auto until = [&](const char* what, const std::function<bool()>& done) {
            ASSERT_TRUE(app::testing::processEventsUntil(done, std::chrono::seconds(30))) << what;
        };
        until("the accounts were read", [&] { return controller->snapshot().has_value(); });
        ASSERT_FALSE(controller->error()) << *controller->error();
        auto* add = section.findChild<QPushButton*>("accounts.claude.add");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->text(), "Sign in to Claude Code");
        until("the add button is enabled", [&] { return add->isEnabled(); });

        add->click();
        until("the host asked for the code", [&] {
            return section.findChild<QLineEdit*>(QString::fromStdString(
                       hostAccountRowID(
                           controller->rows(HostAccountProvider::claude).empty()
                               ? std::string("?")
                               : controller->rows(HostAccountProvider::claude)[0].id()) +
                       ".signIn.input")) != nullptr;
        });
        const std::string id = controller->rows(HostAccountProvider::claude)[0].id();
        const QString row = QString::fromStdString(hostAccountRowID(id));
        // The host waits for the code: nothing has finished, so nothing says it finished
        // unverified.
        EXPECT_FALSE(controller->error()) << *controller->error();
        EXPECT_EQ(haptics.approved, 1) << "the confirmed new account";
        EXPECT_NE(section.findChild<QWidget*>(row + ".waiting"), nullptr);
        app::testing::saveScreenshot(section, "accounts-standin-code-prompt", 640);

        auto* field = section.findChild<QLineEdit*>(row + ".signIn.input");
        field->setFocus();
        QTest::keyClicks(field, "typed-code");
        section.findChild<QPushButton*>(row + ".signIn.submit")->click();
        until("the account is signed in", [&] {
            auto rows = controller->rows(HostAccountProvider::claude);
            return !rows.empty() && rows[0].isSignedIn() && !rows[0].signingIn;
        });
        EXPECT_FALSE(controller->error()) << *controller->error();
        until("the form is gone",
              [&] { return section.findChild<QWidget*>(row + ".signIn") == nullptr; });
        EXPECT_EQ(section.findChild<QLabel*>(row + ".line.title")->text(), "Personal");
        EXPECT_FALSE(section.findChild<QWidget*>("accounts.error"));
        app::testing::saveScreenshot(section, "accounts-standin-signed-in", 640);
        seen.cancel();
    }
    app::testing::OffscreenApplication::drainEvents();
    await(setup->disconnect());
}

// As `./scripts/run-app --try` runs it, the development stand-in answers a device code itself: a
// Codex account added with its button shows the code for the provider's page, with nothing to
// type in the window, and signs in by itself.
TEST_F(HostAccountsSectionStandinTest, TheDevelopmentHostSignsCodexInWithoutATypedCode) {
    writeWrapper(payload(), "export PELKO_STANDIN_DEVELOPMENT=1\n");
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));

    app::QtMainContext main;
    auto controller =
        std::make_shared<HostAccountsController>(setup, HostAccountsTiming::standard());
    HostAccountsBinding binding(controller, main.get_executor());
    app::MemoryPasteboard pasteboard;
    app::RecordingURLOpener opener;
    app::CountingHaptics haptics;
    app::FixedReduceMotion reduceMotion;
    app::ManualApplicationState applicationState;
    app::NodeRenderer renderer;
    app::registerDesignSystem(renderer);
    {
        HostAccountsSectionView section(
            renderer, binding,
            app::ViewServices{pasteboard, opener, haptics, reduceMotion, applicationState});
        auto seen = binding.observe([&] { section.setInput(binding.read()); });
        section.setInput(binding.read());
        section.setAttribute(Qt::WA_DontShowOnScreen, true);
        section.show();

        auto until = [&](const char* what, const std::function<bool()>& done) {
            ASSERT_TRUE(app::testing::processEventsUntil(done, std::chrono::seconds(30))) << what;
        };
        auto rows = [&] { return controller->rows(HostAccountProvider::codex); };
        until("the accounts were read", [&] { return controller->snapshot().has_value(); });
        auto* add = section.findChild<QPushButton*>("accounts.codex.add");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->text(), "Sign in to Codex");
        until("the add button is enabled", [&] { return add->isEnabled(); });
        add->click();
        until("the code for the page is shown", [&] {
            return !rows().empty() &&
                   section.findChild<QLabel*>(QString::fromStdString(
                       hostAccountRowID(rows()[0].id()) + ".signIn.device.code")) != nullptr;
        });
        const QString row = QString::fromStdString(hostAccountRowID(rows()[0].id()));
        EXPECT_EQ(section.findChild<QLineEdit*>(row + ".signIn.input"), nullptr)
            << "nothing to type in the window";
        until("the account is signed in", [&] {
            return rows()[0].isSignedIn() && !rows()[0].signingIn && !controller->signingIn();
        });
        EXPECT_FALSE(controller->error()) << *controller->error();
        until("the form is gone",
              [&] { return section.findChild<QWidget*>(row + ".signIn") == nullptr; });
        EXPECT_EQ(haptics.approved, 2) << "the new account, then its sign-in";
        seen.cancel();
    }
    app::testing::OffscreenApplication::drainEvents();
    await(setup->disconnect());
}

} // namespace
} // namespace pelko
