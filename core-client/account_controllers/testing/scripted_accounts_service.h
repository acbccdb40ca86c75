/*
 * Stands in for the accounts host in controller tests. A test sets the public answer and failure
 * fields, runs a controller against the service, then checks the recorded calls, times and
 * arguments. New configure, login and disconnect commands go through sent(), which applies the
 * scripted send failures and states, while cancels and codes are answered on their own paths.
 * Receipt queries and reads are numbered by counters that run for the life of the object, and
 * simulated delays use the clock given at construction.
 */
#pragma once

// A host for accounts controller tests: every answer is scripted, every call recorded, and a
// receipt query can either answer at once or wait on the test's virtual clock as a host does.

#include "core-client/account_controllers/core_provider_accounts_service.h"
#include "core/async/cancellation.h"
#include "core/async/clock.h"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pelko::test_support {

class ScriptedAccountsService final : public CoreProviderAccountsService,
                                      public CoreAccountInputReceiptLookup {
  public:
    using State = CoreCommand::State;

    explicit ScriptedAccountsService(async::Clock& clock) : clock_(clock) {}

    // Answers, by the number of the call (from 1).
    std::function<State(int poll)> receiptState = [](int) { return State::dispatched; };
    // The number comes from reads, which readAccounts() and refreshAccount() share, so a refresh
    // after two reads asks for snapshot 3.
    std::function<CoreProviderAccountsSnapshot(int read)> snapshot = [](int) {
        return CoreProviderAccountsSnapshot{};
    };
    // The state a new command comes back in, and a failure to throw instead.
    State sentState = State::dispatched;
    // Applies to configure, login and disconnect; cancels have cancelFailure and codes do not
    // fail.
    std::exception_ptr sendFailure;
    // Thrown before the read number is taken, so a failed refresh uses up none.
    std::exception_ptr refreshFailure;
    CoreProviderAccountStatus::Authentication refreshed =
        CoreProviderAccountStatus::Authentication::signedIn;
    // Whether the host holds a receipt query for the whole wait asked.
    bool hostWaits = false;
    // By operation ("host.accounts.configure", ...): the state a new command comes back in and
    // a failure to throw instead, over sentState and sendFailure.
    std::map<std::string, State> sentStates;
    // An entry must hold a real exception, since it is rethrown without a null test.
    std::map<std::string, std::exception_ptr> sendFailures;
    // A failure of a read (by its number, from 1) instead of a snapshot, and how long each read
    // takes on the clock.
    std::function<std::exception_ptr(int read)> readFailure;
    // Zero skips the clock altogether, so a read then finishes without the test advancing time.
    std::chrono::milliseconds readTime{0};
    // A receipt answer by operation and poll, over receiptState; and a failure of a lookup.
    std::function<State(const CorePendingCommand&, int poll)> receiptAnswer;
    // Thrown after the query is recorded and after any host wait, and before receiptAnswer is
    // asked.
    std::exception_ptr receiptFailure;
    std::exception_ptr cancelFailure;

    // The operation word and its subject in the order the calls began, such as "login acct-1" or
    // "receipt host.accounts.login".
    std::vector<std::string> calls;
    // One entry for each receipt query, whatever its operation. The size is also the poll number,
    // so clearing the list restarts the count.
    std::vector<async::Clock::TimePoint> pollStarts;
    std::vector<std::uint32_t> pollWaits;
    std::vector<std::optional<std::string>> cancelledAttempts;
    std::vector<CoreProviderAccountConfiguration> configurations;
    int reads = 0;

    async::Awaitable<CoreProviderAccountsSnapshot> readAccounts() override {
        calls.push_back("read");
        // Taken before the sleep, so overlapping reads keep the numbers of the order in which they
        // started.
        const int read = ++reads;
        if (readTime.count() > 0)
            co_await clock_.sleep(readTime);
        // A null pointer from the script means that this read succeeds.
        if (readFailure)
            if (std::exception_ptr failure = readFailure(read))
                std::rethrow_exception(failure);
        co_return snapshot(read);
    }
    async::Awaitable<CoreProviderAccountsSnapshot> refreshAccount(std::string accountID) override {
        calls.push_back("refresh " + accountID);
        if (refreshFailure)
            std::rethrow_exception(refreshFailure);
        CoreProviderAccountsSnapshot s = snapshot(++reads);
        CoreProviderAccountStatus status;
        status.id = accountID;
        status.authentication = refreshed;
        // Appended after whatever statuses the scripted snapshot already holds; none is replaced.
        s.statuses.push_back(status);
        co_return s;
    }
    async::Awaitable<CorePendingCommand>
    configureAccounts(CoreProviderAccountConfiguration configuration, Uuid id) override {
        calls.push_back("configure");
        configurations.push_back(configuration);
        co_return sent("host.accounts.configure", id);
    }
    async::Awaitable<CorePendingCommand> login(std::string accountID, Uuid id) override {
        calls.push_back("login " + accountID);
        co_return sent("host.accounts.login", id);
    }
    async::Awaitable<CorePendingCommand> disconnectAccount(std::string accountID,
                                                           Uuid id) override {
        calls.push_back("disconnect " + accountID);
        co_return sent("host.accounts.disconnect", id);
    }
    async::Awaitable<CorePendingCommand> cancelLogin(std::string accountID, Uuid id) override {
        // Not a coroutine itself: it hands on the other call's awaitable, and the cancel is
        // recorded with an empty attempt.
        return cancelLoginAttempt(std::move(accountID), std::nullopt, id);
    }
    async::Awaitable<CorePendingCommand> cancelLoginAttempt(std::string accountID,
                                                            std::optional<std::string> attempt,
                                                            Uuid id) override {
        calls.push_back("cancel " + accountID);
        cancelledAttempts.push_back(attempt);
        if (cancelFailure)
            std::rethrow_exception(cancelFailure);
        // Bypasses sent(), so sentStates and sendFailures have no effect on a cancel.
        co_return command("host.accounts.cancel", id, cancelState);
    }
    async::Awaitable<CorePendingCommand> submitCode(std::string accountID, std::string,
                                                    Uuid id) override {
        // Leaves the same entry in calls as submitAttemptCode(), but adds nothing to codes or
        // codeAttempts.
        calls.push_back("code " + accountID);
        co_return command("host.accounts.code", id, State::dispatched);
    }
    async::Awaitable<CorePendingCommand> submitAttemptCode(std::string accountID, std::string code,
                                                           std::optional<std::string> attempt,
                                                           Uuid id) override {
        calls.push_back("code " + accountID);
        codes.push_back(code);
        codeAttempts.push_back(attempt);
        co_return command("host.accounts.code", id, State::dispatched);
    }
    async::Awaitable<CorePendingCommand> commandReceipt(CorePendingCommand c,
                                                        std::uint32_t wait) override {
        calls.push_back("receipt " + c.operation);
        pollStarts.push_back(clock_.now());
        pollWaits.push_back(wait);
        // Counted after the push, so the first query is 1. A login query followed by a cancel
        // query are polls 1 and 2, not 1 and 1.
        const int poll = static_cast<int>(pollStarts.size());
        if (hostWaits)
            co_await clock_.sleep(std::chrono::milliseconds(wait));
        if (receiptFailure)
            std::rethrow_exception(receiptFailure);
        // receiptAnswer wins when set and sees the command with the state the caller passed in.
        // Otherwise a cancel gets cancelAnswer, and other operations ask receiptState.
        if (receiptAnswer)
            c.lifecycle.state = receiptAnswer(c, poll);
        else
            c.lifecycle.state =
                c.operation == "host.accounts.cancel" ? cancelAnswer : receiptState(poll);
        co_return c;
    }
    async::Awaitable<std::optional<CorePendingCommand>> inputReceipt(Uuid) override {
        co_return std::nullopt;
    }

    // cancelState is what the cancel call itself returns; cancelAnswer is what later receipt
    // queries for that cancel report.
    State cancelState = State::dispatched;
    State cancelAnswer = State::dispatched;
    std::vector<std::string> codes;
    std::vector<std::optional<std::string>> codeAttempts;

    // Public and static, so a test can build a command without sending one.
    static CorePendingCommand command(std::string operation, Uuid id, State state) {
        CorePendingCommand c;
        c.id = id;
        c.operation = std::move(operation);
        c.lifecycle.state = state;
        return c;
    }

  private:
    // A failure scripted for the operation comes before the general one, and either comes before
    // any state is chosen.
    CorePendingCommand sent(std::string operation, Uuid id) {
        if (auto found = sendFailures.find(operation); found != sendFailures.end())
            std::rethrow_exception(found->second);
        if (sendFailure)
            std::rethrow_exception(sendFailure);
        // Looked up before operation is moved away; the iterator points into the map and stays
        // valid.
        auto state = sentStates.find(operation);
        return command(std::move(operation), id,
                       state == sentStates.end() ? sentState : state->second);
    }

    async::Clock& clock_;
};

} // namespace pelko::test_support
