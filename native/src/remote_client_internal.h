// The remote client's state block, laid out as the engine and the core agree.
#pragma once

#include "common.h"

#include <cstddef>
#include <cstdint>
#include <pelko/noise.h>
#include <pelko/remote_host.h>

namespace pelko::native {

// Fixes the magic, size and field order of the 936-byte block that holds one client channel from
// setup to release; the client code asserts the offsets, so no field can move on its own.
inline constexpr std::uint64_t kRemoteClientMagic = magic_of("pelkoRC1");
inline constexpr std::size_t kRemoteClientSize = 936;

enum RemoteChannelState : std::uint8_t {
    kChannelNew = 0,
    kChannelHandshakeSent = 1,
    kChannelEstablished = 2,
    kChannelClosed = 3,
};

struct RemoteClientBlock {
    std::uint64_t magic;
    std::uint64_t self;
    pelko_noise_handshake handshake;
    pelko_noise_transport transport;
    // Decides how close_channel ends the transport; set by finish and not cleared by a close.
    std::uint8_t established;
    std::uint8_t padding0[7];
    pelko_remote_assembly assembly;
    std::uint64_t prefix_length;
    std::uint64_t payload_length;
    std::uint64_t data_records;
    std::uint8_t channel_state;
    std::uint8_t session_id[8];
    std::uint8_t binding[16];
    std::uint8_t relay;
    std::uint8_t prefix[56];
    std::uint8_t payload[104];
    std::uint8_t padding2[6];
};

} // namespace pelko::native
