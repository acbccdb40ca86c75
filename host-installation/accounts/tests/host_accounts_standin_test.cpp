// The accounts controller end to end: the real setup service installs the stand-in under the
// fake systemctl in a temporary home, and the controller, on a main executor the test runs, adds
// an account, signs it in with the device-code login and hands the prompt's code back once.

#include "core-client/local_client/local_core_accounts.h"
#include "core-client/local_client/local_core_client.h"
#include "core/bytes/byte_helpers.h"
#include "core/provider_accounts/provider_account_bindings.h"
#include "host-installation/accounts/host_accounts_controller.h"
#include "host-installation/setup/testing/standin_setup_fixture.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using Authentication = CoreProviderAccountStatus::Authentication;
using Bindings = CoreProviderAccountBindings;
using State = CoreCommand::State;

class HostAccountsStandinTest : public test_support::StandinSetupFixture {
  protected:
    // Runs `operation` on the main executor until it ends.
    void run(async::Awaitable<void> operation) {
        bool ended = false;
        std::exception_ptr failure;
        asio::co_spawn(main_, std::move(operation), [&](std::exception_ptr e) {
            failure = e;
            ended = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            main_.restart();
            main_.run_one_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(ended) << "the main executor did not get there";
        if (failure)
            std::rethrow_exception(failure);
    }
    std::size_t count(const std::vector<std::string>& lines, const std::string& method) {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), method));
    }

    asio::io_context main_;
};

TEST_F(HostAccountsStandinTest, AddSignInWithTheDeviceCodeAndTypeTheCodeOnce) {
    auto setup = service();
    await(setup->install("https://relay.invalid", std::nullopt));
    HostAccountsController accounts(setup, HostAccountsTiming::standard());

    run(accounts.refresh());
    ASSERT_FALSE(accounts.error()) << *accounts.error();
    ASSERT_TRUE(accounts.snapshot());
    EXPECT_TRUE(accounts.rows(HostAccountProvider::claude).empty());

    recordRequests();
    run(accounts.addAccount(HostAccountProvider::claude));
    EXPECT_EQ(accounts.completedActions(), 1) << "the confirmed configuration";
    const auto rows = accounts.rows(HostAccountProvider::claude);
    ASSERT_EQ(rows.size(), 1u);
    const std::string id = rows[0].id();
    EXPECT_EQ(rows[0].account.label, "Personal");
    EXPECT_TRUE(accounts.usesAllAccounts(HostAccountProvider::claude));
    EXPECT_FALSE(accounts.signingIn());

    // The login went out once, as the device-code login, and the host confirmed it at once.
    const auto sent = requests();
    EXPECT_EQ(count(sent, "host.accounts.configure"), 1u);
    EXPECT_EQ(count(sent, "host.accounts.login"), 1u);
    ASSERT_TRUE(accounts.receipt());
    const CorePendingCommand login = *accounts.receipt();
    EXPECT_EQ(login.operation, "host.accounts.login");
    EXPECT_EQ(login.lifecycle.state, State::dispatched);
    const Bytes deviceBody = Bindings::actionCommand(Bindings::Action::deviceLogin, id, login.id);
    const Bytes plainBody = Bindings::actionCommand(Bindings::Action::login, id, login.id);
    EXPECT_EQ(login.digest, CoreDigest::sha256(deviceBody)) << "sent exactly as built";
    EXPECT_NE(login.digest, CoreDigest::sha256(plainBody));
    const auto body =
        boost::json::parse(
            std::string_view(reinterpret_cast<const char*>(deviceBody.data()), deviceBody.size()))
            .as_object();
    EXPECT_EQ(body.at("device_code"), true);
    EXPECT_EQ(body.at("account_id").as_string(), id);

    // The host shows its prompt until the code comes back; the account is not verified yet.
    ASSERT_TRUE(accounts.snapshot()->loginPrompt);
    const CoreAccountLoginPrompt prompt = *accounts.snapshot()->loginPrompt;
    EXPECT_EQ(prompt.account, id);
    EXPECT_TRUE(prompt.expectsCode);
    ASSERT_TRUE(prompt.attemptID);
    EXPECT_EQ(accounts.snapshot()->loginAccount, id);
    EXPECT_TRUE(accounts.rows(HostAccountProvider::claude)[0].signingIn);
    EXPECT_FALSE(accounts.rows(HostAccountProvider::claude)[0].isSignedIn());
    // Nothing has finished while the host waits for the code, so nothing says it did.
    EXPECT_FALSE(accounts.error()) << *accounts.error();
    EXPECT_EQ(accounts.heldSignIn(), id);

    run(accounts.submitInput("typed-code", id, prompt.attemptID));
    run(accounts.submitInput("typed-code", id, prompt.attemptID));
    EXPECT_FALSE(accounts.error()) << *accounts.error();
    EXPECT_EQ(count(requests(), "host.accounts.code"), 1u) << "typed once, sent once";
    const auto& code = accounts.signInInput().receipt();
    ASSERT_TRUE(code);
    EXPECT_EQ(code->lifecycle.state, State::dispatched);
    EXPECT_EQ(code->digest, local_client::accounts::codeDigest(code->id, id, prompt.attemptID));

    const auto signedIn = accounts.rows(HostAccountProvider::claude);
    ASSERT_EQ(signedIn.size(), 1u);
    EXPECT_TRUE(signedIn[0].isSignedIn());
    EXPECT_FALSE(signedIn[0].signingIn);
    EXPECT_FALSE(accounts.snapshot()->loginPrompt);
    EXPECT_FALSE(accounts.pendingControls());
    EXPECT_FALSE(accounts.heldSignIn());
    EXPECT_EQ(accounts.completedActions(), 1);

    run(accounts.run(accounts.refreshAccount(id)));
    EXPECT_TRUE(accounts.rows(HostAccountProvider::claude)[0].isSignedIn());
    await(setup->disconnect());
}

} // namespace
} // namespace pelko
