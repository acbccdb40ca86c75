#pragma once

// The code field of a sign-in prompt: one typed code goes to the host once. A second submit
// while the first is out does nothing; a refusal allows another; a lost reply is settled from
// the receipt this device saved before anything was sent.
//
//   CoreAccountSignInInput input;
//   co_await input.submit(code, "acct-1", snapshot.loginPrompt, service);   // throws the verdict

#include "core-client/account_controllers/core_provider_accounts_service.h"
#include "core/json/json_values.h"

#include <functional>
#include <optional>

namespace pelko {

class CoreAccountSignInInput {
  public:
    static constexpr std::uint32_t kReceiptWait = 3000;
    static constexpr const char* kIncomplete =
        "Account action did not complete. Check its saved receipt before another attempt.";

    // `now` is the clock the prompt's expiry is compared with.
    explicit CoreAccountSignInInput(std::function<json::Date()> now = json::Date::now)
        : now_(std::move(now)) {}

    const std::optional<CorePendingCommand>& receipt() const { return receipt_; }
    bool attempted() const { return attempted_; }
    const std::optional<Uuid>& unconfirmedID() const { return unconfirmedID_; }
    // Told after a field really changed.
    void onChange(std::function<void()> observer) { observer_ = std::move(observer); }

    bool isPending() const;
    void clear();
    // Sends `code` for `accountID` once per prompt; nothing for a missing, foreign, code-less or
    // expired prompt. Returns when the host dispatched the command.
    async::Awaitable<void> submit(std::string code, std::string accountID,
                                  std::optional<CoreAccountLoginPrompt> prompt,
                                  CoreProviderAccountsService& service);
    async::Awaitable<void> reconcile(CoreProviderAccountsService& service);
    async::Awaitable<void> refreshReceipt(CoreProviderAccountsService& service);

  private:
    void setReceipt(std::optional<CorePendingCommand> value);
    void setAttempted(bool value);
    void setUnconfirmed(std::optional<Uuid> value);
    void verdict() const;

    std::function<json::Date()> now_;
    std::function<void()> observer_;
    std::optional<CorePendingCommand> receipt_;
    bool attempted_ = false;
    std::optional<Uuid> unconfirmedID_;
};

} // namespace pelko
