// Both ends of a handshake with fixed keys, for the fuzzers of the handshake readers. Everything
// is built once and restored byte for byte before every input, so each run starts from the same
// state and a genuine message (the seeds) is accepted again every time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pelko/noise.h>
#include <pelko/relay_frame.h>
#include <pelko/remote_client.h>
#include <string>

namespace handshake_fuzz {

inline void require(bool ok) {
    if (!ok)
        std::abort();
}

inline void fill(std::uint8_t* p, std::size_t n, std::uint8_t start) {
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(start + i);
}

inline int32_t fixed_entropy(void*, uint8_t* buffer, ptrdiff_t length) {
    for (ptrdiff_t i = 0; i < length; ++i)
        buffer[i] = static_cast<uint8_t>(0x21 + i);
    return 0;
}

inline bool all_zero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

// Writes one seed into the folder PELKO_FUZZ_SEEDS names, when it names one. The harnesses call
// it from LLVMFuzzerInitialize, before the corpus is read, with inputs taken from a real handshake
// under the same fixed keys, so the seeds can never fall behind the harness.
inline void write_seed(const char* name, const std::uint8_t* bytes, std::size_t length) {
    const char* folder = std::getenv("PELKO_FUZZ_SEEDS");
    if (folder == nullptr || *folder == 0)
        return;
    const std::string path = std::string(folder) + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr);
    require(std::fwrite(bytes, 1, length, file) == length);
    require(std::fclose(file) == 0);
}

// --- two bare Noise ends ---------------------------------------------------------------------

inline constexpr char kPrologue[] = "pelko-fuzz-handshake";

// A fresh initiator and responder that know each other's static keys; IKpsk1 when `psk`.
struct NoisePair {
    pelko_noise_handshake initiator;
    pelko_noise_handshake responder;
};

inline NoisePair make_noise_pair(bool psk) {
    std::uint8_t initiator_static[32], responder_static[32], initiator_public[32],
        responder_public[32];
    fill(initiator_static, 32, 0x01);
    fill(responder_static, 32, 0x41);
    require(pelko_noise_public_key(initiator_static, initiator_public) == PELKO_OK);
    require(pelko_noise_public_key(responder_static, responder_public) == PELKO_OK);
    pelko_noise_config c{};
    c.prologue = reinterpret_cast<const uint8_t*>(kPrologue);
    c.prologue_length = sizeof kPrologue - 1;
    c.psk_mode = psk ? 1 : 0;
    c.pre_shared_key_present = psk ? 1 : 0;
    if (psk)
        fill(c.pre_shared_key, 32, 0x81);

    NoisePair pair;
    pelko_noise_init_result init;
    c.role = PELKO_NOISE_ROLE_INITIATOR;
    std::memcpy(c.static_private_key, initiator_static, 32);
    std::memcpy(c.remote_static_public_key, responder_public, 32);
    c.remote_static_present = 1;
    fill(c.ephemeral_private_key, 32, 0x21);
    require(pelko_noise_init(&c, &init) == PELKO_OK);
    pair.initiator = init.state;

    c.role = PELKO_NOISE_ROLE_RESPONDER;
    std::memcpy(c.static_private_key, responder_static, 32);
    std::memset(c.remote_static_public_key, 0, 32);
    c.remote_static_present = 0;
    fill(c.ephemeral_private_key, 32, 0x61);
    require(pelko_noise_init(&c, &init) == PELKO_OK);
    pair.responder = init.state;
    return pair;
}

// The pair as it was made; each call hands out a fresh copy.
inline NoisePair noise_pair(bool psk) {
    static const NoisePair ik = make_noise_pair(false);
    static const NoisePair ikpsk1 = make_noise_pair(true);
    return psk ? ikpsk1 : ik;
}

// The payload a real first message carries: a direct-carrier PLKD record joined with the host id.
inline constexpr std::uint8_t kFirstPayload[48] = {
    'P',  'L',  'K',  'D',  1,    0,    0,    0,    0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x7b, 0x7c, 0x7d, 0x7e, 0x7f, 0x80,
    0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f, 0xa0};

// --- the remote client half-way through its handshake ----------------------------------------

// The device end after its first record, and the host end that has read it and may answer with
// any payload.
struct ClientHandshake {
    alignas(8) std::uint8_t block[936];
    std::uint8_t* assembly;
    pelko_noise_handshake host;
    pelko_remote_config config;
    std::uint8_t route[16];
    std::uint8_t header[PELKO_RELAY_HEADER_LENGTH]; // what a reply to the first record starts with
    std::uint8_t echo[160];                         // what the host sends back: the client's
    ptrdiff_t echo_length;                          // payload and the relay's 32 bytes
};

// Builds the state in place: the block knows its own address, so it is never copied elsewhere.
inline void start_client_handshake(ClientHandshake& h) {
    static std::uint8_t assembly[2101280];
    h.assembly = assembly;
    std::uint8_t host_private[32], host_public[32], host_ephemeral[32], host_id[16];
    fill(host_private, 32, 0x41);
    fill(host_ephemeral, 32, 0x61);
    fill(host_id, 16, 0x71);
    fill(h.route, 16, 0x11);
    require(pelko_noise_public_key(host_private, host_public) == PELKO_OK);

    pelko_remote_config& config = h.config;
    config.interface_version = pelko_interface_version();
    config.mode = PELKO_REMOTE_MODE_RELAY;
    config.one = 1;
    fill(config.device_private_key, 32, 0x01);
    std::memcpy(config.host_public_key, host_public, 32);
    config.entropy = fixed_entropy;
    std::memcpy(config.host_id, host_id, 16);
    fill(config.session_id, 8, 0x51);
    std::memcpy(config.route, h.route, 16);
    require(pelko_remote_client_setup(h.block, sizeof h.block, &config, assembly,
                                      sizeof assembly) == PELKO_OK);
    std::uint8_t hello[1024];
    ptrdiff_t hello_length = 0;
    require(pelko_remote_client_hello(h.block, hello, sizeof hello, &hello_length) == PELKO_OK);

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
    h.host = init.state;
    constexpr ptrdiff_t kRecordStart = PELKO_RELAY_HEADER_LENGTH + 32;
    require(pelko_noise_read_message(&h.host, hello + kRecordStart, hello_length - kRecordStart,
                                     h.echo, sizeof h.echo, &h.echo_length) == PELKO_OK);
    fill(h.echo + h.echo_length, 32, 0xC1); // the relay's extra value
    h.echo_length += 32;
    std::memcpy(h.header, hello, sizeof h.header);
}

// The state as it was made; each call restores it into the same memory.
inline ClientHandshake& client_handshake() {
    static ClientHandshake live;
    static ClientHandshake snapshot;
    static const bool made = [] {
        start_client_handshake(live);
        std::memcpy(&snapshot, &live, sizeof live);
        return true;
    }();
    (void)made;
    std::memcpy(&live, &snapshot, sizeof live);
    return live;
}

// The host's answer carrying `payload`: the frame header and Noise message 2. Returns its length,
// or 0 when the payload does not fit one message.
inline ptrdiff_t host_reply(ClientHandshake& h, const std::uint8_t* payload, ptrdiff_t length,
                            std::uint8_t* out, ptrdiff_t capacity) {
    std::memcpy(out, h.header, sizeof h.header);
    ptrdiff_t message_length = 0;
    if (pelko_noise_write_message(&h.host, payload, length, out + sizeof h.header,
                                  capacity - static_cast<ptrdiff_t>(sizeof h.header),
                                  &message_length) != PELKO_OK) {
        return 0;
    }
    return static_cast<ptrdiff_t>(sizeof h.header) + message_length;
}

} // namespace handshake_fuzz
