#pragma once

// Follows an account command's receipt until the host settles it, for every accounts
// controller: each poll asks the host to wait up to `receiptWait` for a change, and while a
// sign-in is followed the accounts are re-read between polls so the views see the host's prompt.
// Two polls never start closer than `receiptWait` on the injected clock, so a host that answers
// at once (an older host, or one that knows no such command) is not polled in a tight loop; a
// host that waits as asked sets the pace itself.
//
//   CoreReceiptFollower follower(service, clock, {std::chrono::milliseconds(3000),
//                                                 std::chrono::seconds(310)});
//   follower.onReceipt = [&](const CorePendingCommand& r) { receipt = r; };
//   follower.onSnapshot = [&](CoreProviderAccountsSnapshot s) { snapshot = std::move(s); };
//   CorePendingCommand last = co_await follower.follow(pending, "acct-1");

#include "core-client/account_controllers/core_provider_accounts_service.h"
#include "core/async/clock.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace pelko {

class CoreReceiptFollower {
  public:
    struct Waits {
        std::chrono::milliseconds receiptWait;
        std::chrono::milliseconds deadline;
    };

    CoreReceiptFollower(CoreProviderAccountsService& service, async::Clock& clock, Waits waits)
        : service_(service), clock_(clock), waits_(waits) {}

    // Told each answer and each re-read snapshot, in order, as they arrive.
    std::function<void(const CorePendingCommand&)> onReceipt;
    std::function<void(CoreProviderAccountsSnapshot)> onSnapshot;

    // Whether the host may still settle a command in this state by itself.
    static bool isOpen(const CorePendingCommand& command);

    // Polls until the receipt settles or the deadline passes (tested at the start of a poll).
    // Without `signInAccount` one poll decides. With it, polling goes on while the host's
    // `loginAccount` names the account; once it does not, one last poll decides. Returns the
    // last receipt seen; failures of the host and cancellation are thrown as they are.
    async::Awaitable<CorePendingCommand> follow(CorePendingCommand receipt,
                                                std::optional<std::string> signInAccount);

  private:
    async::Awaitable<CorePendingCommand> poll(const CorePendingCommand& receipt);

    CoreProviderAccountsService& service_;
    async::Clock& clock_;
    Waits waits_;
    std::optional<async::Clock::TimePoint> lastStart_;
};

} // namespace pelko
