#pragma once

// The process-wide registry of best paths, and the connector that reaches a host over one.
// Every client of the same host and credentials shares one best path: one planner state, one
// candidate list, one probe. The registry's lock is held across a lookup (a new path is made
// under it, synchronously) and never across an await.

#include "core-client/addressing/connection_profile.h"
#include "core-client/best_path/core_best_path.h"
#include "core-client/best_path/core_path_connection.h"
#include "core-client/frame_connection/core_enrollment_connector.h"
#include "core-client/frame_connection/core_frame_connector.h"
#include "core-client/relay/core_relay_connector.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelko {

class CoreBestPaths {
  public:
    using Maker =
        std::function<std::shared_ptr<CoreBestPath>(std::shared_ptr<CoreCandidateSource>)>;

    static CoreBestPaths& shared();

    // The profile's link, "|", its credential reference and, for a relay profile, "|" and the
    // address text of the relay host's direct endpoint (empty without one).
    static std::string keyFor(const CoreConnectionProfile& profile);

    // The profile's registered best path. A registered one gets `provider` in place of its own
    // when one is given; otherwise `make` builds one over a new source of `provider` (or of no
    // discovery at all) and it is registered for good.
    std::shared_ptr<CoreBestPath> path(const CoreConnectionProfile& profile,
                                       std::shared_ptr<CoreCandidateProvider> provider,
                                       const Maker& make);

    void add(std::string key, std::shared_ptr<CoreBestPath> path);
    void remove(const std::string& key);
    std::vector<std::shared_ptr<CoreBestPath>> all() const;

    // The engine's entry point for a change of the network, offered to the embedding
    // application: every best path registered now is handled in turn; later ones are not
    // touched. Never fails.
    async::Awaitable<void> networkChanged();

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<CoreBestPath>> paths_;
};

struct CoreBestPathConnectorOptions {
    // The registry the path is kept in; CoreBestPaths::shared() when absent.
    CoreBestPaths* registry = nullptr;
    // What the relay connector of a relay profile is given, and its transport.
    CoreRelayConnectorOptions relay = {};
    CoreRelayMode relayMode = CoreRelayMode::websocket;
};

// Connects through the best path's race and hands out its CorePathConnection. It makes full
// connections only (never status-only, no invitation, the boot clock's sleep), and takes part in
// enrollment by handing it to `primary` unchanged, so enrollment never races paths.
class CoreBestPathConnector final : public CoreEnrollmentConnector {
  public:
    using Options = CoreBestPathConnectorOptions;

    CoreBestPathConnector(std::shared_ptr<CoreEnrollmentConnector> primary,
                          std::shared_ptr<CoreBestPath> path)
        : primary_(std::move(primary)), path_(std::move(path)) {}

    // The connector of a direct profile (given a provider) or a relay profile whose host has a
    // direct endpoint or is given a provider; nothing for a local socket, without a way to dial
    // directly, or for a host key or trust context the direct road refuses. Never fails.
    static std::shared_ptr<CoreBestPathConnector>
    forProfile(const async::asio::any_io_executor& executor, const CoreConnectionProfile& profile,
               std::shared_ptr<CoreCredentialStore> credentials,
               std::shared_ptr<CoreCandidateProvider> provider = nullptr,
               std::shared_ptr<CorePathMemory> memory = nullptr, Options options = {});

    const std::shared_ptr<CoreEnrollmentConnector>& primary() const { return primary_; }
    const std::shared_ptr<CoreBestPath>& path() const { return path_; }

    async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override;
    std::shared_ptr<CoreCredentialStore> credentials() const override {
        return primary_->credentials();
    }
    std::shared_ptr<CoreFrameConnector>
    enrollmentConnector(const CoreHostProfile& profile,
                        const std::optional<CoreEnrollmentInvitation>& invitation) const override {
        return primary_->enrollmentConnector(profile, invitation);
    }

  private:
    std::shared_ptr<CoreEnrollmentConnector> primary_;
    std::shared_ptr<CoreBestPath> path_;
};

} // namespace pelko
