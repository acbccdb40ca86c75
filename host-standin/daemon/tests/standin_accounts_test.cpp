// Provider accounts through the engine's own command builders and snapshot reader: the owner's
// configuration, sign-ins with their prompt, the code, cancelling, disconnecting, and the hook
// that finishes a device sign-in.

#include "core-client/account_controllers/core_account_presentation.h"
#include "core-client/account_controllers/core_account_sign_in_input.h"
#include "core-client/account_controllers/core_provider_accounts_service.h"
#include "core-client/local_client/local_core_accounts.h"
#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core/provider_accounts/provider_account_bindings.h"
#include "host-standin/daemon/tests/standin_client_fixture.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace pelko::test_support {
namespace {

using Action = CoreProviderAccountBindings::Action;
using Authentication = CoreProviderAccountStatus::Authentication;

// Each helper draws one fresh id and uses it for the request, for the builder's body and for
// decoding the answer, so a command and its snapshot stay tied together. Tests change the host
// through these helpers and judge it by the snapshot that comes back.
class StandinAccountsTest : public StandinClientFixture {
  protected:
    // Both the correlation and the raw body are dereferenced unchecked, so only a reply that
    // carries both may be passed in.
    CoreProviderAccountsSnapshot decode(const LocalCoreClient::Reply& reply, const Uuid& id) {
        return CoreProviderAccountBindings::decodeSnapshot(
            host_.data(), id, *reply.response.envelopeCorrelation, *reply.response.rawBody);
    }
    CoreProviderAccountsSnapshot read() {
        const Uuid id = Uuid::random();
        return decode(send(LocalCoreRequest("host.accounts.read", id)), id);
    }
    // A command body the engine's builder wrote, sent as a reserved command.
    CoreProviderAccountsSnapshot sendCommand(const std::string& op, const Uuid& id, Bytes body) {
        LocalCoreRequest request(op, id);
        request.coreEncodedBody = std::move(body);
        // decode() takes a Reply while a command yields a receipt, so the receipt's response is
        // moved across into an otherwise default Reply.
        LocalCoreClient::Reply reply;
        auto receipt = command(std::move(request));
        // Every command sent this way is expected to be dispatched in its first receipt. A login
        // that stays pending while its code is shown would fail here, which is why the development
        // tests send theirs through login().
        EXPECT_EQ(receipt.command.lifecycle.state, CoreCommand::State::dispatched);
        reply.response = receipt.response;
        return decode(reply, id);
    }
    CoreProviderAccountsSnapshot act(Action action, const std::string& account) {
        const Uuid id = Uuid::random();
        // Both kinds of login share one operation name; what tells a device login from a plain one
        // is the action that actionCommand() writes into the body.
        const std::string op = action == Action::refresh      ? "host.accounts.refresh"
                               : action == Action::disconnect ? "host.accounts.disconnect"
                                                              : "host.accounts.login";
        Bytes body = CoreProviderAccountBindings::actionCommand(action, account, id);
        // A refresh goes out as a plain request through send(), so it has no receipt whose state
        // could be checked; the other actions are commands and go through sendCommand().
        if (action == Action::refresh) {
            LocalCoreRequest request(op, id);
            request.coreEncodedBody = std::move(body);
            return decode(send(std::move(request)), id);
        }
        return sendCommand(op, id, std::move(body));
    }
    // The revision is the one the list was written against, not the one it will get: passing 0 to
    // a fresh host gives a snapshot at revision 1.
    CoreProviderAccountsSnapshot configure(std::vector<CoreProviderAccountReference> accounts,
                                           std::uint64_t revision) {
        CoreProviderAccountConfiguration configuration;
        configuration.revision = revision;
        configuration.accounts = std::move(accounts);
        const Uuid id = Uuid::random();
        return sendCommand("host.accounts.configure", id,
                           CoreProviderAccountBindings::configureCommand(configuration, id));
    }
    // Returns a reference into the snapshot, so the snapshot must outlive its use; a temporary is
    // fine only within the same expression. An unknown id throws, which fails the test instead of
    // yielding some other account's status.
    static const CoreProviderAccountStatus& statusOf(const CoreProviderAccountsSnapshot& s,
                                                     const std::string& id) {
        for (const auto& status : s.statuses)
            if (status.id == id)
                return status;
        throw std::runtime_error("no status for " + id);
    }

    void SetUp() override {
        StandinClientFixture::SetUp();
        host_ = connect();
    }

    // Handed to the decoder with every answer, so it has to be set before the first read().
    CoreIdentity host_;
};

TEST_F(StandinAccountsTest, ConfigurationIsWrittenAtItsRevisionAndKept) {
    const CoreProviderAccountsSnapshot empty = read();
    EXPECT_EQ(empty.configuration.revision, 0u);
    EXPECT_TRUE(empty.configuration.accounts.empty());

    const auto configured = configure({{"work", "codex-native", "Work", true, false},
                                       {"keys", "groq-api-key", "Keys", true, false}},
                                      0);
    EXPECT_EQ(configured.configuration.revision, 1u);
    ASSERT_EQ(configured.configuration.accounts.size(), 2u);
    EXPECT_EQ(statusOf(configured, "work").authentication, Authentication::disconnected);

    // A configuration written against an older revision changes nothing.
    EXPECT_EQ(refusalOf([&] { configure({}, 0); }), "AccountConfigurationChanged");
    // Restarting after the refused write lets one comparison cover both cases: had the empty list
    // been stored, or the accepted one lost, the configuration read back would differ from the one
    // at revision 1.
    restartDaemon();
    host_ = connect();
    const auto kept = read();
    EXPECT_EQ(kept.configuration, configured.configuration);
    // A refresh is not a configuration change, so the revision stays at 1.
    EXPECT_EQ(act(Action::refresh, "work").configuration.revision, 1u);
}

TEST_F(StandinAccountsTest, DeviceSignInShowsItsPromptAndFinishesThroughTheHook) {
    configure({{"work", "codex-native", "Work", true, false}}, 0);
    const auto started = act(Action::deviceLogin, "work");
    EXPECT_EQ(started.loginAccount, "work");
    ASSERT_TRUE(started.loginPrompt);
    EXPECT_TRUE(started.loginPrompt->userCode);
    EXPECT_FALSE(started.loginPrompt->expectsCode);
    ASSERT_TRUE(started.loginAttempt);

    // A device sign-in takes no typed code.
    EXPECT_EQ(refusalOf([&] {
                  const Uuid id = Uuid::random();
                  LocalCoreRequest code("host.accounts.code", id);
                  code.coreEncodedBody =
                      CoreProviderAccountBindings::codeCommand("abc", "work", std::nullopt, id);
                  // Sent with command() directly, because a refusal is expected and there is no
                  // snapshot to decode.
                  command(code);
              }),
              "AccountLoginCodeUnexpected");

    // The hook file plays the provider's part: it names the account whose sign-in ended and says
    // whether it succeeded. The next read must already show the outcome.
    hook("login.json", {{"account", "work"}, {"succeeded", true}});
    const auto done = read();
    EXPECT_FALSE(done.loginPrompt);
    EXPECT_EQ(statusOf(done, "work").authentication, Authentication::signedIn);

    // The second round starts from a signed-in account. Its failure must not fall back to that
    // earlier state: the account goes from signed in to disconnected, with its health set.
    act(Action::deviceLogin, "work");
    hook("login.json", {{"account", "work"}, {"succeeded", false}});
    const auto failed = read();
    EXPECT_EQ(statusOf(failed, "work").authentication, Authentication::disconnected);
    ASSERT_TRUE(statusOf(failed, "work").health);
}

TEST_F(StandinAccountsTest, KeySignInTakesTheCodeAndCancelAndDisconnectEndIt) {
    configure({{"keys", "groq-api-key", "Keys", true, false},
               {"work", "codex-native", "Work", true, false}},
              0);
    const auto started = act(Action::login, "keys");
    ASSERT_TRUE(started.loginPrompt);
    EXPECT_EQ(started.loginPrompt->secretInput, true);
    // Only one sign-in runs at a time for the whole host, so the open prompt of "keys" blocks
    // "work" although the two use different adapters.
    EXPECT_EQ(refusalOf([&] { act(Action::deviceLogin, "work"); }), "AccountLoginBusy");

    const Uuid cancelID = Uuid::random();
    // A cancel names the attempt as well as the account, so the attempt comes from the snapshot
    // that started this sign-in.
    const auto cancelled = sendCommand(
        "host.accounts.cancel", cancelID,
        CoreProviderAccountBindings::cancelLoginCommand("keys", *started.loginAttempt, cancelID));
    EXPECT_FALSE(cancelled.loginPrompt);

    // This login would be refused as busy if the cancel had not released the host. It opens a new
    // attempt, and the code below has to carry that one, not the cancelled one.
    const auto again = act(Action::login, "keys");
    const Uuid codeID = Uuid::random();
    const auto signedIn = sendCommand("host.accounts.code", codeID,
                                      CoreProviderAccountBindings::codeCommand(
                                          "gsk_secret", "keys", *again.loginAttempt, codeID));
    EXPECT_EQ(statusOf(signedIn, "keys").authentication, Authentication::signedIn);
    EXPECT_EQ(statusOf(act(Action::disconnect, "keys"), "keys").authentication,
              Authentication::disconnected);
    EXPECT_EQ(refusalOf([&] { act(Action::disconnect, "nobody"); }), "UnknownAccount");
}

// The engine's route read: one route per provider with an account, blocked until an account of
// it is signed in, then the first signed-in account in the configured order.
TEST_F(StandinAccountsTest, RoutesNameTheFirstSignedInAccountOfEachProvider) {
    auto routes = [&](std::optional<std::string> project = std::nullopt) {
        return run([&] { return local_client::accounts::accountRoutes(*client_, project); });
    };
    EXPECT_TRUE(routes().empty());
    configure({{"home", "codex-native", "Home", true, false},
               {"work", "codex-native", "Work", true, false},
               {"keys", "groq-api-key", "Keys", true, false}},
              0);
    auto blocked = routes("/home/me/app");
    // Three accounts give two routes: "home" and "work" are both codex-native and share "codex",
    // while the groq-api-key account comes under "opencode".
    ASSERT_EQ(blocked.size(), 2u);
    EXPECT_EQ(blocked[0].provider, "codex");
    EXPECT_EQ(blocked[0].blocked, CoreAccountRoute::Blocked::noEligibleAccount);
    EXPECT_FALSE(blocked[0].account);
    EXPECT_EQ(blocked[1].provider, "opencode");

    // The second account in the configured order signs in first, so it is chosen for being the
    // only one available and not for its place in the list.
    act(Action::deviceLogin, "work");
    hook("login.json", {{"account", "work"}, {"succeeded", true}});
    // The snapshot is not needed; as in the other tests, a read follows the hook before its
    // outcome is relied on.
    read();
    auto one = routes();
    EXPECT_EQ(one[0].account, "work");
    EXPECT_EQ(one[0].label, "Work");
    EXPECT_EQ(one[0].basis, CoreAccountRoute::Basis::onlyAvailable);
    EXPECT_FALSE(one[0].blocked);

    act(Action::deviceLogin, "home");
    hook("login.json", {{"account", "home"}, {"succeeded", true}});
    read();
    auto both = routes();
    // With both signed in, the route moves from "work" to "home", which is listed first, and the
    // basis changes from onlyAvailable to inOrder. The "opencode" route stays blocked because
    // "keys" never signed in.
    EXPECT_EQ(both[0].account, "home");
    EXPECT_EQ(both[0].basis, CoreAccountRoute::Basis::inOrder);
    EXPECT_EQ(both[1].blocked, CoreAccountRoute::Blocked::noEligibleAccount);
}

// The accounts contract end to end: configured and signed in through the service, the typed key
// sent once by the sign-in input, worded and routed; the key is kept by neither side.
TEST_F(StandinAccountsTest, TheAccountsServiceSignsInWithATypedKeyOnce) {
    LocalProviderAccountsService service(client_);
    CoreProviderAccountConfiguration configuration;
    configuration.accounts = {{"keys", "groq-api-key", "Keys", true, false}};
    auto configured = run([&] { return service.configureAccounts(configuration, Uuid::random()); });
    EXPECT_EQ(configured.lifecycle.state, CoreCommand::State::dispatched);
    auto login = run([&] { return service.login("keys", Uuid::random()); });
    EXPECT_EQ(login.lifecycle.state, CoreCommand::State::dispatched);
    const auto prompted = run([&] { return service.readAccounts(); });
    ASSERT_TRUE(prompted.loginPrompt);
    EXPECT_EQ(CoreAccountPresentation::codeLabel(*prompted.loginPrompt), "API key");
    EXPECT_EQ(CoreAccountPresentation::detail(prompted.configuration.accounts[0],
                                              prompted.statuses[0], true),
              "Signing in");

    const std::string key = "gsk_standin_secret_0123";
    CoreAccountSignInInput input;
    run([&] { return input.submit(key, "keys", prompted.loginPrompt, service); });
    EXPECT_FALSE(input.isPending());
    // Repeats the submission with the same, now outdated prompt. It must send nothing, which the
    // count below proves: two submissions, one stored code command.
    run([&] { return input.submit(key, "keys", prompted.loginPrompt, service); });
    const auto stored =
        run([&] { return local_client::saved_sessions::hostPendingCommands(*client_); });
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                            [](const auto& c) { return c.operation == "host.accounts.code"; }),
              1);
    const auto signedIn = run([&] { return service.readAccounts(); });
    EXPECT_FALSE(signedIn.loginPrompt);
    EXPECT_EQ(statusOf(signedIn, "keys").authentication, Authentication::signedIn);
    // The last argument follows the sign-in: true while the prompt was open gave "Signing in",
    // false now lets the account's own state be worded.
    EXPECT_EQ(CoreAccountPresentation::detail(signedIn.configuration.accounts[0],
                                              statusOf(signedIn, "keys"), false),
              "Balance unknown");
    auto routes = run([&] { return local_client::accounts::accountRoutes(*client_); });
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].provider, "opencode");
    EXPECT_EQ(routes[0].account, "keys");

    auto contents = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    // The host's side is its state file; the loop after it searches the regular files at the top
    // of the fixture's folder and prints the path of one that holds the key.
    EXPECT_EQ(contents(state() / "state.json").find(key), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        if (entry.is_regular_file()) {
            EXPECT_EQ(contents(entry.path()).find(key), std::string::npos) << entry.path();
        }
}

TEST_F(StandinAccountsTest, AnotherAccountOfTheSameAdapterAdoptsTheSignIn) {
    configure({{"work", "codex-native", "Work", true, false},
               {"home", "codex-native", "Home", true, false},
               {"keys", "groq-api-key", "Keys", true, false}},
              0);
    const auto started = act(Action::deviceLogin, "work");
    auto adopt = [&](const std::string& account, const std::string& from) {
        const Uuid id = Uuid::random();
        LocalCoreRequest request("host.accounts.login", id);
        request.accountID = account;
        // The account and its source are fields of the request, so the body comes from the
        // request's own encoding and not from a bindings builder. sendCommand() then wraps it
        // under the same id.
        request.adoptFrom = from;
        return sendCommand("host.accounts.login", id, request.encodedBody());
    };
    EXPECT_EQ(refusalOf([&] { adopt("keys", "work"); }), "WrongAccountProfile");
    // "keys" differs in adapter too, but it has no sign-in under way, and that is the refusal
    // reported.
    EXPECT_EQ(refusalOf([&] { adopt("home", "keys"); }), "NoAccountLogin");
    const auto adopted = adopt("home", "work");
    EXPECT_EQ(adopted.loginAccount, "home");
    // Adopting hands over the running sign-in instead of starting another: the attempt is the one
    // "work" began, and from here the hook must name "home".
    EXPECT_EQ(adopted.loginAttempt, started.loginAttempt);
    hook("login.json", {{"account", "home"}, {"succeeded", true}});
    EXPECT_EQ(statusOf(read(), "home").authentication, Authentication::signedIn);
}

// The development host answers a device code itself, as the provider would once the person typed
// it at its page: a Codex sign-in tried there shows its code with no field, its login command
// stays pending while the code is shown, and it ends signed in with nothing typed; a cancelled
// one ends failed. Any other host dispatches the login at once and waits for the hook (above).
class StandinDevelopmentAccountsTest : public StandinAccountsTest {
  protected:
    // GoogleTest constructs the fixture before calling SetUp, so the variable is in place before
    // SetUp runs and connects.
    StandinDevelopmentAccountsTest() { environment_ = {"PELKO_STANDIN_DEVELOPMENT=1"}; }

    // Returns the receipt without expecting a state, since the command may still be pending;
    // settled() later looks it up by that receipt's command.
    LocalCoreClient::Receipt login(const std::string& account) {
        const Uuid id = Uuid::random();
        LocalCoreRequest request("host.accounts.login", id);
        request.coreEncodedBody =
            CoreProviderAccountBindings::actionCommand(Action::deviceLogin, account, id);
        return command(std::move(request));
    }
    // Looks the command up until the host settles it, as the application's sign-in does.
    CoreCommand::State settled(const CorePendingCommand& pending) {
        // The deadline keeps a login that never settles from hanging the test: the last state seen
        // is returned, still pending or uncertain, and the caller's comparison fails on it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            auto found = run(
                [&] { return local_client::sessions::commandReceipt(*client_, pending, 1000); });
            EXPECT_TRUE(found.found);
            const CoreCommand::State state = found.command.lifecycle.state;
            // Any state other than pending or uncertain ends the wait, so a failed command is
            // returned just like a dispatched one.
            if ((state != CoreCommand::State::pending && state != CoreCommand::State::uncertain) ||
                std::chrono::steady_clock::now() > until)
                return state;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
};

TEST_F(StandinDevelopmentAccountsTest, ADeviceCodeSignsInWithoutATypedCode) {
    configure({{"work", "codex-native", "Work", true, false}}, 0);
    const auto started = login("work");
    EXPECT_FALSE(CoreCommand::isSettled(started.command.lifecycle.state))
        << "under way while the code is shown";
    // Has to come before settled(), because the prompt is gone once the host has answered the
    // code.
    const auto shown = read();
    EXPECT_EQ(shown.loginAccount, "work");
    ASSERT_TRUE(shown.loginPrompt);
    EXPECT_TRUE(shown.loginPrompt->userCode);
    EXPECT_FALSE(shown.loginPrompt->expectsCode) << "nothing to type in the window";

    EXPECT_EQ(settled(started.command), CoreCommand::State::dispatched);
    const auto done = read();
    EXPECT_FALSE(done.loginAccount);
    EXPECT_FALSE(done.loginPrompt);
    EXPECT_EQ(statusOf(done, "work").authentication, Authentication::signedIn);

    // Kept across a restart: the settled receipt, not the pending one.
    restartDaemon();
    connect();
    EXPECT_EQ(settled(started.command), CoreCommand::State::dispatched);

    // A sign-in cancelled while its code is shown ends failed, and nothing signs it in later.
    act(Action::disconnect, "work");
    const auto again = login("work");
    // The login's receipt carries no decoded snapshot, so the attempt to cancel is read from the
    // host while the code is still shown.
    const auto prompted = read();
    ASSERT_TRUE(prompted.loginAttempt);
    const Uuid cancelID = Uuid::random();
    sendCommand(
        "host.accounts.cancel", cancelID,
        CoreProviderAccountBindings::cancelLoginCommand("work", *prompted.loginAttempt, cancelID));
    // Two commands with two outcomes: the cancel itself was dispatched, which sendCommand()
    // checks, while the login it ended settles as failed.
    EXPECT_EQ(settled(again.command), CoreCommand::State::failed);
    EXPECT_EQ(statusOf(read(), "work").authentication, Authentication::disconnected);
}

} // namespace
} // namespace pelko::test_support
