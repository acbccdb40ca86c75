#pragma once

// Hands out relay hubs so that every relay connection from this device to one host, with one
// device key and one transport mode, shares a hub and its mailbox. Hubs are held weakly: a hub
// lives while a connection (or its own receiver) holds it, and one that has ended or failed is
// replaced on the next request.
//
//   auto [hub, inbox] = co_await pool->hub(host, devicePublicKey, token, session, mode);
//   ...
//   co_await hub->release(session);   // when the connection gives the session up

#include "core-client/addressing/relay_host.h"
#include "core-client/relay/core_relay_hub.h"
#include "core/async/actor.h"
#include "core/base/bytes.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace pelko {

class CoreRelayPool final : public async::Actor<CoreRelayPool> {
  public:
    struct Key {
        std::string endpoint; // the relay host's link, trust fragment included
        Bytes host;           // the host's public key
        Bytes device;         // this device's public key for that host
        CoreRelayMode mode = CoreRelayMode::websocket;

        friend bool operator<(const Key& a, const Key& b) {
            return std::tie(a.endpoint, a.host, a.device, a.mode) <
                   std::tie(b.endpoint, b.host, b.device, b.mode);
        }
        friend bool operator==(const Key&, const Key&) = default;
    };

    struct Opened {
        std::shared_ptr<CoreRelayHub> hub;
        std::shared_ptr<CoreRelayInbox> inbox;
    };

    // Makes a new hub for the host with the token and mode; tests put their transport and clocks
    // in. The default is a hub over a transport of its own on the pool's executor, made without
    // suspending, so that no other request enters the pool between a lookup and its entry.
    using HubMaker = std::function<async::Awaitable<std::shared_ptr<CoreRelayHub>>(
        CoreRelayHost host, Bytes token, CoreRelayMode mode)>;

    static std::shared_ptr<CoreRelayPool> make(const async::asio::any_io_executor& executor,
                                               HubMaker maker = {});
    // The one pool of the process, made on first use on the executor of that use.
    static std::shared_ptr<CoreRelayPool> shared(const async::asio::any_io_executor& executor);

    // A hub for the key of `host`, `device` and `mode`, and the inbox of the channel just
    // opened on it for `session`. CoreConnectionError credentialUnavailable unless the token has
    // 32 bytes, before anything is made; pelko::Cancelled for a cancelled caller before any hub
    // is made; a hub that fails before the channel opens is replaced, and the third such failure
    // gives LocalCoreError disconnected. Other refusals of an open hub (a 33rd channel, a session
    // that has one) come back as the hub gives them.
    async::Awaitable<Opened> hub(CoreRelayHost host, Bytes device, std::optional<Bytes> token,
                                 Bytes session, CoreRelayMode mode);

    // How many entries the table holds, and how many hubs the pool has made: for tests.
    async::Awaitable<std::size_t> entryCount();
    async::Awaitable<std::size_t> hubsMade();

  private:
    CoreRelayPool(const async::asio::any_io_executor& executor, HubMaker maker);
    async::Awaitable<Opened> open(Key key, CoreRelayHost host, Bytes token, Bytes session);

    HubMaker maker_;
    std::map<Key, std::weak_ptr<CoreRelayHub>> hubs_;
    std::size_t made_ = 0;
};

} // namespace pelko
