// The replacement box against the stand-in daemon under the fake systemctl, on Qt's event loop:
// with the original stopped, Create Replacement Host… opens the review, Create and Start carries
// it to ready, and Open Replacement… builds the replacement's setup from its own configuration
// and state folder, whose socket answers with the fresh host's identity; Done closes it.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/replacement_views/host_replacement_view.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_devices.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/platform/strings_table.h"
#include "host-installation/replacement/host_replacement_service.h"
#include "host-installation/service_manager/testing/standin_manager_fixture.h"

#include <QLabel>
#include <QPushButton>

namespace pelko::app {
namespace {

using Phase = HostReplacementRecord::Phase;

class ReplacementBoxStandin : public test_support::StandinManagerFixture {
  protected:
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};
    ReplacementBoxStandin()
        : StandinManagerFixture(NativeHostServiceRunner::OutputLimit::standard) {}

    void TearDown() override {
        view_.reset();
        testing::OffscreenApplication::drainEvents();
    }

    void click(QWidget* in, const std::string& id) {
        auto* button = in->findChild<QPushButton*>(QString::fromStdString(id));
        ASSERT_TRUE(button) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }
    bool settled() {
        return testing::processEventsUntil([this] { return !controller_.state().busy; },
                                           std::chrono::seconds(60));
    }
    const HostReplacementController::State& state() const { return controller_.state(); }

    QtMainContext main_;
    std::shared_ptr<HostReplacementService> service_ = HostReplacementService::make(
        config(), runner_, engine_.executor(), engine_.blockingExecutor(), {.defaultRelay = {}});
    HostReplacementController controller_{service_};
    NodeRenderer renderer_ = [] {
        NodeRenderer renderer;
        registerDesignSystem(renderer);
        return renderer;
    }();
    MemoryPasteboard pasteboard_;
    std::vector<HostReplacementSetupPlan> plans_;
    std::unique_ptr<HostReplacementView> view_;
};

TEST_F(ReplacementBoxStandin, CreateAndStartThenOpenTheReplacementsOwnSetup) {
    EXPECT_FALSE(await(manager_->stop()).active);
    // Stands in for the window's composition: the replacement's root view shows where its
    // setup points.
    auto rootView = [this](const HostReplacementSetupPlan& plan) -> QWidget* {
        plans_.push_back(plan);
        auto* root =
            new QLabel(QString::fromStdString((plan.stateDirectory / "host.sock").string()));
        root->setObjectName("replacementRoot");
        return root;
    };
    view_ = std::make_unique<HostReplacementView>(
        renderer_, HostReplacementView::Inputs{.controller = controller_,
                                               .main = main_.get_executor(),
                                               .pasteboard = pasteboard_,
                                               .computerName = std::nullopt,
                                               .dates = {},
                                               .rootView = rootView});
    // Showing the box refreshes it; a create pressed meanwhile would be dropped.
    view_->show();
    testing::processEventsUntil([this] { return state().busy; }, std::chrono::seconds(5));
    ASSERT_TRUE(settled());

    click(view_.get(), "replacement.create");
    ASSERT_TRUE(testing::processEventsUntil([this] { return view_->sheet() != nullptr; },
                                            std::chrono::seconds(60)))
        << state().errorDetails.value_or("");
    ASSERT_TRUE(state().confirmation);
    EXPECT_EQ(state().confirmation->phase, Phase::reviewed);
    click(view_->sheet(), "replacementSheet.confirm");
    ASSERT_TRUE(testing::processEventsUntil(
        [this] {
            return !state().busy &&
                   (state().error ||
                    (!state().records.empty() && state().records.front().phase == Phase::ready));
        },
        std::chrono::seconds(60)));
    EXPECT_FALSE(state().error) << state().errorDetails.value_or("");
    ASSERT_EQ(state().records.size(), 1u);
    const HostReplacementRecord ready = state().records.front();
    ASSERT_EQ(ready.phase, Phase::ready);
    testing::saveScreenshot(*view_, "replacement-standin-ready");
    // Showing the box again for its picture refreshes it once more.
    const std::string open = "replacement.row." + ready.id.string() + ".primary";
    ASSERT_TRUE(testing::processEventsUntil([&] {
        const Node* button = findNode(view_->node(), open);
        return button && button->enabled;
    }));
    click(view_.get(), open);
    ASSERT_TRUE(testing::processEventsUntil([this] { return !plans_.empty(); }));
    ASSERT_TRUE(view_->setupSheet());
    EXPECT_TRUE(view_->setupSheet()->findChild<QLabel*>("replacementRoot"));
    const HostReplacementSetupPlan& plan = plans_.front();
    EXPECT_EQ(plan.configuration, ready.configuration());
    EXPECT_EQ(plan.stateDirectory, std::filesystem::path(ready.replacementState));
    EXPECT_TRUE(std::filesystem::exists(plan.daemon)) << plan.daemon;

    // The setup is bound to the replacement's socket: it answers as the fresh host.
    auto database = await(storage::CoreConversationDatabase::open(engine_.blockingExecutor(),
                                                                  root() / "probe.sqlite"));
    auto client = LocalCoreClient::forSocketPath(
        engine_.executor(), (plan.stateDirectory / "host.sock").string(), database);
    const CoreHostIdentity identity = await(local_client::devices::hostIdentity(*client));
    ASSERT_TRUE(ready.creation && ready.creation->host);
    EXPECT_EQ(identity.hostID.text(), *ready.creation->host);
    await(client->disconnect());

    click(view_->setupSheet(), "replacementSetup.done");
    EXPECT_FALSE(view_->setupSheet());
    EXPECT_FALSE(view_->opened());
}

} // namespace
} // namespace pelko::app
