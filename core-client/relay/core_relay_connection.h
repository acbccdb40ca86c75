#pragma once

// One Noise channel to a host whose records travel through the relay as the records of one
// session on a relay hub. One reader and one writer work at a time (the read and write gates);
// every gated operation runs as an operation of its own, so that closing can cancel them and
// wait for them; any failure or cancellation of one closes the connection. Closing fixes a
// deadline, cancels the operations, fails the inbox, closes the read gate and the write gate,
// and starts the one closing task: it tells the hub the session is closing, waits for the
// operations, sends the channel's closing record if the deadline allows, and releases the
// session.
//
//   LocalCoreFrame reply = co_await connection->request(request, id);   // 10 s, then timedOut
//   co_await connection->send(frame);
//   LocalCoreFrame next = co_await connection->receive();
//   co_await connection->close();                                       // the closing task ended

#include "core-client/frame_connection/core_frame_connection.h"
#include "core-client/relay/core_relay_closing.h"
#include "core-client/relay/core_relay_gate.h"
#include "core-client/relay/core_relay_inbox.h"
#include "core-client/relay/core_relay_operations.h"
#include "core/async/clock.h"
#include "core/base/bytes.h"
#include "core/channel/core_remote_client.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace pelko {

class CoreRelayHub;

// The channel operations a relay connection uses: those of its CoreRemoteClient, unless a test
// puts others in their place.
struct CoreRelayChannel {
    std::function<std::vector<Bytes>(ByteView envelope)> seal;
    std::function<CoreRemoteClient::Received(ByteView record)> receive;
    std::function<Bytes()> makeCloseRecord;

    static CoreRelayChannel of(std::shared_ptr<CoreRemoteClient> client);
};

struct CoreRelayConnectionOptions {
    // The clock of the request race: one that keeps counting while the computer sleeps.
    async::Clock* raceClock = &async::BootClock::shared();
    std::chrono::milliseconds requestTimeout{10'000};
    CoreRelayCloseClock closeClock = CoreRelayCloseClock::uptime();
};

class CoreRelayConnection final : public CoreAuthenticatedFrameConnection,
                                  public std::enable_shared_from_this<CoreRelayConnection> {
  public:
    // The grace a closing connection gives its farewell.
    static constexpr std::uint64_t kCloseGrace = 1'000;

    // The waiting objects alone, without a channel.
    CoreRelayConnection(const async::asio::any_io_executor& executor,
                        std::shared_ptr<CoreRelayInbox> inbox,
                        CoreRelayCloseClock clock = CoreRelayCloseClock::uptime());
    // A session whose handshake has completed.
    CoreRelayConnection(const async::asio::any_io_executor& executor, Bytes devicePublicKey,
                        std::shared_ptr<CoreRelayHub> hub, Bytes session,
                        std::shared_ptr<CoreRelayInbox> inbox,
                        std::shared_ptr<CoreRemoteClient> client,
                        CoreRelayConnectionOptions options = {});
    CoreRelayConnection(const async::asio::any_io_executor& executor, Bytes devicePublicKey,
                        std::shared_ptr<CoreRelayHub> hub, Bytes session,
                        std::shared_ptr<CoreRelayInbox> inbox, CoreRelayChannel channel,
                        CoreRelayConnectionOptions options = {});
    ~CoreRelayConnection() override;

    const std::shared_ptr<CoreRelayInbox>& inbox() const { return inbox_; }
    const std::shared_ptr<CoreRelayGate>& reads() const { return reads_; }
    const std::shared_ptr<CoreRelayGate>& writes() const { return writes_; }
    const std::shared_ptr<CoreRelayOperations>& operations() const { return operations_; }
    CoreRelayClosing& closing() { return *closing_; }
    const Bytes& session() const { return session_; }
    const std::shared_ptr<CoreRelayHub>& hub() const { return hub_; }
    const Bytes& devicePublicKey() const { return devicePublicKey_; }

    // Any number of times, from anywhere; `finish` runs once, in the closing task, with the
    // deadline. Returns that task.
    async::TaskHandle<void> close(CoreRelayClosing::Body finish);
    // The closing task of this connection's session, started by the first call.
    async::TaskHandle<void> closeSession();

    // Holds the read gate from before the frame is written until the next frame has been read.
    // LocalCoreError timedOut after 10 seconds, and the connection is closed.
    async::Awaitable<LocalCoreFrame> request(const LocalCoreRequest& request,
                                             const Uuid& id) override;
    async::Awaitable<void> send(LocalCoreFrame frame) override;
    // A busy host gives CoreRelayConnectionFailure hostBusy, a closed flow `disconnected`; a
    // record the channel has to answer is answered before the frame is returned.
    async::Awaitable<LocalCoreFrame> receive() override;
    void shutdown() noexcept override;
    // Shuts down and returns once the closing task has ended.
    async::Awaitable<void> close() override;
    Bytes peerPublicKey() const override { return devicePublicKey_; }

  private:
    template <class T, class Body>
    async::Awaitable<T> withGate(std::shared_ptr<CoreRelayGate> gate, Body body);
    async::Awaitable<std::monostate> sendFrame(Bytes encoded);
    async::Awaitable<LocalCoreFrame> nextFrame();
    static async::Awaitable<void> finishClosing(async::asio::any_io_executor executor,
                                                std::shared_ptr<CoreRelayHub> hub, Bytes session,
                                                std::shared_ptr<CoreRelayOperations> operations,
                                                std::function<Bytes()> makeCloseRecord,
                                                CoreRelayCloseClock clock, std::uint64_t deadline);

    async::asio::any_io_executor executor_;
    Bytes devicePublicKey_;
    std::shared_ptr<CoreRelayHub> hub_;
    Bytes session_;
    std::shared_ptr<CoreRelayInbox> inbox_;
    CoreRelayChannel channel_;
    CoreRelayConnectionOptions options_;
    std::shared_ptr<CoreRelayGate> reads_ = CoreRelayGate::make();
    std::shared_ptr<CoreRelayGate> writes_ = CoreRelayGate::make();
    std::shared_ptr<CoreRelayOperations> operations_ = CoreRelayOperations::make();
    std::unique_ptr<CoreRelayClosing> closing_;
};

} // namespace pelko
