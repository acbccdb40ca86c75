// The accounts section end to end, as the onboarding's agents step uses it: the real setup
// service installs the stand-in under the fake systemctl, the section reads the accounts on the
// Qt main executor, adds a Claude Code account with its button and signs it in by typing the
// code the host's prompt asks for; and the development host signs a Codex account in by itself.

#include "app/accounts_views/host_account_row_view.h"
#include "app/accounts_views/host_accounts_binding.h"
#include "app/accounts_views/host_accounts_section_view.h"
#include "app/accounts_views/testing/accounts_views_fixture.h"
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

// The accounts section over the installed stand-in, shown as the window shows it: its controller
// reads and acts on the Qt main executor, through the binding the application uses.
struct StandinSection {
    explicit StandinSection(std::shared_ptr<CoreProviderAccountsService> setup)
        : controller(
              std::make_shared<HostAccountsController>(setup, HostAccountsTiming::standard())),
          binding(controller, main.get_executor()) {
        app::registerDesignSystem(renderer);
        section = std::make_unique<HostAccountsSectionView>(renderer, binding, fakes.services());
        seen = binding.observe([this] { section->setInput(binding.read()); });
        section->setInput(binding.read());
        section->setAttribute(Qt::WA_DontShowOnScreen, true);
        section->show(); // asks for the first read
    }
    ~StandinSection() {
        seen.cancel();
        section.reset();
        app::testing::OffscreenApplication::drainEvents();
    }
    void until(const char* what, const std::function<bool()>& done) {
        ASSERT_TRUE(app::testing::processEventsUntil(done, std::chrono::seconds(30))) << what;
    }
    template <class T> T* find(const std::string& id) const {
        return section->findChild<T*>(QString::fromStdString(id));
    }

    app::QtMainContext main;
    std::shared_ptr<HostAccountsController> controller;
    HostAccountsBinding binding;
    accounts_views_testing::FakeViewServices fakes;
    app::NodeRenderer renderer;
    std::unique_ptr<HostAccountsSectionView> section;
    async::Subscription seen;
};

class HostAccountsSectionStandinTest : public test_support::StandinSetupFixture {};

TEST_F(HostAccountsSectionStandinTest, ReadsAddsAndSignsInWithACode) {
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));
    {
        StandinSection s(setup);
        auto& controller = s.controller;
        s.until("the accounts were read", [&] { return controller->snapshot().has_value(); });
        ASSERT_FALSE(controller->error()) << *controller->error();
        auto* add = s.find<QPushButton>("accounts.claude.add");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->text(), "Sign in to Claude Code");
        s.until("the add button is enabled", [&] { return add->isEnabled(); });

        add->click();
        s.until("the host asked for the code", [&] {
            const auto rows = controller->rows(HostAccountProvider::claude);
            return !rows.empty() &&
                   s.find<QLineEdit>(hostAccountRowID(rows[0].id()) + ".signIn.input");
        });
        const std::string row =
            hostAccountRowID(controller->rows(HostAccountProvider::claude)[0].id());
        // The host waits for the code: nothing has finished, so nothing says it finished
        // unverified.
        EXPECT_FALSE(controller->error()) << *controller->error();
        EXPECT_EQ(s.fakes.haptics.approved, 1) << "the confirmed new account";
        EXPECT_NE(s.find<QWidget>(row + ".waiting"), nullptr);
        app::testing::saveScreenshot(*s.section, "accounts-standin-code-prompt", 640);

        auto* field = s.find<QLineEdit>(row + ".signIn.input");
        field->setFocus();
        QTest::keyClicks(field, "typed-code");
        s.find<QPushButton>(row + ".signIn.submit")->click();
        s.until("the account is signed in", [&] {
            auto rows = controller->rows(HostAccountProvider::claude);
            return !rows.empty() && rows[0].isSignedIn() && !rows[0].signingIn;
        });
        EXPECT_FALSE(controller->error()) << *controller->error();
        s.until("the form is gone", [&] { return s.find<QWidget>(row + ".signIn") == nullptr; });
        EXPECT_EQ(s.find<QLabel>(row + ".line.title")->text(), "Personal");
        EXPECT_FALSE(s.find<QWidget>("accounts.error"));
        app::testing::saveScreenshot(*s.section, "accounts-standin-signed-in", 640);
    }
    await(setup->disconnect());
}

// As `./scripts/run-app --try` runs it, the development stand-in answers a device code itself: a
// Codex account added with its button shows the code for the provider's page, with nothing to
// type in the window, and signs in by itself.
TEST_F(HostAccountsSectionStandinTest, TheDevelopmentHostSignsCodexInWithoutATypedCode) {
    writeWrapper(payload(), "export PELKO_STANDIN_DEVELOPMENT=1\n");
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));
    {
        StandinSection s(setup);
        auto& controller = s.controller;
        auto rows = [&] { return controller->rows(HostAccountProvider::codex); };
        s.until("the accounts were read", [&] { return controller->snapshot().has_value(); });
        auto* add = s.find<QPushButton>("accounts.codex.add");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->text(), "Sign in to Codex");
        s.until("the add button is enabled", [&] { return add->isEnabled(); });
        add->click();
        s.until("the code for the page is shown", [&] {
            return !rows().empty() &&
                   s.find<QLabel>(hostAccountRowID(rows()[0].id()) + ".signIn.device.code");
        });
        const std::string row = hostAccountRowID(rows()[0].id());
        EXPECT_EQ(s.find<QLineEdit>(row + ".signIn.input"), nullptr)
            << "nothing to type in the window";
        s.until("the account is signed in", [&] {
            return rows()[0].isSignedIn() && !rows()[0].signingIn && !controller->signingIn();
        });
        EXPECT_FALSE(controller->error()) << *controller->error();
        s.until("the form is gone", [&] { return s.find<QWidget>(row + ".signIn") == nullptr; });
        EXPECT_EQ(s.fakes.haptics.approved, 2) << "the new account, then its sign-in";
    }
    await(setup->disconnect());
}

} // namespace
} // namespace pelko
