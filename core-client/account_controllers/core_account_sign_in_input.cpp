/*
 * Sends one sign-in code under a new command id and follows that command to a verdict. If the
 * reply is lost, the id is kept and the saved receipt is looked up by it, which either restores
 * the receipt or opens the way for another try. A receipt still pending is then asked for once
 * more, and anything but a dispatched command ends in an error. State changes go through setters
 * that tell the observer, and answers that arrive after a wait are checked against the current
 * state.
 */
#include "core-client/account_controllers/core_account_sign_in_input.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/errors/noise_error.h"

namespace pelko {

using async::Awaitable;
using State = CoreCommand::State;

// An unconfirmed id counts as pending even without a receipt, since the command may have reached
// the host.
bool CoreAccountSignInInput::isPending() const {
    if (unconfirmedID_)
        return true;
    if (!receipt_)
        return false;
    const State s = receipt_->lifecycle.state;
    return s != State::dispatched && s != State::failed;
}

// Each setter can call the observer, so it may see a half-cleared state.
void CoreAccountSignInInput::clear() {
    setAttempted(false);
    setReceipt(std::nullopt);
    setUnconfirmed(std::nullopt);
}

void CoreAccountSignInInput::setReceipt(std::optional<CorePendingCommand> value) {
    if (receipt_ == value)
        return;
    receipt_ = std::move(value);
    if (observer_)
        observer_();
}

void CoreAccountSignInInput::setAttempted(bool value) {
    if (attempted_ == value)
        return;
    attempted_ = value;
    if (observer_)
        observer_();
}

void CoreAccountSignInInput::setUnconfirmed(std::optional<Uuid> value) {
    if (unconfirmedID_ == value)
        return;
    unconfirmedID_ = value;
    if (observer_)
        observer_();
}

void CoreAccountSignInInput::verdict() const {
    if (!receipt_ || receipt_->lifecycle.state != State::dispatched)
        throw LocalCoreError::refused(kIncomplete);
}

Awaitable<void> CoreAccountSignInInput::submit(std::string code, std::string accountID,
                                               std::optional<CoreAccountLoginPrompt> prompt,
                                               CoreProviderAccountsService& service) {
    if (attempted_)
        co_return;
    // A prompt expiring exactly now counts as expired. These returns leave attempted_ false.
    if (!prompt || prompt->account != accountID || !prompt->expectsCode ||
        !(prompt->expiresAt.secondsSinceReference > now_().secondsSinceReference))
        co_return;
    // Set before the first wait, so a second submit meanwhile stops at the check above.
    setAttempted(true);
    const Uuid commandID = Uuid::random();
    // Kept for later because co_await is not allowed inside a catch handler.
    std::exception_ptr lost;
    bool malformed = false;
    try {
        setReceipt(co_await service.submitAttemptCode(accountID, std::move(code), prompt->attemptID,
                                                      commandID));
    } catch (const LocalCoreError& e) {
        if (e.kind() != LocalCoreError::Kind::refused)
            lost = std::current_exception();
        else {
            // A refusal is a definite answer, so the field opens again.
            setAttempted(false);
            throw;
        }
    } catch (const NoiseError& e) {
        malformed = e == NoiseError::Case::malformed;
        lost = std::current_exception();
    } catch (...) {
        lost = std::current_exception();
    }
    if (lost) {
        setUnconfirmed(commandID);
        co_await reconcile(service);
        // No receipt after the lookup means there is nothing to follow, so the caller gets the
        // first error.
        if (!receipt_) {
            if (malformed)
                throw LocalCoreError::refused("InvalidAccountLoginCode");
            std::rethrow_exception(lost);
        }
    }
    co_await refreshReceipt(service);
    verdict();
}

Awaitable<void> CoreAccountSignInInput::reconcile(CoreProviderAccountsService& service) {
    if (!unconfirmedID_)
        co_return;
    auto* lookup = dynamic_cast<CoreAccountInputReceiptLookup*>(&service);
    if (!lookup)
        throw LocalCoreError::unavailable();
    // Copied because the member can change during the wait.
    const Uuid id = *unconfirmedID_;
    std::optional<CorePendingCommand> saved = co_await lookup->inputReceipt(id);
    // Cleared or replaced while the store answered: that answer is someone else's.
    if (unconfirmedID_ != id)
        co_return;
    if (!saved) {
        setAttempted(false);
        setReceipt(std::nullopt);
        setUnconfirmed(std::nullopt);
        co_return;
    }
    // Throwing here leaves the id set, so isPending stays true.
    if (saved->id != id || saved->operation != "host.accounts.code")
        throw LocalCoreError::wrongResponse();
    setReceipt(std::move(saved));
    setUnconfirmed(std::nullopt);
}

Awaitable<void> CoreAccountSignInInput::refreshReceipt(CoreProviderAccountsService& service) {
    co_await reconcile(service);
    if (!receipt_ || !isPending())
        co_return;
    const CorePendingCommand queried = *receipt_;
    CorePendingCommand answer = co_await service.commandReceipt(queried, kReceiptWait);
    // A receipt replaced or cleared during the wait is not overwritten by the older answer.
    if (receipt_ == queried)
        setReceipt(std::move(answer));
}

} // namespace pelko
