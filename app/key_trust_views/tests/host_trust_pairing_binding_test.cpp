// The pairing sheet of a reviewed key: its key line of 64 digits, the refresh loop on the virtual
// clock following the application's activity (none in the background, one at once on returning,
// then every two seconds, a failed refresh not stopping it), closing that ends a pending sleep at
// once and sends its controller to the background, the dashboard's controller untouched, and a
// screenshot.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/key_trust_views/host_trust_pairing_binding.h"
#include "app/key_trust_views/key_trust_views_texts.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
using Activity = ApplicationActivity;

CoreTrustContext reviewedContext() {
    return *pelko::test_support::HostTrustFixture().status().trustContext();
}

class PairingSheetTest : public SetupTestBase {
  protected:
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};
    void TearDown() override {
        sheet_.reset();
        SetupTestBase::TearDown();
        testing::OffscreenApplication::drainEvents();
    }
    void make() {
        sheet_ = std::make_unique<HostTrustPairingBinding>(
            reviewedContext(), service_, clock_, io_.get_executor(), application_,
            HostTrustPairingBinding::Hooks{[this] { ++adds_; }, [this] { ++dismissals_; }, {}});
    }
    long calls(const std::string& op) const {
        const auto ops = service_->ops();
        return std::count(ops.begin(), ops.end(), op);
    }
    // The pending inspection fails, so that the refresh ends at once.
    void failRefresh() {
        refuse(service_->inspections,
               std::make_exception_ptr(std::runtime_error("The host did not answer.")));
    }
    void advance(std::chrono::milliseconds by) {
        clock_.advance(by);
        settle();
    }

    ManualApplicationState application_;
    std::unique_ptr<HostTrustPairingBinding> sheet_;
    int adds_ = 0;
    int dismissals_ = 0;
};

TEST_F(PairingSheetTest, ShowsTheHostAndTheNewKeyInFull) {
    const auto context = reviewedContext();
    const std::string key = HostTrustPairingBinding::keyLine(context);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key, coreHexString(context.candidate.publicKey));
    EXPECT_EQ(key, coreHexString(Bytes(32, 0x6E)));

    application_.set(Activity::background);
    make();
    Node node = sheet_->node({.now = 0, .locale = "en_US"});
    EXPECT_EQ(findNode(node, "pairing.key")->text, key);
    EXPECT_EQ(findNode(node, "pairing.host")->text,
              PelkoCopy::trustHost_5e69f3(context.host.text()));
    EXPECT_EQ(context.host.text().size(), 32u);
    EXPECT_EQ(findNode(node, "pairing.title")->textKey, "g.75210410e285ac889caf");
    EXPECT_FALSE(findNode(node, "pairing.error")) << "no warning without an error";
    EXPECT_TRUE(findNode(node, "devices.add"));

    NodeRenderer renderer;
    registerDesignSystem(renderer);
    NodeView view(renderer);
    view.setNode(node);
    testing::saveScreenshot(view, "trust-pairing-sheet", 620);
    auto* close = view.findChild<QPushButton*>("pairing.close");
    ASSERT_TRUE(close);
    // The devices box's add button (enabled once the host allows inviting) opens the flow.
    findNode(node, "devices.add")->action();
    EXPECT_EQ(adds_, 1);
    EXPECT_TRUE(sheet_->adding());
    sheet_->finishAdding();
    EXPECT_FALSE(sheet_->adding());
    close->click();
    EXPECT_EQ(dismissals_, 1);
}

TEST_F(PairingSheetTest, RefreshesOnlyWhileActiveAtOnceThenEveryTwoSeconds) {
    // The dashboard's own controller, over its own service, is left alone throughout.
    auto dashboardService = std::make_shared<FakeSetupService>();
    HostSetupController dashboard(dashboardService, clock_);

    application_.set(Activity::background);
    make();
    sheet_->open();
    settle();
    EXPECT_FALSE(sheet_->refreshing());
    advance(10s);
    EXPECT_EQ(calls("inspect"), 0) << "no refresh in the background";

    application_.set(Activity::active);
    settle();
    EXPECT_EQ(calls("inspect"), 1) << "one at once on returning";
    failRefresh();
    advance(1999ms);
    EXPECT_EQ(calls("inspect"), 1);
    advance(1ms);
    EXPECT_EQ(calls("inspect"), 2) << "then two seconds later";
    failRefresh();
    advance(2s);
    EXPECT_EQ(calls("inspect"), 3) << "a failed refresh does not stop the loop";
    failRefresh();

    const auto disconnectsBefore = calls("disconnect");
    application_.set(Activity::inactive);
    settle();
    EXPECT_FALSE(sheet_->refreshing());
    EXPECT_EQ(calls("disconnect"), disconnectsBefore + 1) << "the controller left the foreground";
    advance(10s);
    EXPECT_EQ(calls("inspect"), 3);

    application_.set(Activity::active);
    settle();
    EXPECT_EQ(calls("inspect"), 4);
    failRefresh();
    EXPECT_TRUE(dashboardService->ops().empty());
}

TEST_F(PairingSheetTest, ClosingEndsAPendingSleepAtOnceAndLeavesTheForeground) {
    make();
    sheet_->open();
    settle();
    ASSERT_EQ(calls("inspect"), 1);
    failRefresh();
    ASSERT_TRUE(sheet_->refreshing()) << "asleep until the next refresh";

    sheet_->close();
    settle();
    EXPECT_FALSE(sheet_->refreshing()) << "the sleep ended without the clock moving";
    EXPECT_EQ(calls("disconnect"), 1);
    advance(10s);
    EXPECT_EQ(calls("inspect"), 1);
    application_.set(Activity::background);
    application_.set(Activity::active);
    settle();
    EXPECT_EQ(calls("inspect"), 1) << "a closed sheet no longer follows the application";
}

TEST_F(PairingSheetTest, ClosingDuringARefreshStopsTheLoopAfterIt) {
    make();
    sheet_->open();
    settle();
    ASSERT_EQ(calls("inspect"), 1);
    sheet_->close();
    settle();
    if (!service_->inspections.empty())
        failRefresh();
    advance(10s);
    EXPECT_EQ(calls("inspect"), 1);
    EXPECT_FALSE(sheet_->refreshing());
}

} // namespace
} // namespace pelko::app
