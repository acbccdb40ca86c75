// The shared defaults of the accounts contract, for a conformer without attempt-aware controls.
#include "core-client/account_controllers/core_provider_accounts_service.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/testing/run_coroutine.h"

#include <gtest/gtest.h>
#include <vector>

namespace pelko {
namespace {

using async::Awaitable;

// Answers every requirement with a command named after the call it received.
class PlainService final : public CoreProviderAccountsService {
  public:
    // Filled by named before the command is handed back, so a refusal that comes before any
    // forwarding leaves this empty.
    std::vector<std::string> calls;

    Awaitable<CoreProviderAccountsSnapshot> readAccounts() override {
        co_return CoreProviderAccountsSnapshot{};
    }
    Awaitable<CoreProviderAccountsSnapshot> refreshAccount(std::string) override {
        co_return CoreProviderAccountsSnapshot{};
    }
    Awaitable<CorePendingCommand> configureAccounts(CoreProviderAccountConfiguration,
                                                    Uuid id) override {
        co_return named("configure", id);
    }
    Awaitable<CorePendingCommand> login(std::string a, Uuid id) override {
        co_return named("login " + a, id);
    }
    Awaitable<CorePendingCommand> disconnectAccount(std::string a, Uuid id) override {
        co_return named("disconnect " + a, id);
    }
    Awaitable<CorePendingCommand> cancelLogin(std::string a, Uuid id) override {
        co_return named("cancel " + a, id);
    }
    Awaitable<CorePendingCommand> submitCode(std::string a, std::string code, Uuid id) override {
        co_return named("code " + a + " " + code, id);
    }
    Awaitable<CorePendingCommand> commandReceipt(CorePendingCommand c, std::uint32_t) override {
        co_return c;
    }

  private:
    // Copies the caller's id into the command, which lets the test see that the id came through
    // the default unchanged. The other fields keep their defaults.
    CorePendingCommand named(std::string call, const Uuid& id) {
        calls.push_back(std::move(call));
        CorePendingCommand command;
        command.id = id;
        return command;
    }
};

// Turns a step into one comparable text: the refusal code of a LocalCoreError, or "ok" when
// nothing was thrown. Any other exception passes through and fails the test.
std::string outcome(const std::function<void()>& step) {
    try {
        step();
    } catch (const LocalCoreError& e) {
        return e.refusalCode();
    }
    return "ok";
}

TEST(CoreProviderAccountsService, DefaultsRefuseANamedAttemptAndOtherwiseForward) {
    struct Row {
        const char* name;
        std::optional<std::string> attempt;
        bool code;
        std::string expected;
        std::vector<std::string> calls;
    };
    // An absent attempt must end in the plain call, so cancelling for acct-1 records "cancel
    // acct-1". A named attempt, att-7, must be refused with no call recorded, not quietly sent on
    // without the attempt.
    const std::vector<Row> rows = {
        {"cancel without attempt", std::nullopt, false, "ok", {"cancel acct-1"}},
        {"cancel naming an attempt", "att-7", false, "AccountControlsUnsupported", {}},
        {"code without attempt", std::nullopt, true, "ok", {"code acct-1 123456"}},
        {"code naming an attempt", "att-7", true, "AccountControlsUnsupported", {}},
    };
    boost::asio::io_context io;
    const Uuid id = Uuid::random();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlainService service;
        // PlainService overrides neither attempt-aware call, so the contract's own defaults run
        // and reach the service through cancelLogin or submitCode.
        CoreProviderAccountsService& contract = service;
        // Stays empty when the step throws, which is why it is read only for the "ok" rows.
        std::optional<CorePendingCommand> sent;
        EXPECT_EQ(outcome([&] {
                      // The call is made and run inside outcome, so a refusal is caught whether it
                      // is thrown at the call or while the coroutine runs.
                      sent = test_support::runCoroutine(io, [&] {
                          return row.code ? contract.submitAttemptCode("acct-1", "123456",
                                                                       row.attempt, id)
                                          : contract.cancelLoginAttempt("acct-1", row.attempt, id);
                      });
                  }),
                  row.expected);
        EXPECT_EQ(service.calls, row.calls);
        if (row.expected == "ok") {
            EXPECT_EQ(sent->id, id);
        }
    }
}

} // namespace
} // namespace pelko
