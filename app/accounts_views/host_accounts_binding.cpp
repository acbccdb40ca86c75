/*
 * Stands between the accounts views and the shared controller: values go out through read(), and
 * commands come in through the operation methods. Apart from refresh(), the operations wrap a
 * controller call in a lambda and hand it to start(), which passes the resulting task to tasks_.
 * They return nothing, so a caller learns the outcome by observing changes and reading again.
 */
#include "app/accounts_views/host_accounts_binding.h"

namespace pelko {

HostAccountsBinding::HostAccountsBinding(std::shared_ptr<HostAccountsController> controller,
                                         async::MainExecutor main)
    : controller_(std::move(controller)), tasks_(std::move(main)) {}

HostAccountsViewInput HostAccountsBinding::read() const {
    // The controller given to the constructor must not be null, as it is dereferenced here without
    // a test. The input is built anew on a call, so a later change needs another read().
    const HostAccountsController& c = *controller_;
    HostAccountsViewInput input;
    input.snapshot = c.snapshot();
    input.busy = c.busy();
    input.error = c.error();
    input.errorAccount = c.errorAccount();
    input.signingIn = c.signingIn();
    input.cancelling = c.cancelling();
    input.signInAttempted = c.signInInput().attempted();
    input.pendingControls = c.pendingControls();
    input.cancellationUnresolved = c.cancellationUnresolved();
    input.completedActions = c.completedActions();
    // Going through allCases() means a provider added there is read here with no further change.
    for (HostAccountProvider provider : HostAccountProvider::allCases()) {
        HostAccountsViewInput::Provider& entry = input.of(provider);
        entry.rows = c.rows(provider);
        entry.usesAllAccounts = c.usesAllAccounts(provider);
        entry.allowsUnknownCapacity = c.allowsUnknownCapacity(provider);
    }
    return input;
}

async::Subscription HostAccountsBinding::observe(std::function<void()> changed) {
    // The changed field is dropped, so the listener hears that something changed but not what, and
    // has to read the whole input again. The callback must not be empty, since calling an empty
    // std::function throws.
    return controller_->observe(
        [changed = std::move(changed)](const HostAccountsController::Field&) { changed(); });
}

void HostAccountsBinding::start(
    std::function<async::Awaitable<void>(HostAccountsController&)> make) {
    // make is called right here, and its task goes to finish, which is what lets it outlast the
    // binding.
    tasks_.finish(make(*controller_), controller_);
}

void HostAccountsBinding::refresh() {
    // Calls tasks_.start and not the private start(), so this task can be cancelled with the
    // binding.
    tasks_.start(controller_->refresh(), controller_);
}

void HostAccountsBinding::signIn(std::string accountID) {
    start([accountID](HostAccountsController& c) { return c.signIn(accountID); });
}

void HostAccountsBinding::cancelSignIn(std::string accountID) {
    start([accountID](HostAccountsController& c) { return c.cancelSignIn(accountID); });
}

void HostAccountsBinding::submitInput(std::string text, std::string accountID,
                                      std::optional<std::string> attemptID) {
    start([text = std::move(text), accountID, attemptID](HostAccountsController& c) {
        return c.submitInput(text, accountID, attemptID);
    });
}

void HostAccountsBinding::refreshAccount(std::string accountID) {
    start([accountID](HostAccountsController& c) {
        // The refresh is wrapped in run together with the account id; followReceipts is wrapped
        // too, but without an account.
        return c.run(c.refreshAccount(accountID), accountID);
    });
}

void HostAccountsBinding::setEnabled(std::string accountID, bool enabled) {
    start([accountID, enabled](HostAccountsController& c) {
        return c.setEnabled(accountID, enabled);
    });
}

void HostAccountsBinding::rename(std::string accountID, std::string label) {
    start([accountID, label](HostAccountsController& c) { return c.rename(accountID, label); });
}

void HostAccountsBinding::disconnect(std::string accountID) {
    start([accountID](HostAccountsController& c) { return c.disconnect(accountID); });
}

void HostAccountsBinding::addAccount(HostAccountProvider provider) {
    start([provider](HostAccountsController& c) { return c.addAccount(provider); });
}

void HostAccountsBinding::setUsesAllAccounts(HostAccountProvider provider, bool enabled) {
    start([provider, enabled](HostAccountsController& c) {
        return c.setUsesAllAccounts(provider, enabled);
    });
}

void HostAccountsBinding::setAllowsUnknownCapacity(HostAccountProvider provider, bool enabled) {
    start([provider, enabled](HostAccountsController& c) {
        return c.setAllowsUnknownCapacity(provider, enabled);
    });
}

void HostAccountsBinding::followReceipts() {
    start([](HostAccountsController& c) { return c.run(c.followReceipts()); });
}

} // namespace pelko
