#pragma once

// One host as the engine sees it: an actor over the host's own client through which its setup
// is read, its sessions are listed, started and opened, and its commands' receipts are looked
// up. Sessions are opened over fresh clients of their own and held weakly; a close disconnects
// them all together with the host's client and renews a generation, so a session being opened
// across a close is never handed out.
//
//   auto host = CoreHost::make(executor, client);
//   auto catalog = co_await host->catalog();
//   auto session = co_await host->openSession(target);       // the caller owns it
//   co_await host->close();

#include "core-client/catalog/session_launch.h"
#include "core-client/host_facade/core_host_readers.h"
#include "core-client/host_facade/core_host_setup_reading.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_path.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/session_actor/core_session.h"
#include "core/async/actor.h"
#include "core/async/async_stream.h"
#include "core/async/task.h"

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace pelko {

class CoreHost final : public async::Actor<CoreHost>,
                       public CoreHostSetupReading,
                       public CorePermissionChallenging,
                       public CoreProviderModelsReading {
  public:
    static std::shared_ptr<CoreHost> make(const async::asio::any_io_executor& executor,
                                          std::shared_ptr<LocalCoreClient> client);

    const std::shared_ptr<LocalCoreClient>& client() const { return client_; }

    async::Awaitable<CoreIdentity> connect();
    // Never fails; a close during a close waits for the first one.
    async::Awaitable<void> close();

    // The client's current path, and the notices to read it again.
    async::Awaitable<CoreConnectionPath> connectionPath();
    std::shared_ptr<async::AsyncStream<std::monostate>> pathChanges() {
        return local_client::path::pathChanges(*client_);
    }

    async::Awaitable<CoreHostCatalog> catalog() override;
    async::Awaitable<CoreProviderInstallation> provider(std::string id) override;
    async::Awaitable<CoreHostDirectoryPage>
    directories(std::string path, std::uint64_t after,
                std::optional<std::string> revision) override;
    async::Awaitable<CorePermissionChallenge>
    permissionChallenge(CorePermissionMoment moment) override;
    async::Awaitable<std::vector<CoreProviderModel>> models(std::string name,
                                                            std::string path) override;
    async::Awaitable<std::vector<CoreProviderModel>>
    models(std::string name, std::string path,
           std::optional<CoreAccountLaunchSelection> selection) override;

    async::Awaitable<std::vector<LocalCoreSession>> sessions();
    // The saved sessions of `host`, in their saved order.
    async::Awaitable<std::vector<LocalCoreSession>> savedSessions(CoreIdentity host);
    // Fails with `disconnected` during a close, or when one began while the session's client
    // was being made.
    async::Awaitable<std::shared_ptr<CoreSession>> openSession(CoreSessionTarget target);
    // Settings with a field are checked and offered only to a host that takes them.
    async::Awaitable<CorePendingCommand> startSession(CoreSessionLaunch launch, Uuid commandID);
    // The stored commands of `host`, or of every host.
    async::Awaitable<std::vector<CorePendingCommand>>
    pendingCommands(std::optional<CoreIdentity> host);
    // The command brought up to date, and false when the host does not know it. The wait is
    // capped at 3,000 ms.
    async::Awaitable<std::pair<CorePendingCommand, bool>> receipt(CorePendingCommand command,
                                                                  std::uint32_t waitMilliseconds);

    // For tests: the generation and the sessions still referenced.
    struct Bookkeeping {
        Uuid generation;
        std::size_t references = 0;
        std::size_t alive = 0;
        bool closing = false;
    };
    async::Awaitable<Bookkeeping> bookkeeping();

    // The request a launch becomes, before its reserved send.
    static local_client::sessions::SessionStart sessionStart(const CoreSessionLaunch& launch,
                                                             Uuid commandID);

  private:
    CoreHost(const async::asio::any_io_executor& executor, std::shared_ptr<LocalCoreClient> client)
        : Actor(executor), client_(std::move(client)) {}

    const std::shared_ptr<LocalCoreClient> client_;
    std::vector<std::weak_ptr<CoreSession>> opened_;
    Uuid generation_ = Uuid::random();
    std::optional<async::TaskHandle<void>> closing_;
};

} // namespace pelko
