/*
 * Keeps the last snapshot of the host's accounts and works out rows, pool settings and the account
 * an error belongs to from it at each call. State changes pass through the setters, which tell the
 * observers; setSnapshot also settles a sign-in the host had held open. Reads from the host are
 * handed to run, which admits one operation at a time through busy_, turns a thrown failure into
 * error_ and reads the accounts again when the configuration had changed elsewhere.
 */
#include "host-installation/accounts/host_accounts_controller.h"

#include "core-client/account_controllers/core_account_presentation.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"
#include "host-installation/accounts/host_account_failure_words.h"

#include <algorithm>

namespace pelko {

using async::Awaitable;

namespace {

constexpr platform::LocalizedText kPersonal{"g.3dc73fea2f4e7278465b", "Personal",
                                            "HostAccountsController: label."};
constexpr platform::LocalizedText kReloadFailed{
    "g.5b2e99d81fc508a6d2cc",
    "Accounts changed, but the host could not reload them. Check the connection and refresh.",
    "HostAccountsController: run."};

// The one refusal that makes run read the accounts again, since the edit was made on a
// configuration the host no longer has.
bool changedElsewhere(const LocalCoreError& error) {
    const auto c = error.errorCase();
    return (c == LocalCoreError::Case::host || c == LocalCoreError::Case::refused) &&
           error.refusalCode() == "AccountConfigurationChanged";
}

// A refusal carries the host's own code: the host answered, and asking again changes nothing.
bool answeredByHost(const LocalCoreError& error) {
    const auto c = error.errorCase();
    return c == LocalCoreError::Case::host || c == LocalCoreError::Case::refused;
}

} // namespace

// signInInput_ is declared before timing_ and so is built first: its clock function may run only
// after construction, when timing_ is set. Both callbacks hold `this`.
HostAccountsController::HostAccountsController(std::shared_ptr<CoreProviderAccountsService> service,
                                               HostAccountsTiming timing)
    : signInInput_([this] { return json::Date::fromTimePoint(timing_.clock->wallNow()); }),
      service_(std::move(service)), timing_(timing) {
    signInInput_.onChange([this] { changed(Field::signInInput); });
}

void HostAccountsController::setSnapshot(CoreProviderAccountsSnapshot value) {
    snapshot_ = std::move(value);
    // Cleared before observers are told, so a view redrawing on this change sees the rows as
    // current.
    awaitingHost_ = false;
    changed(Field::snapshot);
    // A login the host held open has ended once the host lets go of it: only now can the
    // account be found unverified.
    if (heldSignIn_ && !hostHoldsLogin(*heldSignIn_)) {
        // heldSignIn_ is emptied before setError notifies, so an observer that assigns another
        // snapshot does not end the same login twice. An account signed in by now ends without an
        // error.
        const std::string account = *std::exchange(heldSignIn_, std::nullopt);
        if (!signedIn(account))
            setError(CoreAccountPresentation::signInUnverified(), account);
    }
}

bool HostAccountsController::hostHoldsLogin(const std::string& accountID) const {
    return snapshot_ && (snapshot_->loginAccount == accountID ||
                         (snapshot_->loginPrompt && snapshot_->loginPrompt->account == accountID));
}

bool HostAccountsController::signedIn(const std::string& accountID) const {
    if (!snapshot_)
        return false;
    const auto& statuses = snapshot_->statuses;
    auto status = std::find_if(statuses.begin(), statuses.end(),
                               [&](const auto& s) { return s.id == accountID; });
    return status != statuses.end() &&
           status->authentication == CoreProviderAccountStatus::Authentication::signedIn;
}

void HostAccountsController::setBusy(bool value) {
    observers_.assignIfChanged(busy_, value, Field::busy);
}

void HostAccountsController::setError(std::optional<std::string> value) {
    setError(std::move(value), std::nullopt);
}

void HostAccountsController::setError(std::optional<std::string> value,
                                      std::optional<std::string> account) {
    // An account without an error would mean nothing, so clearing the error clears both. The same
    // words about another account still count as a change.
    if (!value)
        account.reset();
    if (error_ == value && errorAccount_ == account)
        return;
    error_ = std::move(value);
    errorAccount_ = std::move(account);
    changed(Field::error);
}

std::optional<std::string> HostAccountsController::errorAccount() const {
    if (!error_ || !errorAccount_)
        return std::nullopt;
    // Checked against the rows at each call, so once the account is gone from the list the answer
    // is none while the error itself stays.
    for (HostAccountProvider provider : HostAccountProvider::allCases())
        for (const HostAccountRow& row : rows(provider))
            if (row.id() == *errorAccount_)
                return errorAccount_;
    return std::nullopt;
}

void HostAccountsController::setReceipt(std::optional<CorePendingCommand> value) {
    observers_.assignIfChanged(receipt_, std::move(value), Field::receipt);
}

void HostAccountsController::setCancelling(bool value) {
    observers_.assignIfChanged(cancelling_, value, Field::cancelling);
}

void HostAccountsController::setCancellationReceipt(std::optional<CorePendingCommand> value) {
    observers_.assignIfChanged(cancellationReceipt_, std::move(value), Field::cancellationReceipt);
}

void HostAccountsController::setCompletedActions(std::int64_t value) {
    observers_.assignIfChanged(completedActions_, value, Field::completedActions);
}

void HostAccountsController::setSigningIn(std::optional<std::string> value) {
    observers_.assignIfChanged(signingIn_, std::move(value), Field::signingIn);
}

std::vector<HostAccountRow> HostAccountsController::rows(HostAccountProvider provider) const {
    std::vector<HostAccountRow> rows;
    if (!snapshot_)
        return rows;
    const std::string adapter = provider.nativeAdapter();
    for (const auto& account : snapshot_->configuration.accounts) {
        if (account.adapter != adapter)
            continue;
        HostAccountRow row;
        row.account = account;
        const auto& statuses = snapshot_->statuses;
        // A configured account the host reports no status for still gets a row, with the status
        // left empty.
        auto status = std::find_if(statuses.begin(), statuses.end(),
                                   [&](const auto& s) { return s.id == account.id; });
        if (status != statuses.end())
            row.status = *status;
        // True for a login this controller started and for one the host reports, which covers the
        // time after signingIn_ is cleared while the host still runs the login.
        row.signingIn = signingIn_ == account.id || snapshot_->loginAccount == account.id;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool HostAccountsController::usesAllAccounts(HostAccountProvider provider) const {
    if (!snapshot_)
        return false;
    const std::string pool = provider.wholeProviderPoolID();
    const auto& pools = snapshot_->configuration.pools;
    // The id alone is not enough: the pool must also be the host default, a flag that
    // allowsUnknownCapacity does not look at.
    return std::any_of(pools.begin(), pools.end(),
                       [&](const auto& p) { return p.id == pool && p.defaultForHost; });
}

bool HostAccountsController::allowsUnknownCapacity(HostAccountProvider provider) const {
    if (!snapshot_)
        return false;
    const std::string pool = provider.wholeProviderPoolID();
    const auto& pools = snapshot_->configuration.pools;
    auto found =
        std::find_if(pools.begin(), pools.end(), [&](const auto& p) { return p.id == pool; });
    return found != pools.end() && found->allowUnknownCapacity;
}

std::string HostAccountsController::label(std::int64_t n) {
    if (n == 1)
        return platform::localized(kPersonal);
    return PelkoCopy::account_21be10(std::to_string(n));
}

Awaitable<void> HostAccountsController::refresh() {
    // A login left open by an earlier sign-in is followed to its end; while this controller is
    // signing in, the sign-in follows its own login and a refresh only re-reads.
    if (!signingIn_ && receipt_ && receipt_->operation == "host.accounts.login" &&
        pendingControls()) {
        Awaitable<void> operation = followReceipts();
        co_await run(std::move(operation));
    } else {
        Awaitable<void> operation = reload();
        co_await run(std::move(operation));
    }
}

Awaitable<void> HostAccountsController::reload() {
    setSnapshot(co_await service_->readAccounts());
}

Awaitable<void> HostAccountsController::rereadAfterChange() {
    try {
        // On success the refusal's words set by run stay; on failure the reload message replaces
        // them, as the rows are then out of date too.
        setSnapshot(co_await service_->readAccounts());
    } catch (...) {
        setError(platform::localized(kReloadFailed));
        awaitingHost_ = true;
    }
}

Awaitable<void> HostAccountsController::run(Awaitable<void> operation,
                                            std::optional<std::string> account) {
    // The operation is dropped without being awaited, and the error of the running one is left
    // alone.
    if (busy_)
        co_return;
    setBusy(true);
    setError(std::nullopt);
    // Held until after the handler, because co_await is not allowed inside one and a refusal may
    // need a re-read.
    std::exception_ptr failure;
    try {
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    bool reread = false;
    // A cancellation sets no error and leaves awaitingHost_ as it was.
    if (failure && !async::isCancellation(failure)) {
        try {
            std::rethrow_exception(failure);
        } catch (const LocalCoreError& error) {
            setError(HostAccountFailureWords::failure(error), account);
            reread = changedElsewhere(error);
            // A refusal is an answer, so it clears the flag; for AccountConfigurationChanged the
            // re-read follows, and sets the flag again if the host cannot be read.
            awaitingHost_ = !answeredByHost(error);
        } catch (...) {
            setError(HostAccountFailureWords::saveUnconfirmed(), account);
            awaitingHost_ = true;
        }
    }
    // A task cancelled meanwhile refuses the await; `busy` is cleared all the same.
    if (reread) {
        try {
            co_await rereadAfterChange();
        } catch (...) {
            setError(platform::localized(kReloadFailed));
        }
    }
    // Cleared only after the re-read, so no other operation gets through run between the failure
    // and the fresh snapshot.
    setBusy(false);
}

} // namespace pelko
