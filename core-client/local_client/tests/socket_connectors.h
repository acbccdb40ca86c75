#pragma once

// Connectors over the fake host's Unix socket that stand in for a direct or relay path: one may
// be status-only, carry an invitation and hand out connections that know their peer's key.

#include "core-client/frame_connection/core_frame_connector.h"
#include "core-client/frame_connection/local_core_socket.h"

#include <memory>
#include <optional>
#include <string>

namespace pelko::test_support {

// A connection of the fake host that says its peer authenticated with `key`.
class KeyedConnection final : public CoreAuthenticatedFrameConnection {
  public:
    KeyedConnection(std::shared_ptr<CoreFrameConnection> inner, Bytes key)
        : inner_(std::move(inner)), key_(std::move(key)) {}

    async::Awaitable<LocalCoreFrame> request(const LocalCoreRequest& request,
                                             const Uuid& id) override {
        return inner_->request(request, id);
    }
    async::Awaitable<void> send(LocalCoreFrame frame) override {
        return inner_->send(std::move(frame));
    }
    async::Awaitable<LocalCoreFrame> receive() override { return inner_->receive(); }
    void shutdown() noexcept override { inner_->shutdown(); }
    async::Awaitable<void> close() override { return inner_->close(); }
    std::optional<CoreReachedProcess> reached() const override { return inner_->reached(); }
    Bytes peerPublicKey() const override { return key_; }

  private:
    std::shared_ptr<CoreFrameConnection> inner_;
    Bytes key_;
};

struct SocketConnectorOptions {
    bool statusOnly = false;
    std::optional<CoreEnrollmentInvitation> invitation;
    // The key the connections' peer authenticated with; none: plain connections.
    std::optional<Bytes> peerKey;
};

class SocketConnector final : public CoreFrameConnector {
  public:
    SocketConnector(std::string path, SocketConnectorOptions options)
        : local_(std::move(path)), options_(std::move(options)) {}

    bool statusOnly() const override { return options_.statusOnly; }
    std::optional<CoreEnrollmentInvitation> invitation() const override {
        return options_.invitation;
    }
    async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override {
        auto connection = co_await local_.connect();
        if (!options_.peerKey)
            co_return connection;
        co_return std::make_shared<KeyedConnection>(std::move(connection), *options_.peerKey);
    }

  private:
    CoreLocalConnector local_;
    SocketConnectorOptions options_;
};

} // namespace pelko::test_support
