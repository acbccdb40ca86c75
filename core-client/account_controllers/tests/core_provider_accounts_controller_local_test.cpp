// The engine's accounts controller over the client of the host on this computer, against the
// fake host: a sign-in is the device-code login, and its confirmed login refreshes the account.
#include "core-client/account_controllers/core_provider_accounts_controller.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

#include <mutex>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

// Answers the account operations of the fake host and keeps the login bodies, so a test can
// compare what was sent with what the controller recorded. `mutex_` guards `logins_`, which the
// host's handler fills and the test body reads.
class CoreProviderAccountsControllerLocalTest : public ReservedCommandFixture {
  protected:
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        host_.on("host.accounts.login", [this](const FakeHost::Request& r) {
            std::lock_guard guard(mutex_);
            logins_.push_back(r.body);
            // The login is dispatched in its first answer, so the controller has a confirmed login
            // without waiting for a later receipt.
            return receipt(r, "dispatched", 0);
        });
        // Both operations give the same answer, with acct-1 signed in, so the refresh after the
        // login finds a verified account and the sign-in counts as completed.
        for (const char* op : {"host.accounts.read", "host.accounts.refresh"})
            host_.on(op, [](const FakeHost::Request& r) {
                return FakeHost::verbatim(
                    r, R"({"id":"$ID","ok":true,"host":")" + FakeHost::hostIdentity() +
                           R"(","account_configuration":{"revision":3,"accounts":[)"
                           R"({"id":"acct-1","adapter":"codex-native","label":"Codex"}],)"
                           R"("pools":[]},"account_statuses":[{"id":"acct-1","snapshot":)"
                           R"({"authentication":"signed_in","observed_at":100,)"
                           R"("fresh_until":200,"windows":[]}}]})");
            });
    }

    std::mutex mutex_;
    std::vector<boost::json::object> logins_;
};

TEST_F(CoreProviderAccountsControllerLocalTest, ASignInIsTheDeviceCodeLogin) {
    async::VirtualClock clock;
    CoreProviderAccountsController controller(client_, clock);
    run([&] { return controller.signIn("acct-1"); });
    EXPECT_FALSE(controller.state().error) << *controller.state().error;
    EXPECT_EQ(controller.state().completedActions, 1);
    std::lock_guard guard(mutex_);
    ASSERT_EQ(logins_.size(), 1u);
    EXPECT_EQ(logins_[0].at("device_code"), true);
    EXPECT_EQ(logins_[0].at("account_id").as_string(), "acct-1");
    ASSERT_TRUE(controller.state().receipt);
    EXPECT_EQ(controller.state().receipt->operation, "host.accounts.login");
    // Ties the two sides together: the receipt the controller holds must be for the very command
    // the host received.
    EXPECT_EQ(logins_[0].at("command_id").as_string(), controller.state().receipt->id.string());
}

} // namespace
} // namespace pelko
