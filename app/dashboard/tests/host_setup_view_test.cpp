// The dashboard on Qt, offscreen, over a scripted setup service: the install form types into
// the controller's install, refresh and the update buttons reach their controllers, Copy Details
// and Open reach the platform, busy disables what it should, and screenshots of the main states.

#include "app/dashboard/host_setup_view.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "core/platform/strings_table.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
                                             .now = [] { return 1768478400.0; }});
        view_->resize(760, 820);
        view_->show();
        settle();
    }
    template <class T = QPushButton> T* find(const char* id) {
        return view_->findChild<T*>(QString::fromLatin1(id));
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
    std::unique_ptr<HostSetupView> view_;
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

} // namespace
} // namespace pelko::app
