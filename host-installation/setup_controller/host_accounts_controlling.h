#pragma once

// What the onboarding holds of the setup application's accounts controller: the accounts it
// read, whether it is busy, its words for a failure and the account they are about, the account
// being signed in, and the load the agents step starts. The accounts controller implements it;
// the onboarding only passes it on to its steps.

#include "core/async/task_context.h"
#include "core/provider_accounts/provider_accounts_snapshot.h"

#include <optional>
#include <string>

namespace pelko {

class HostAccountsControlling {
  public:
    virtual ~HostAccountsControlling() = default;

    // Absent until the accounts were read.
    virtual const std::optional<CoreProviderAccountsSnapshot>& snapshot() const = 0;
    virtual bool busy() const = 0;
    virtual const std::optional<std::string>& error() const = 0;
    // The listed account the error is about, which the accounts list shows in that account's
    // row; none for an error about the accounts as a whole.
    virtual std::optional<std::string> errorAccount() const { return std::nullopt; }
    // The account whose sign-in is under way.
    virtual const std::optional<std::string>& signingIn() const = 0;
    // Resumes a sign-in left pending, or reads the accounts from the host; never fails.
    virtual async::Awaitable<void> load() = 0;
};

} // namespace pelko
