#pragma once

// The connector of a host reached through the relay. Each connect() makes a fresh 8-byte
// session id and Noise channel and completes the handshake within 10 seconds: without an
// invitation through the mailbox (the answer must yield the mailbox token saved for the host),
// with one through the relay's "pair" call (the answer's token is saved). The session's hub
// comes from the relay pool; a connect that fails after the pool opened the session releases it.
// It also makes the status-only copies that enrollment asks for.

#include "core-client/addressing/relay_host.h"
#include "core-client/frame_connection/core_host_connector.h"
#include "core-client/relay/core_relay_connection.h"
#include "core/async/clock.h"
#include "core/http/relay_http.h"

#include <chrono>
#include <functional>
#include <memory>

namespace pelko {

class CoreRelayPool;
class CoreRemoteClient;

struct CoreRelayConnectorOptions {
    // The pool whose hubs carry the sessions; CoreRelayPool::shared() when absent.
    std::shared_ptr<CoreRelayPool> pool;
    // The clock of the connect race and of the waits between "pair" attempts: one that keeps
    // counting while the computer sleeps. Its date judges the invitation.
    async::Clock* clock = &async::BootClock::shared();
    std::chrono::milliseconds connectTimeout{10'000};
    // The relay transport of one "pair" exchange.
    CoreRelayHTTPConfiguration pairing = {};
    // What the connections it makes are given.
    CoreRelayConnectionOptions connection = {};
};

class CoreRelayConnector final : public CoreHostConnector<CoreRelayConnector, CoreRelayHost> {
  public:
    static constexpr std::int64_t kPairReplyLimit = 1'048'576;
    static constexpr std::chrono::seconds kPairTimeout{60};

    CoreRelayConnector(CoreRelayHost host, std::shared_ptr<CoreCredentialStore> credentials,
                       std::optional<CoreEnrollmentInvitation> invitation = std::nullopt,
                       bool statusOnly = false, CoreRelayMode mode = CoreRelayMode::http,
                       CoreRelayConnectorOptions options = {})
        : CoreHostConnector(std::move(host), std::move(credentials), std::move(invitation),
                            statusOnly),
          mode_(mode), options_(std::move(options)) {}

    CoreRelayMode mode() const { return mode_; }

    // LocalCoreError timedOut when no connection is made within 10 seconds.
    async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override;

    // The "pair" exchange of one handshake record: the reply body of a 200. A 403
    // "unknown-mailbox" is tried again after 100 and then 200 ms, three times in all.
    async::Awaitable<Bytes> pair(Bytes record) const;

  private:
    async::Awaitable<std::shared_ptr<CoreRelayConnection>> establish(NoiseKeyPair keyPair) const;

    CoreRelayMode mode_;
    CoreRelayConnectorOptions options_;
};

} // namespace pelko
