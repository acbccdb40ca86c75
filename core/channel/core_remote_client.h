#pragma once

// One end-to-end encrypted channel from this device to a host elsewhere. It owns no socket: the
// direct and relay connections move its records and hand it what arrives. Every method runs
// under one lock.

#include "core/base/bytes.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace pelko {

class CoreRemoteClient {
  public:
    struct Carrier {
        enum class Kind { relay, direct };
        Kind kind = Kind::direct;
        Bytes route; // 16 bytes on the relay carrier, empty otherwise

        static Carrier relay(ByteView route) {
            return {Kind::relay, Bytes(route.begin(), route.end())};
        }
        static Carrier direct() { return {}; }
        friend bool operator==(const Carrier&, const Carrier&) = default;
    };

    struct Flow {
        enum class Kind { busy, open, closed };
        Kind kind = Kind::open;
        std::chrono::milliseconds retryAfter{0}; // only for busy

        static Flow open() { return {}; }
        static Flow closed() { return {Kind::closed, {}}; }
        static Flow busy(std::chrono::milliseconds after) { return {Kind::busy, after}; }
        friend bool operator==(const Flow&, const Flow&) = default;
    };

    // What one incoming record produced.
    struct Received {
        std::optional<Bytes> envelope; // a complete envelope
        std::optional<Bytes> reply;    // a sealed record to send back at once
        Flow flow;
    };

    struct Invitation {
        Bytes id;     // 16 bytes
        Bytes secret; // 32 bytes, the pre-shared key
    };

    struct PinnedGeneration {
        Bytes id;                 // 16 bytes
        std::uint32_t serial = 0; // not 0
    };

    // `route` selects the relay carrier. Throws NoiseError malformed for a value of the wrong
    // length or a zero serial, and the translated status when the core refuses the setup.
    CoreRemoteClient(std::optional<ByteView> route, ByteView devicePrivateKey,
                     ByteView hostPublicKey, ByteView hostIdentifier, ByteView sessionID,
                     std::optional<Invitation> invitation = std::nullopt,
                     std::optional<PinnedGeneration> pinned = std::nullopt);
    ~CoreRemoteClient();

    CoreRemoteClient(const CoreRemoteClient&) = delete;
    CoreRemoteClient& operator=(const CoreRemoteClient&) = delete;

    Carrier carrier() const { return carrier_; }

    // The first handshake record (193 bytes, 273 with a pinned generation).
    Bytes makeHandshakeRecord();
    // The host's handshake reply; on the relay carrier the 32 bytes the host appends to it.
    std::optional<Bytes> finishHandshake(ByteView reply);
    // One sealed record per chunk of the envelope, in chunk order, each after `headroom` bytes
    // left for the carrier's own framing (zero by default).
    std::vector<Bytes> seal(ByteView envelope, std::size_t headroom = 0);
    // Takes one sealed record. A record that does not open (forged, damaged, replayed, for
    // another session) throws its NoiseError and changes nothing: the caller drops it and keeps
    // the channel. Any other failure closes the channel for good.
    Received receive(ByteView record);
    // Whether the channel still takes records: false once a failure or the close record ended it.
    bool isOpen();
    // The 289-byte close record; afterwards the channel is closed.
    Bytes makeCloseRecord();

  private:
    void* block() { return memory_.data(); }

    std::mutex lock_;
    Carrier carrier_;
    std::vector<std::uint64_t> memory_; // the 936-byte state block, 8-byte aligned
    Bytes assembly_;
    Bytes scratch_;
};

} // namespace pelko
