#pragma once

// A framed connection to a host over TCP inside the Noise channel. Every record on the stream,
// both ways and from the first handshake record on, is a 4-byte big-endian length (33 to
// 262,144) and the channel's record. Frames travel as the channel's envelopes.
//
//   auto connection = co_await CoreDirectConnection::open(host, keyPair, invitation);
//   LocalCoreFrame reply = co_await connection->request(request, id);
//   co_await connection->close();

#include "core-client/addressing/direct_host.h"
#include "core-client/direct/core_tcp_dial.h"
#include "core-client/enrollment/enrollment_invitation.h"
#include "core-client/frame_connection/core_frame_connection.h"
#include "core-client/frame_connection/core_socket_io.h"
#include "core/channel/core_remote_client.h"
#include "core/channel/noise_key_pair.h"
#include "core/platform/signposter.h"

#include <chrono>
#include <memory>
#include <optional>

namespace pelko {

struct CoreDirectOptions {
    std::chrono::milliseconds dialBudget = std::chrono::seconds(3);
    // One deadline for the whole handshake, for each request with its reply and for each send.
    std::chrono::milliseconds exchangeTimeout = std::chrono::seconds(10);
    // How long the farewell of the first close may take to write.
    std::chrono::milliseconds farewellTimeout = std::chrono::seconds(1);
    CoreTCPDial::Options dial = {};
};

class CoreDirectConnection final : public CoreAuthenticatedFrameConnection,
                                   public std::enable_shared_from_this<CoreDirectConnection> {
  public:
    static constexpr std::uint32_t kMaxRecord = 262'144;

    // Checks the invitation against the host (nothing is dialled when it fails), dials, checks
    // for cancellation, then runs the handshake. A socket that was dialled is owned by the
    // connection or closed and drained before the error leaves. The "direct_connect" interval
    // ends once on every way out.
    static async::Awaitable<std::shared_ptr<CoreDirectConnection>>
    open(CoreDirectHost host, NoiseKeyPair keyPair,
         std::optional<CoreEnrollmentInvitation> invitation, CoreDirectOptions options = {});

    // The handshake on a socket already open. A host that closes the socket instead of
    // answering fails with CoreConnectionError pairingNotRecognized, unless the caller was
    // cancelled (the cancellation is what ended the socket then): pelko::Cancelled. An answer
    // carrying a mailbox token fails with NoiseError decryptionFailed.
    static async::Awaitable<std::shared_ptr<CoreDirectConnection>>
    handshake(std::shared_ptr<CoreSocketIO> stream, const CoreDirectHost& host,
              const NoiseKeyPair& keyPair,
              const std::optional<CoreEnrollmentInvitation>& invitation,
              CoreDirectOptions options = {});

    // The 4-byte length and the record; NoiseError malformed above 262,144 bytes.
    static Bytes framed(ByteView record);

    CoreDirectConnection(std::shared_ptr<CoreSocketIO> stream,
                         std::unique_ptr<CoreRemoteClient> client, Bytes devicePublicKey,
                         CoreDirectOptions options);
    ~CoreDirectConnection() override;

    // Returns the first frame that completes after the request was written; whether it is the
    // reply is the caller's decision.
    async::Awaitable<LocalCoreFrame> request(const LocalCoreRequest& request,
                                             const Uuid& id) override;
    async::Awaitable<void> send(LocalCoreFrame frame) override;
    // A record that does not open is dropped and reading goes on; a flow other than open ends
    // the connection with `disconnected`.
    async::Awaitable<LocalCoreFrame> receive() override;
    // The first close writes the channel's farewell (within a second, failures ignored), then
    // the socket goes down.
    void shutdown() noexcept override;
    async::Awaitable<void> close() override;
    Bytes peerPublicKey() const override { return devicePublicKey_; }
    const Bytes& devicePublicKey() const { return devicePublicKey_; }

    const std::shared_ptr<CoreSocketIO>& stream() const { return stream_; }

    // The signposter of direct openings.
    static const platform::Signposter& signposter();

  private:
    // The stream's queue a body runs on.
    enum class Queue { read, write };

    // Seals the frame and writes its records; only inside a turn of the write queue.
    async::Awaitable<void> writeRecords(const Bytes& encoded, CoreSocketIO::Deadline deadline);
    async::Awaitable<LocalCoreFrame> readFrame(CoreSocketIO::Deadline deadline);
    // `body()` on one of the stream's queues, timed when `context` carries a collector; any
    // failure inside ends the connection.
    template <class Body>
    auto guarded(const async::TaskContext& context, Queue queue, Body& body)
        -> async::Awaitable<typename std::invoke_result_t<Body&>::value_type>;

    std::shared_ptr<CoreSocketIO> stream_;
    std::unique_ptr<CoreRemoteClient> client_;
    Bytes devicePublicKey_;
    CoreDirectOptions options_;
};

} // namespace pelko
