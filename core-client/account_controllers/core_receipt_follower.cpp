/*
 * Polls a command's receipt in a loop until it is neither pending nor uncertain, with lastStart_
 * shared by follow() and poll() to space the starts. When a sign-in account is given, each loop
 * poll that leaves the receipt open is followed by an account read, which decides whether to go
 * on.
 */
#include "core-client/account_controllers/core_receipt_follower.h"

#include "core/async/cancellation.h"

namespace pelko {

using async::Awaitable;
using State = CoreCommand::State;

bool CoreReceiptFollower::isOpen(const CorePendingCommand& command) {
    const State s = command.lifecycle.state;
    return s == State::pending || s == State::uncertain;
}

Awaitable<CorePendingCommand> CoreReceiptFollower::poll(const CorePendingCommand& receipt) {
    co_await async::throwIfCancelled();
    // In the loop follow() has already slept this long; the pause here serves the last poll, which
    // comes straight after an account read.
    if (lastStart_)
        co_await clock_.sleepUntil(*lastStart_ + waits_.receiptWait);
    lastStart_ = clock_.now();
    CorePendingCommand answer = co_await service_.commandReceipt(
        receipt, static_cast<std::uint32_t>(waits_.receiptWait.count()));
    if (onReceipt)
        onReceipt(answer);
    co_return answer;
}

Awaitable<CorePendingCommand>
CoreReceiptFollower::follow(CorePendingCommand receipt, std::optional<std::string> signInAccount) {
    const auto deadline = clock_.now() + waits_.deadline;
    // Lets the first poll of a new follow start without a pause.
    lastStart_.reset();
    while (isOpen(receipt)) {
        // The floor's pause comes before the deadline test, so no poll starts after it.
        if (lastStart_)
            co_await clock_.sleepUntil(*lastStart_ + waits_.receiptWait);
        if (!(clock_.now() < deadline))
            break;
        receipt = co_await poll(receipt);
        if (!isOpen(receipt) || !signInAccount)
            break;
        CoreProviderAccountsSnapshot snapshot = co_await service_.readAccounts();
        const bool stillRunning = snapshot.loginAccount == signInAccount;
        if (onSnapshot)
            onSnapshot(std::move(snapshot));
        if (!stillRunning) {
            // Runs even if the deadline has passed during the account read.
            receipt = co_await poll(receipt);
            break;
        }
    }
    co_return receipt;
}

} // namespace pelko
