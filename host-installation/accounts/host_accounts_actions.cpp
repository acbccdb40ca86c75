// The accounts controller's own actions: the four edits of the configuration, adding an account
// and signing an account in, with the wait for its login command.

#include "core-client/account_controllers/core_account_presentation.h"
#include "core-client/account_controllers/core_receipt_follower.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/platform/pelko_copy.h"
#include "core/text/unicode_text.h"
#include "host-installation/accounts/host_account_failure_words.h"
#include "host-installation/accounts/host_accounts_controller.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

namespace pelko {

using async::Awaitable;
using CommandState = CoreCommand::State;

namespace {

// Tests for a line end starting exactly at `at`. Some ends are UTF-8 sequences of two or three
// bytes, so the byte count comes back in `length`, written only on a match. `at` must not exceed
// the size, as substr would throw.
bool isLineEnd(std::string_view text, std::size_t at, std::size_t& length) {
    static constexpr std::string_view kEnds[] = {"\r",       "\n",           "\v",          "\f",
                                                 "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};
    for (std::string_view end : kEnds) {
        if (text.substr(at, end.size()) == end) {
            length = end.size();
            return true;
        }
    }
    return false;
}

// White space and line ends gone from both ends.
std::string trimmed(std::string_view text) {
    // Spaces can surround line ends and the reverse, so passes repeat until one removes nothing.
    // The view only ever shrinks, so equal text means an unchanged pass.
    while (true) {
        std::string_view before = text;
        text = text::trimmingSpaces(text);
        std::size_t length = 0;
        while (!text.empty() && isLineEnd(text, 0, length))
            text.remove_prefix(length);
        // A line end at the back is one to three bytes long, so each length is tried. The match
        // must fill the tail exactly: in "a\nb" the two-byte tail starts with "\n", but that is
        // only one byte long. One end goes per pass; the outer loop takes the rest.
        for (std::size_t tail : {1, 2, 3}) {
            if (text.size() >= tail && isLineEnd(text, text.size() - tail, length) &&
                length == tail) {
                text.remove_suffix(tail);
                break;
            }
        }
        if (text == before)
            return std::string(text);
    }
}

std::size_t nativeCount(const CoreProviderAccountConfiguration& configuration,
                        const std::string& adapter) {
    return static_cast<std::size_t>(
        std::count_if(configuration.accounts.begin(), configuration.accounts.end(),
                      [&](const auto& account) { return account.adapter == adapter; }));
}

CoreProviderAccountPool wholeProviderPool(HostAccountProvider provider,
                                          std::vector<std::string> members) {
    CoreProviderAccountPool pool;
    pool.id = provider.wholeProviderPoolID();
    pool.label = PelkoCopy::allAccounts_aab0dd(provider.title());
    pool.members = std::move(members);
    pool.allowUnknownCapacity = false;
    pool.defaultForHost = true;
    return pool;
}

// Members that are no longer configured accounts go, and so do the pools they leave empty.
void cleanPools(CoreProviderAccountConfiguration& configuration) {
    const auto& accounts = configuration.accounts;
    // Members go first because the second pass judges pools by what is left. It also drops a pool
    // that was already empty. A disabled account stays a member, because only ids are compared.
    for (auto& pool : configuration.pools)
        std::erase_if(pool.members, [&](const std::string& member) {
            return std::none_of(accounts.begin(), accounts.end(),
                                [&](const auto& account) { return account.id == member; });
        });
    std::erase_if(configuration.pools, [](const auto& pool) { return pool.members.empty(); });
}

// The first account with the id, or none.
CoreProviderAccountReference* accountNamed(CoreProviderAccountConfiguration& configuration,
                                           const std::string& id) {
    auto& accounts = configuration.accounts;
    auto found = std::find_if(accounts.begin(), accounts.end(),
                              [&](const auto& account) { return account.id == id; });
    return found == accounts.end() ? nullptr : &*found;
}

std::string newAccountID(HostAccountProvider provider) {
    // The id is the provider's raw value, a hyphen and the first eight characters of a random UUID
    // in lower case: "1A2B3C4D" becomes "1a2b3c4d".
    std::string digits = Uuid::random().string().substr(0, 8);
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::string(provider.rawValue()) + "-" + digits;
}

} // namespace

Awaitable<void> HostAccountsController::rename(std::string accountID, std::string label) {
    // A label of nothing but white space keeps the old name and sends no command.
    std::string name = trimmed(label);
    if (name.empty())
        co_return;
    Edit change = [accountID = std::move(accountID),
                   name = std::move(name)](CoreProviderAccountConfiguration& configuration) {
        if (auto* account = accountNamed(configuration, accountID))
            account->label = name;
    };
    co_await edit(std::move(change));
}

Awaitable<void> HostAccountsController::setEnabled(std::string accountID, bool enabled) {
    Edit change = [accountID = std::move(accountID),
                   enabled](CoreProviderAccountConfiguration& configuration) {
        if (auto* account = accountNamed(configuration, accountID))
            account->enabled = enabled;
    };
    co_await edit(std::move(change));
}

Awaitable<void> HostAccountsController::setUsesAllAccounts(HostAccountProvider provider,
                                                           bool enabled) {
    Edit change = [provider, enabled](CoreProviderAccountConfiguration& configuration) {
        const std::string poolID = provider.wholeProviderPoolID();
        // Pools with the id are erased before a new one is built, so switching on twice leaves one
        // pool, with its members taken afresh and unknown capacity back to not allowed.
        std::erase_if(configuration.pools, [&](const auto& pool) { return pool.id == poolID; });
        if (!enabled)
            return;
        std::vector<std::string> members;
        for (const auto& account : configuration.accounts)
            if (account.adapter == provider.nativeAdapter())
                members.push_back(account.id);
        // No pool is made without members: cleanPools would drop it again, and the setting then
        // still reads as off.
        if (!members.empty())
            configuration.pools.push_back(wholeProviderPool(provider, std::move(members)));
    };
    co_await edit(std::move(change));
}

Awaitable<void> HostAccountsController::setAllowsUnknownCapacity(HostAccountProvider provider,
                                                                 bool enabled) {
    Edit change = [provider, enabled](CoreProviderAccountConfiguration& configuration) {
        const std::string poolID = provider.wholeProviderPoolID();
        auto& pools = configuration.pools;
        // Changes the first pool with the id, the same one allowsUnknownCapacity reads. Without
        // such a pool there is nowhere to keep the setting, so it stays false.
        auto found = std::find_if(pools.begin(), pools.end(),
                                  [&](const auto& pool) { return pool.id == poolID; });
        if (found != pools.end())
            found->allowUnknownCapacity = enabled;
    };
    co_await edit(std::move(change));
}

Awaitable<void> HostAccountsController::edit(Edit change) {
    // This test also guarantees the snapshot that is dereferenced below. busy_ is not tested here,
    // because run drops the save when another operation is under way.
    if (actionsHeld())
        co_return;
    // Guards, copy and edit with no await in between: the command carries the revision of the
    // snapshot the edit was made on.
    CoreProviderAccountConfiguration configuration = snapshot_->configuration;
    change(configuration);
    cleanPools(configuration);
    co_await editWhole(std::move(configuration));
}

// Takes the configuration as one named value: with g++ 12, containers moved straight into a
// coroutine call inside a co_await corrupted the caller's frame.
Awaitable<void> HostAccountsController::editWhole(CoreProviderAccountConfiguration configuration) {
    auto confirmed = std::make_shared<bool>(false);
    Awaitable<void> operation = save(std::move(configuration), confirmed);
    co_await run(std::move(operation));
}

Awaitable<void> HostAccountsController::save(CoreProviderAccountConfiguration configuration,
                                             std::shared_ptr<bool> confirmed) {
    CorePendingCommand pending =
        co_await service_->configureAccounts(std::move(configuration), Uuid::random());
    const bool dispatched = pending.lifecycle.state == CommandState::dispatched;
    setReceipt(std::move(pending));
    // The first receipt decides; a failed re-read below leaves the decision standing.
    *confirmed = dispatched;
    // The accounts are read whether or not the command was dispatched. A throw here goes to run,
    // which words it, and skips the count below; `confirmed` is already set, so addAccount can
    // still go on to the sign-in.
    setSnapshot(co_await service_->readAccounts());
    if (dispatched)
        setCompletedActions(completedActions_ + 1);
    else
        setError(HostAccountFailureWords::saveUnconfirmed());
}

Awaitable<void> HostAccountsController::addAccount(HostAccountProvider provider) {
    if (busy_ || actionsHeld())
        co_return;
    CoreProviderAccountConfiguration configuration = snapshot_->configuration;
    const std::string adapter = provider.nativeAdapter();
    // Counted before the new account is added: with two accounts already there this is 2 and the
    // label is that of number 3, while 0 gives label(1).
    const std::size_t before = nativeCount(configuration, adapter);
    CoreProviderAccountReference account;
    account.id = newAccountID(provider);
    account.adapter = adapter;
    account.label = label(static_cast<std::int64_t>(before) + 1);
    account.enabled = true;
    account.exclusiveCredentials = false;
    // Kept because the account is moved into the list next, while the pool and the sign-in still
    // need its id.
    const std::string id = account.id;
    configuration.accounts.push_back(std::move(account));
    // The new account joins the host's automatic choice when that is on; the provider's first
    // account turns it on. Pools are not cleaned here.
    const std::string poolID = provider.wholeProviderPoolID();
    auto& pools = configuration.pools;
    auto automatic = std::find_if(pools.begin(), pools.end(), [&](const auto& pool) {
        return pool.id == poolID && pool.defaultForHost;
    });
    if (automatic != pools.end())
        automatic->members.push_back(id);
    else if (before == 0)
        pools.push_back(wholeProviderPool(provider, {id}));
    // run returns nothing and swallows failures, so this shared flag is how save tells whether the
    // host took the account.
    auto confirmed = std::make_shared<bool>(false);
    Awaitable<void> operation = save(std::move(configuration), confirmed);
    co_await run(std::move(operation));
    // Must wait until run has cleared busy_, since signIn returns at once while it is set.
    if (*confirmed)
        co_await signIn(id);
}

Awaitable<CorePendingCommand> HostAccountsController::waitForSignIn(CorePendingCommand pending,
                                                                    std::string accountID) {
    // A deadline that is negative, infinite or not a number becomes 0, so llround below gets a
    // finite value; 310 seconds become 310,000 ms.
    const double seconds =
        std::isfinite(timing_.signInDeadline) ? std::max(0.0, timing_.signInDeadline) : 0.0;
    const CoreReceiptFollower::Waits waits{
        std::chrono::milliseconds(timing_.receiptWait),
        std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)))};
    CoreReceiptFollower follower(*service_, *timing_.clock, waits);
    // Receipts and snapshots the follower reports go through the setters, so observers can see a
    // login prompt while this wait is still going on. The callbacks hold a bare `this`: the
    // controller must outlive the wait.
    follower.onReceipt = [this](const CorePendingCommand& receipt) { setReceipt(receipt); };
    follower.onSnapshot = [this](CoreProviderAccountsSnapshot snapshot) {
        setSnapshot(std::move(snapshot));
    };
    co_return co_await follower.follow(std::move(pending), std::move(accountID));
}

Awaitable<void> HostAccountsController::signIn(std::string accountID) {
    // No snapshot is needed to start, unlike for an edit: the code below dereferences snapshot_
    // only after refreshAccount has delivered one.
    if (signingIn_ || busy_ || pendingControls())
        co_return;
    // Drops the earlier sign-in's input and held login, so a snapshot arriving during this one
    // does not report the old login as unverified.
    signInInput_.clear();
    heldSignIn_.reset();
    // Set before the first await: a second sign-in or an edit started meanwhile refuses.
    setSigningIn(accountID);
    setError(std::nullopt);
    // A catch handler may not contain co_await, so failures are stored here and dealt with after
    // the try block. Login and refresh failures are kept apart because by the time of the refresh
    // the login itself was dispatched, and the words differ.
    std::exception_ptr signInFailure;
    std::exception_ptr refreshFailure;
    std::optional<std::string> ending;
    bool reread = false;
    try {
        CorePendingCommand pending = co_await service_->login(accountID, Uuid::random());
        setReceipt(pending);
        CorePendingCommand settled = co_await waitForSignIn(std::move(pending), accountID);
        setReceipt(settled);
        if (settled.lifecycle.state == CommandState::dispatched) {
            try {
                setSnapshot(co_await service_->refreshAccount(accountID));
            } catch (...) {
                refreshFailure = std::current_exception();
            }
            if (!refreshFailure) {
                // Reading snapshot_ is valid here because the refresh just set it. Being signed in
                // is tested before the prompt, so a prompt still shown does not keep a finished
                // sign-in open.
                const bool prompting =
                    snapshot_->loginPrompt && snapshot_->loginPrompt->account == accountID;
                if (signedIn(accountID))
                    setCompletedActions(completedActions_ + 1);
                else if (prompting)
                    // The host took the login and now waits for the owner (a host may confirm
                    // the command before the login ends): the sign-in has not finished yet.
                    heldSignIn_ = accountID;
                else
                    setError(CoreAccountPresentation::signInUnverified(), accountID);
            }
        } else {
            // Only a failed command is worded as failed; any other state that is not dispatched
            // leaves the outcome unknown and is worded as unconfirmed.
            reread = true;
            ending = settled.lifecycle.state == CommandState::failed
                         ? HostAccountFailureWords::signInFailed()
                         : HostAccountFailureWords::signInUnconfirmed();
        }
    } catch (...) {
        signInFailure = std::current_exception();
    }
    if (signInFailure) {
        reread = true;
        try {
            std::rethrow_exception(signInFailure);
        } catch (const LocalCoreError& error) {
            ending = HostAccountFailureWords::signInFailure(error);
        } catch (...) {
            ending = HostAccountFailureWords::signInUnconfirmed();
        }
    } else if (refreshFailure) {
        reread = true;
        try {
            std::rethrow_exception(refreshFailure);
        } catch (const LocalCoreError& error) {
            ending = HostAccountFailureWords::signInRefreshFailure(error);
        } catch (...) {
            ending = HostAccountFailureWords::signInRefreshUnconfirmed();
        }
    }
    // Still signing in, so this re-reads (or is dropped while busy); the sign-in's words are
    // set after it so they are the ones that stay. A cancelled task refuses every further await,
    // and the sign-in still has to end.
    if (reread) {
        try {
            co_await refresh();
        } catch (...) {
            // The re-read only refreshes the list; the sign-in's own outcome is set just below.
        }
    }
    if (ending)
        setError(std::move(ending), accountID);
    // Comes last: refresh might otherwise follow the login receipt instead of re-reading, and
    // observers told of the end find the error already set.
    setSigningIn(std::nullopt);
}

Awaitable<void> HostAccountsController::disconnect(std::string accountID) {
    if (signingIn_ || pendingControls())
        co_return;
    // Takes a copy of the id in its own statement, before the next one moves it; run gets the id
    // so that a failure is shown in this account's row.
    Awaitable<void> operation = disconnectOperation(accountID);
    co_await run(std::move(operation), std::move(accountID));
}

} // namespace pelko
