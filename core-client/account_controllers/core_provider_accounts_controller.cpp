/*
 * Runs the account actions of one host and turns their outcomes into one state that observers are
 * told about. Most actions pass through `exclusive`, which holds the busy flag around a private
 * body coroutine; a command body stores the receipt it gets, follows it and then reads the
 * accounts again. Typing a code and cancelling go round that frame, because both are needed while
 * a sign-in still holds it. New configure, sign-in and disconnect commands are also held back
 * while an earlier receipt is unconfirmed, and `checkReceipt` asks after such receipts again.
 */
#include "core-client/account_controllers/core_provider_accounts_controller.h"

#include "core-client/account_controllers/core_account_presentation.h"
#include "core-client/host_facade/core_error_words.h"
#include "core-client/local_client/local_core_accounts.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;
using CommandState = CoreCommand::State;

namespace {

// No command at all counts as settled. A partial command is unconfirmed just like a pending or
// uncertain one, so it too blocks the next action.
bool isUnconfirmed(const std::optional<CorePendingCommand>& command) {
    if (!command)
        return false;
    const CommandState s = command->lifecycle.state;
    return s == CommandState::pending || s == CommandState::partial || s == CommandState::uncertain;
}

constexpr std::uint32_t receiptWaitMilliseconds() {
    return static_cast<std::uint32_t>(CoreProviderAccountsController::kWaits.receiptWait.count());
}

} // namespace

CoreProviderAccountsController::CoreProviderAccountsController(
    std::shared_ptr<CoreProviderAccountsService> service, async::Clock& clock,
    StartLogin startLogin)
    : service_(std::move(service)), clock_(clock), startLogin_(std::move(startLogin)),
      signInInput_([&clock] { return json::Date::fromTimePoint(clock.wallNow()); }) {
    // The callback keeps `this`, so the controller must stay at one address.
    signInInput_.onChange([this] { changed(); });
}

// The raw pointer stays valid because `service_` shares ownership. `service` is copied rather than
// moved, since `service.get()` is read in the same argument list, whose evaluation order is not
// fixed.
CoreProviderAccountsController::CoreProviderAccountsController(
    std::shared_ptr<CoreProviderAccountsService> service, async::Clock& clock)
    : CoreProviderAccountsController(service, clock,
                                     [raw = service.get()](std::string accountID, Uuid commandID) {
                                         return raw->login(std::move(accountID), commandID);
                                     }) {}

// The service built here defaults to `Login::code`, so the starter bypasses its `login` and calls
// `deviceLogin` itself. That service also keeps the client alive for the raw pointer.
CoreProviderAccountsController::CoreProviderAccountsController(
    std::shared_ptr<LocalCoreClient> client, async::Clock& clock)
    : CoreProviderAccountsController(std::make_shared<LocalProviderAccountsService>(client), clock,
                                     [raw = client.get()](std::string accountID, Uuid commandID) {
                                         return local_client::accounts::deviceLogin(
                                             *raw, std::move(accountID), commandID);
                                     }) {}

// Starting another command while this holds would overwrite the stored receipt and lose track of
// the one still open.
bool CoreProviderAccountsController::hasUnconfirmedAction() const {
    return signInInput_.isPending() || isUnconfirmed(state_.receipt) ||
           isUnconfirmed(state_.cancellationReceipt);
}

bool CoreProviderAccountsController::cancellationUnconfirmed() const {
    return isUnconfirmed(state_.cancellationReceipt);
}

void CoreProviderAccountsController::setSnapshot(CoreProviderAccountsSnapshot snapshot) {
    state_.snapshot = std::move(snapshot);
    changed();
}

void CoreProviderAccountsController::setBusy(bool value) {
    if (state_.busy == value)
        return;
    state_.busy = value;
    changed();
}

void CoreProviderAccountsController::setError(std::optional<std::string> value) {
    if (state_.error == value)
        return;
    state_.error = std::move(value);
    changed();
}

void CoreProviderAccountsController::setReceipt(std::optional<CorePendingCommand> value) {
    if (state_.receipt == value)
        return;
    state_.receipt = std::move(value);
    changed();
}

void CoreProviderAccountsController::setSigningIn(std::optional<std::string> value) {
    if (state_.signingInAccount == value)
        return;
    state_.signingInAccount = std::move(value);
    changed();
}

void CoreProviderAccountsController::setCancelling(bool value) {
    if (state_.cancelling == value)
        return;
    state_.cancelling = value;
    changed();
}

void CoreProviderAccountsController::setCancellationReceipt(
    std::optional<CorePendingCommand> value) {
    if (state_.cancellationReceipt == value)
        return;
    state_.cancellationReceipt = std::move(value);
    changed();
}

void CoreProviderAccountsController::completed() {
    ++state_.completedActions;
    changed();
}

// Drops the body silently when another action is busy. This relies on a body not running before it
// is awaited; otherwise its command would be sent although the frame was refused.
Awaitable<void> CoreProviderAccountsController::exclusive(Awaitable<void> body) {
    if (state_.busy)
        co_return;
    setBusy(true);
    setError(std::nullopt);
    try {
        // A failure must not escape here, or the busy flag would stay set and block later actions.
        // Cancellation ends the action without setting an error.
        co_await std::move(body);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!async::isCancellation(failure))
            setError(CoreErrorWords::words(failure));
    }
    setBusy(false);
}

// Returns only if the stored receipt ends as `dispatched`. With no receipt, or one that ends in
// another state, it throws `kIncomplete`.
Awaitable<void>
CoreProviderAccountsController::finishReceipt(std::optional<std::string> accountID) {
    if (state_.receipt) {
        CoreReceiptFollower follower(*service_, clock_, kWaits);
        follower.onReceipt = [this](const CorePendingCommand& r) { setReceipt(r); };
        follower.onSnapshot = [this](CoreProviderAccountsSnapshot s) { setSnapshot(std::move(s)); };
        co_await follower.follow(*state_.receipt, std::move(accountID));
    }
    // The follower reports through the callback, so the state is read afresh. A receipt that went
    // from pending to uncertain throws here but stays stored for `checkReceipt`.
    if (!state_.receipt || state_.receipt->lifecycle.state != CommandState::dispatched)
        throw LocalCoreError::refused(kIncomplete);
}

Awaitable<void> CoreProviderAccountsController::rereadQuietly() {
    try {
        setSnapshot(co_await service_->readAccounts());
    } catch (...) {
        // Only after another failure, which its caller throws; the snapshot stays as it was.
    }
}

Awaitable<void> CoreProviderAccountsController::load() {
    // `self` is a parameter because parameters are copied into the coroutine's frame, while a
    // captured `this` would live in the closure.
    co_await exclusive([](CoreProviderAccountsController* self) -> Awaitable<void> {
        self->setSnapshot(co_await self->service_->readAccounts());
    }(this));
}

// After a failure other than cancellation the accounts are read once more before it is thrown, so
// the snapshot can still catch up. The caller must already hold the busy frame.
Awaitable<void> CoreProviderAccountsController::refreshBody(std::string accountID) {
    std::exception_ptr failure;
    try {
        setSnapshot(co_await service_->refreshAccount(accountID));
    } catch (...) {
        // Only stored here, because a coroutine may not await inside a catch block and the second
        // read has to.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (async::isCancellation(failure))
        throw Cancelled();
    co_await rereadQuietly();
    std::rethrow_exception(failure);
}

Awaitable<void> CoreProviderAccountsController::refresh(std::string accountID) {
    co_await exclusive(refreshBody(std::move(accountID)));
}

// The receipt is stored before it is followed, because `finishReceipt` works on the stored one.
// The action is counted last, once the new snapshot is in place.
Awaitable<void>
CoreProviderAccountsController::configureBody(CoreProviderAccountConfiguration configuration) {
    setReceipt(co_await service_->configureAccounts(std::move(configuration), Uuid::random()));
    co_await finishReceipt(std::nullopt);
    setSnapshot(co_await service_->readAccounts());
    completed();
}

Awaitable<void>
CoreProviderAccountsController::configure(std::uint64_t expectedRevision,
                                          std::vector<CoreProviderAccountReference> accounts,
                                          std::vector<CoreProviderAccountPool> pools) {
    CoreProviderAccountConfiguration configuration;
    configuration.revision = expectedRevision;
    configuration.accounts = std::move(accounts);
    configuration.pools = std::move(pools);
    co_await configureWhole(std::move(configuration));
}

// Takes the configuration as one named value: with g++ 12, containers moved straight into a
// coroutine call inside a co_await corrupted the caller's frame.
Awaitable<void>
CoreProviderAccountsController::configureWhole(CoreProviderAccountConfiguration configuration) {
    if (hasUnconfirmedAction())
        co_return;
    Awaitable<void> body = configureBody(std::move(configuration));
    co_await exclusive(std::move(body));
}

// Sends the whole configuration with one more account, then signs that account in. Busy is checked
// here too, since `exclusive` would refuse silently and the code below could not tell.
Awaitable<void> CoreProviderAccountsController::addAccount(std::string adapterID,
                                                           std::string label) {
    if (hasUnconfirmedAction() || state_.busy || !state_.snapshot)
        co_return;
    CoreProviderAccountConfiguration configuration = state_.snapshot->configuration;
    std::string id = Uuid::random().string();
    CoreProviderAccountReference account;
    account.id = id;
    account.adapter = std::move(adapterID);
    account.label = std::move(label);
    account.enabled = true;
    account.exclusiveCredentials = false;
    configuration.accounts.push_back(std::move(account));
    if (hasUnconfirmedAction())
        co_return;
    co_await configureWhole(std::move(configuration));
    // A failed action does not throw out of `configureWhole`, so its outcome is read from the
    // state.
    if (state_.error || !state_.snapshot || hasUnconfirmedAction())
        co_return;
    // Signs in only if the new snapshot lists the account. The local `id` is passed and the loop
    // left at once, since signing in replaces the snapshot being iterated.
    for (const auto& listed : state_.snapshot->configuration.accounts) {
        if (listed.id == id) {
            co_await signIn(id);
            co_return;
        }
    }
}

Awaitable<void> CoreProviderAccountsController::updateAccount(
    std::string accountID, std::function<void(CoreProviderAccountReference&)> change) {
    if (hasUnconfirmedAction() || state_.busy || !state_.snapshot)
        co_return;
    // Works on a copy, which carries the snapshot's revision along, so the shown snapshot does not
    // change before the host is read again.
    CoreProviderAccountConfiguration configuration = state_.snapshot->configuration;
    auto& accounts = configuration.accounts;
    auto found = std::find_if(accounts.begin(), accounts.end(),
                              [&](const auto& account) { return account.id == accountID; });
    if (found == accounts.end())
        co_return;
    change(*found);
    if (hasUnconfirmedAction())
        co_return;
    co_await configureWhole(std::move(configuration));
}

// Starts the login, follows its receipt, refreshes the account and checks its status. A failure is
// carried in `failure` to the end, so that `signingInAccount` is cleared before `exclusive`
// receives it.
Awaitable<void> CoreProviderAccountsController::signInBody(std::string accountID) {
    // Inside the busy frame: views never see an account being signed in while nothing is busy.
    signInInput_.clear();
    setSigningIn(accountID);
    std::exception_ptr failure;
    try {
        try {
            setReceipt(co_await startLogin_(accountID, Uuid::random()));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            try {
                co_await finishReceipt(accountID);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            // A failed login may still have changed the account, so the snapshot is read again
            // first. The rethrow lands in the outer handler below.
            co_await rereadQuietly();
            std::rethrow_exception(failure);
        }
        co_await refreshBody(accountID);
        // A dispatched command does not prove that the account is signed in, so its status
        // decides. With no matching status the sign-in counts as unverified.
        bool verified = false;
        if (state_.snapshot) {
            for (const auto& status : state_.snapshot->statuses) {
                if (status.id == accountID) {
                    verified = status.authentication ==
                               CoreProviderAccountStatus::Authentication::signedIn;
                    break;
                }
            }
        }
        // The error set here survives the end of the action, because `exclusive` clears it only at
        // its start.
        if (verified)
            completed();
        else
            setError(CoreAccountPresentation::signInUnverified());
    } catch (...) {
        failure = std::current_exception();
    }
    setSigningIn(std::nullopt);
    if (failure)
        std::rethrow_exception(failure);
}

Awaitable<void> CoreProviderAccountsController::signIn(std::string accountID) {
    if (hasUnconfirmedAction() || state_.busy)
        co_return;
    co_await exclusive(signInBody(std::move(accountID)));
}

Awaitable<void>
CoreProviderAccountsController::submitCode(std::string code, std::string accountID,
                                           std::optional<std::string> loginAttempt) {
    // Not run through `exclusive`: the sign-in that asked for the code is still busy, so the body
    // would be dropped.
    if (signInInput_.attempted())
        co_return;
    // The code must belong to the prompt now shown. With a prompt for attempt `a2`, a call naming
    // `a1` or none does nothing; a prompt without an attempt takes only a call without one.
    if (!state_.snapshot || !state_.snapshot->loginPrompt ||
        state_.snapshot->loginPrompt->attemptID != loginAttempt)
        co_return;
    setError(std::nullopt);
    try {
        co_await signInInput_.submit(std::move(code), std::move(accountID),
                                     state_.snapshot->loginPrompt, *service_);
        setSnapshot(co_await service_->readAccounts());
    } catch (...) {
        setError(CoreErrorWords::words(std::current_exception()));
    }
}

Awaitable<void> CoreProviderAccountsController::disconnectBody(std::string accountID) {
    setReceipt(co_await service_->disconnectAccount(accountID, Uuid::random()));
    co_await finishReceipt(accountID);
    setSnapshot(co_await service_->readAccounts());
    completed();
}

Awaitable<void> CoreProviderAccountsController::disconnect(std::string accountID) {
    if (hasUnconfirmedAction())
        co_return;
    co_await exclusive(disconnectBody(std::move(accountID)));
}

Awaitable<void> CoreProviderAccountsController::cancelBody(std::string accountID) {
    // The running sign-in's own command names the attempt only when it is the login: a
    // configure or sign-out command id would name no attempt the host knows.
    std::optional<std::string> attempt;
    // The snapshot's own attempt wins over the prompt's, and the receipt is the last resort. With
    // only a configure receipt at hand, `attempt` stays empty and the request names the account
    // alone.
    if (state_.snapshot && state_.snapshot->loginAttempt)
        attempt = state_.snapshot->loginAttempt;
    else if (state_.snapshot && state_.snapshot->loginPrompt &&
             state_.snapshot->loginPrompt->attemptID)
        attempt = state_.snapshot->loginPrompt->attemptID;
    else if (state_.receipt && state_.receipt->operation == "host.accounts.login")
        attempt = state_.receipt->id.string();
    setCancellationReceipt(
        co_await service_->cancelLoginAttempt(std::move(accountID), attempt, Uuid::random()));
    CommandState s = state_.cancellationReceipt->lifecycle.state;
    // Waits once more at most. A partial receipt is not waited for and throws below; as it stays
    // stored, `cancel` does nothing more until `checkReceipt` has settled it.
    if (s == CommandState::pending || s == CommandState::uncertain) {
        co_await async::throwIfCancelled();
        setCancellationReceipt(co_await service_->commandReceipt(*state_.cancellationReceipt,
                                                                 receiptWaitMilliseconds()));
        s = state_.cancellationReceipt->lifecycle.state;
    }
    if (s != CommandState::dispatched)
        throw LocalCoreError::refused("AccountCancellationFailed");
    setSnapshot(co_await service_->readAccounts());
}

// Runs beside the busy action it is meant to stop, so it has its own flag instead of `exclusive`.
Awaitable<void> CoreProviderAccountsController::cancel(std::string accountID) {
    if (state_.cancelling || cancellationUnconfirmed())
        co_return;
    setCancelling(true);
    try {
        co_await cancelBody(std::move(accountID));
    } catch (...) {
        setError(CoreErrorWords::words(std::current_exception()));
    }
    setCancelling(false);
}

Awaitable<void> CoreProviderAccountsController::checkReceiptBody() {
    co_await signInInput_.refreshReceipt(*service_);
    if (state_.cancellationReceipt)
        setCancellationReceipt(co_await service_->commandReceipt(*state_.cancellationReceipt,
                                                                 receiptWaitMilliseconds()));
    if (state_.receipt)
        co_await finishReceipt(std::nullopt);
    setSnapshot(co_await service_->readAccounts());
    // A stored action receipt is dispatched by now, or `finishReceipt` would have thrown, so only
    // the typed code or the cancellation can still be open.
    if (hasUnconfirmedAction())
        throw LocalCoreError::refused(kStillUnconfirmed);
}

Awaitable<void> CoreProviderAccountsController::checkReceipt() {
    // While a sign-in is busy with a typed code pending, `exclusive` would drop the check, so only
    // the code's receipt is refreshed.
    if (state_.busy && signInInput_.isPending()) {
        try {
            co_await signInInput_.refreshReceipt(*service_);
            if (!signInInput_.isPending())
                setError(std::nullopt);
        } catch (...) {
            setError(CoreErrorWords::words(std::current_exception()));
        }
        co_return;
    }
    co_await exclusive(checkReceiptBody());
}

} // namespace pelko
