#pragma once

// Connects the accounts views to the host accounts controller: read() gathers the values the
// views draw from, observe() tells each change, and every operation starts one controller task
// on the main executor that the views neither await nor cancel. The binding going cancels only a
// refresh; what a person started (a sign-in, a change, a code) runs to its end.
//
//   HostAccountsBinding binding(controller, mainContext.get_executor());
//   HostAccountsSectionView section(renderer, binding, services);
//   auto seen = binding.observe([&] { section.setInput(binding.read()); });

#include "app/accounts_views/host_accounts_view_input.h"
#include "app/foundation/app_tasks.h"
#include "core/async/main_executor.h"
#include "host-installation/accounts/host_accounts_controller.h"

#include <functional>
#include <memory>

namespace pelko {

class HostAccountsBinding final : public HostAccountsOperations {
  public:
    HostAccountsBinding(std::shared_ptr<HostAccountsController> controller,
                        async::MainExecutor main);

    HostAccountsViewInput read() const;
    [[nodiscard]] async::Subscription observe(std::function<void()> changed);

    void refresh() override;
    void signIn(std::string accountID) override;
    void cancelSignIn(std::string accountID) override;
    void submitInput(std::string text, std::string accountID,
                     std::optional<std::string> attemptID) override;
    void refreshAccount(std::string accountID) override;
    void setEnabled(std::string accountID, bool enabled) override;
    void rename(std::string accountID, std::string label) override;
    void disconnect(std::string accountID) override;
    void addAccount(HostAccountProvider provider) override;
    void setUsesAllAccounts(HostAccountProvider provider, bool enabled) override;
    void setAllowsUnknownCapacity(HostAccountProvider provider, bool enabled) override;
    void followReceipts() override;

  private:
    // Starts the operation `make` returns, to run to its end, keeping the controller alive until
    // it ends.
    void start(std::function<async::Awaitable<void>(HostAccountsController&)> make);

    std::shared_ptr<HostAccountsController> controller_;
    app::AppTasks tasks_;
};

} // namespace pelko
