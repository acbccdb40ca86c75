#pragma once

// This computer's host as one installation of the daemon: installed, started, stopped, updated
// and removed through its own service manager, and read and administered through one kept local
// host client on the daemon's socket. The client is opened when first needed, kept between
// operations, refused when the installation now names another socket, and dropped whenever the
// daemon is stopped, restarted or replaced.
//
//   auto service = HostSetupService::make({.configuration = config,
//                                           .binary = payload.daemon,
//                                           .stateDirectory = defaultState,
//                                           .runner = runner},
//                                          engine.executor(), engine.blockingExecutor());
//   co_await service->install("https://relay.example", std::nullopt);
//   HostSetupReadout readout = co_await service->readout();
//   co_await service->dispatch(reviewedIntent);       // sent at most once
//
// An actor: its operations run on its strand but are not queued behind each other's waits.
// Callers that need the client while it is being opened share that one open. With a trust
// context, device requests go through the owner-trust variants and the relay status is not read.

#include "core-client/account_controllers/core_provider_accounts_service.h"
#include "core-client/local_client/local_core_client.h"
#include "core/async/actor.h"
#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/trust/core_trust_context.h"
#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service_manager/host_service_manager.h"
#include "host-installation/setup/host_administration_journal.h"
#include "host-installation/setup/host_setup_serving.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace pelko {

class HostSetupService final : public async::Actor<HostSetupService>,
                               public HostSetupServing,
                               public LocalClientAccountsService {
  public:
    static constexpr std::string_view kDatabaseName = "client.sqlite";
    // Every wait for the host in this service.
    static constexpr double kReadyTimeout = 5.0;
    static constexpr std::chrono::milliseconds kReadyPause{100};
    static constexpr std::uint32_t kReceiptWaitMilliseconds = 1000;

    struct Setup {
        HostServiceConfiguration configuration;
        // The daemon to install and update from.
        std::filesystem::path binary;
        // The state directory handed to install.
        std::filesystem::path stateDirectory;
        std::shared_ptr<HostServiceCommandRunning> runner;
        std::optional<CoreTrustContext> trustContext = std::nullopt;
        // The digest `binary` was checked against, when it was: an install refuses other bytes.
        std::optional<std::string> binarySHA256 = std::nullopt;
        // Handed to every client the service opens: the host may then hold an owner action for
        // the owner's confirmation instead of refusing it. None: such actions are refused.
        CoreOwnerPrompt ownerPrompt = {};
    };

    // Touches no file. `clock` paces the readiness wait; `socketOptions` shape the client's
    // connections.
    static std::shared_ptr<HostSetupService>
    make(Setup setup, const async::asio::any_io_executor& executor,
         async::asio::any_io_executor blocking, async::Clock& clock = async::SystemClock::shared(),
         LocalCoreSocketOptions socketOptions = {});

    const HostServiceConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<HostServiceManager>& manager() const { return manager_; }
    const HostAdministrationJournal& journal() const { return *journal_; }
    const std::optional<CoreTrustContext>& trustContext() const { return trustContext_; }
    // What an install hands to the service manager.
    const std::filesystem::path& binary() const { return binary_; }
    const std::filesystem::path& stateDirectory() const { return stateDirectory_; }
    // The kept client, if any.
    async::Awaitable<std::shared_ptr<LocalCoreClient>> client();

    // ---- HostSetupServing -------------------------------------------------------------------
    async::Awaitable<HostServiceInspection> inspect() override;
    async::Awaitable<void> install(std::string relay, std::optional<std::string> pushURL) override;
    async::Awaitable<HostSetupReadout> readout() override;
    async::Awaitable<HostSetupAdministration>
    administration(std::optional<std::uint64_t> olderThan,
                   std::optional<std::uint64_t> newerThan) override;
    async::Awaitable<std::optional<CoreEnrollmentInvitation>>
    dispatch(HostAdministrationIntent intent) override;
    async::Awaitable<void> check(CorePendingCommand command) override;
    async::Awaitable<void> maintain(HostSetupMaintenance action, bool confirmed) override;
    async::Awaitable<CoreProviderInstallation> provider(std::string id) override;
    async::Awaitable<void> disconnect() override;
    async::Awaitable<void> adoptReplacedHost(CoreIdentity identity) override;

    // ---- Host connection --------------------------------------------------------------------
    // The connected client of the current installation, opened when there is none. Concurrent
    // callers share one open. A kept client on another socket than the installation's is
    // `hostIdentityChanged` and stays kept; a kept client that fails to connect stays kept too.
    async::Awaitable<std::shared_ptr<LocalCoreClient>> openClient();
    // Tries every 100 ms until the host answers `host.identity` or `timeout` seconds have passed,
    // then fails with the last attempt's error; a failed attempt drops the kept client.
    async::Awaitable<CoreHostIdentity> waitUntilReady(double timeout);

    // ---- Reviewed administration ------------------------------------------------------------
    // The steps of `dispatch`, each over an open client, sending under the intent's id with
    // `authorize` run right before the send.
    using Authorize = LocalCoreClient::ReservedHook;
    async::Awaitable<void> checkRelayReview(HostAdministrationIntent intent,
                                            std::shared_ptr<LocalCoreClient> client);
    async::Awaitable<CoreEnrollmentInvitation> invite(HostAdministrationIntent intent,
                                                      std::shared_ptr<LocalCoreClient> client,
                                                      CoreHostIdentity identity,
                                                      Authorize authorize);
    async::Awaitable<void> approve(HostAdministrationIntent intent,
                                   std::shared_ptr<LocalCoreClient> client, Authorize authorize);
    async::Awaitable<void> revoke(HostAdministrationIntent intent,
                                  std::shared_ptr<LocalCoreClient> client, Authorize authorize);
    async::Awaitable<void> revokeInvitation(HostAdministrationIntent intent,
                                            std::shared_ptr<LocalCoreClient> client,
                                            Authorize authorize);

    // Test seam: called with a step's name as `dispatch` reaches it ("dispatch.prepared",
    // "dispatch.authorized"); a crash test kills the process there.
    void setStepHookForTesting(std::function<void(std::string_view)> hook) {
        stepHook_ = std::move(hook);
    }

  private:
    HostSetupService(Setup setup, const async::asio::any_io_executor& executor,
                     async::asio::any_io_executor blocking, async::Clock& clock,
                     LocalCoreSocketOptions socketOptions);

    template <class Fn> auto blocking(const Fn& fn) { return async::runBlocking(blocking_, fn); }
    // The accounts calls go over the client from openClient.
    async::Awaitable<std::shared_ptr<LocalCoreClient>> accountsClient() override {
        return openClient();
    }
    async::Awaitable<std::shared_ptr<LocalCoreClient>> openOnce();
    // Disconnects and forgets the kept client, if any.
    async::Awaitable<void> dropClient();
    async::Awaitable<std::shared_ptr<storage::CoreConversationDatabase>> openDatabase();
    std::string socketPath(const HostServiceRecord& record) const;
    async::Awaitable<HostSetupAdministration>
    administrationStep(std::optional<std::uint64_t> olderThan,
                       std::optional<std::uint64_t> newerThan);
    async::Awaitable<std::optional<CoreEnrollmentInvitation>>
    dispatchStep(const HostAdministrationIntent& intent);
    async::Awaitable<void> maintainStep(HostSetupMaintenance action, bool confirmed);
    async::Awaitable<CoreHostIdentity> identity(LocalCoreClient& client);
    async::Awaitable<CoreDeviceInventory> devices(LocalCoreClient& client);
    // The journal's authorisation of a reserved command, on the blocking pool.
    Authorize authorization();
    void step(std::string_view name) const;

    HostServiceConfiguration configuration_;
    std::filesystem::path binary_;
    std::optional<std::string> binarySHA256_;
    std::filesystem::path stateDirectory_;
    std::optional<CoreTrustContext> trustContext_;
    CoreOwnerPrompt ownerPrompt_;
    std::shared_ptr<HostServiceManager> manager_;
    std::shared_ptr<HostAdministrationJournal> journal_;
    async::asio::any_io_executor executor_;
    async::asio::any_io_executor blocking_;
    async::Clock& clock_;
    LocalCoreSocketOptions socketOptions_;
    std::function<void(std::string_view)> stepHook_;

    std::shared_ptr<LocalCoreClient> client_;
    // The open in progress, shared by every caller that arrives meanwhile.
    std::optional<async::TaskHandle<std::shared_ptr<LocalCoreClient>>> opening_;
};

} // namespace pelko
