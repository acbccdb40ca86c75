// An established relay channel for the channel fuzzers: built once, then restored byte for byte
// into the same memory before every input, so each run starts from the same state.
#pragma once

#include "fuzz/native/handshake_fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <pelko/noise.h>
#include <pelko/remote_client.h>

namespace channel_fuzz {

using handshake_fuzz::require;

struct Channel {
    handshake_fuzz::ClientHandshake handshake;
    std::uint8_t* block; // the device end's state block, inside `handshake`
    alignas(8) std::uint8_t block_snapshot[936];
    std::uint8_t* assembly;
    std::uint8_t* scratch;
    pelko_noise_transport host;
    pelko_noise_transport host_snapshot;
};

// Sets up the device end through its entries and answers its first record as the host would.
inline Channel* make_channel() {
    static Channel c;
    static std::uint8_t scratch[262144];
    handshake_fuzz::start_client_handshake(c.handshake);
    c.block = c.handshake.block;
    c.assembly = c.handshake.assembly;
    c.scratch = scratch;
    std::uint8_t reply[512];
    const ptrdiff_t reply_length = handshake_fuzz::host_reply(
        c.handshake, c.handshake.echo, c.handshake.echo_length, reply, sizeof reply);
    require(reply_length > 0);
    std::uint8_t value[32], present = 0;
    require(pelko_remote_client_finish(c.block, reply, reply_length, value, &present) == PELKO_OK);
    require(pelko_noise_split(&c.handshake.host, c.handshake.config.session_id, c.handshake.route,
                              &c.host) == PELKO_OK);
    std::memcpy(c.block_snapshot, c.block, sizeof c.block_snapshot);
    c.host_snapshot = c.host;
    return &c;
}

inline Channel& channel() {
    static Channel* c = make_channel();
    std::memcpy(c->block, c->block_snapshot, sizeof c->block_snapshot);
    c->host = c->host_snapshot;
    return *c;
}

} // namespace channel_fuzz
