// An established relay channel for the channel fuzzers: built once, then restored byte for byte
// into the same memory before every input, so each run starts from the same state.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/noise.h>
#include <pelko/relay_frame.h>
#include <pelko/remote_client.h>

namespace channel_fuzz {

struct Channel {
    alignas(8) std::uint8_t block[936];
    alignas(8) std::uint8_t block_snapshot[936];
    std::uint8_t* assembly;
    std::uint8_t* scratch;
    pelko_noise_transport host;
    pelko_noise_transport host_snapshot;
};

inline int32_t fixed_entropy(void*, uint8_t* buffer, ptrdiff_t length) {
    for (ptrdiff_t i = 0; i < length; ++i)
        buffer[i] = static_cast<uint8_t>(0x21 + i);
    return 0;
}

inline void fill(std::uint8_t* p, std::size_t n, std::uint8_t start) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(start + i);
}

inline void require(bool ok) {
    if (!ok)
        std::abort();
}

// Sets up the device end through its entries and answers its first record as the host would.
inline Channel* make_channel() {
    static Channel c;
    static std::uint8_t assembly[2101280];
    static std::uint8_t scratch[262144];
    c.assembly = assembly;
    c.scratch = scratch;
    std::uint8_t host_private[32], host_public[32], host_ephemeral[32], host_id[16], route[16];
    fill(host_private, 32, 0x41);
    fill(host_ephemeral, 32, 0x61);
    fill(host_id, 16, 0x71);
    fill(route, 16, 0x11);
    require(pelko_noise_public_key(host_private, host_public) == PELKO_OK);

    pelko_remote_config config{};
    config.interface_version = pelko_interface_version();
    config.mode = PELKO_REMOTE_MODE_RELAY;
    config.one = 1;
    fill(config.device_private_key, 32, 0x01);
    std::memcpy(config.host_public_key, host_public, 32);
    config.entropy = fixed_entropy;
    std::memcpy(config.host_id, host_id, 16);
    fill(config.session_id, 8, 0x51);
    std::memcpy(config.route, route, 16);
    require(pelko_remote_client_setup(c.block, sizeof c.block, &config, assembly,
                                      sizeof assembly) == PELKO_OK);
    std::uint8_t hello[1024];
    ptrdiff_t hello_length = 0;
    require(pelko_remote_client_hello(c.block, hello, sizeof hello, &hello_length) == PELKO_OK);

    // Relay form: frame header, PLKD record (32 bytes), Noise message 1.
    static const char label[] = "pelko-relay-core-v2";
    pelko_noise_config responder{};
    responder.prologue = reinterpret_cast<const uint8_t*>(label);
    responder.prologue_length = sizeof label - 1;
    responder.role = PELKO_NOISE_ROLE_RESPONDER;
    std::memcpy(responder.static_private_key, host_private, 32);
    std::memcpy(responder.ephemeral_private_key, host_ephemeral, 32);
    pelko_noise_init_result init;
    require(pelko_noise_init(&responder, &init) == PELKO_OK);
    std::uint8_t payload[128];
    ptrdiff_t payload_length = 0;
    require(pelko_noise_read_message(&init.state, hello + 49, hello_length - 49, payload,
                                     sizeof payload, &payload_length) == PELKO_OK);
    fill(payload + payload_length, 32, 0xC1); // the relay's extra value
    std::uint8_t reply[512];
    std::memcpy(reply, hello, 17);
    ptrdiff_t message_length = 0;
    require(pelko_noise_write_message(&init.state, payload, payload_length + 32, reply + 17,
                                      sizeof reply - 17, &message_length) == PELKO_OK);
    std::uint8_t value[32], present = 0;
    require(pelko_remote_client_finish(c.block, reply, 17 + message_length, value, &present) ==
            PELKO_OK);
    require(pelko_noise_split(&init.state, config.session_id, route, &c.host) == PELKO_OK);
    std::memcpy(c.block_snapshot, c.block, sizeof c.block);
    c.host_snapshot = c.host;
    return &c;
}

inline Channel& channel() {
    static Channel* c = make_channel();
    std::memcpy(c->block, c->block_snapshot, sizeof c->block);
    c->host = c->host_snapshot;
    return *c;
}

} // namespace channel_fuzz
