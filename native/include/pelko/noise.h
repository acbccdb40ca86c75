/* The Noise IK / IKpsk1 handshake over X25519, ChaCha20-Poly1305 and SHA-256, and the counted,
 * padded transport that follows it. Both roles are carried; the engine drives the initiator. */
#ifndef PELKO_NOISE_H
#define PELKO_NOISE_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_NOISE_ROLE_INITIATOR 0u
#define PELKO_NOISE_ROLE_RESPONDER 1u

/* What a handshake is created from. The keys are copied; the caller wipes its copy. */
typedef struct pelko_noise_config {
    const uint8_t* prologue;
    ptrdiff_t prologue_length;
    uint8_t role;     /* 0 initiator, 1 responder */
    uint8_t psk_mode; /* 1 selects IKpsk1, 0 IK */
    uint8_t static_private_key[32];
    uint8_t remote_static_public_key[32];
    uint8_t remote_static_present;
    uint8_t ephemeral_private_key[32];
    uint8_t pre_shared_key[32];
    uint8_t pre_shared_key_present;
} pelko_noise_config;

/* Handshake state, 280 bytes. */
typedef struct pelko_noise_handshake {
    uint64_t n;
    uint8_t h[32];
    uint8_t ck[32];
    uint8_t k[32];
    uint8_t has_key;
    uint8_t padding0[7];
    uint8_t role;
    uint8_t psk_mode;
    uint8_t stage; /* 0 initialised, 1 first message done, 2 complete, 3 failed or finished */
    uint8_t static_private_key[32];
    uint8_t ephemeral_private_key[32];
    uint8_t remote_static_public_key[32];
    uint8_t remote_static_present;
    uint8_t remote_ephemeral_public_key[32];
    uint8_t remote_ephemeral_present;
    uint8_t pre_shared_key[32];
    uint8_t pre_shared_key_present;
    uint8_t padding1[2];
} pelko_noise_handshake;

/* What initialisation hands back: the state and a status word (PELKO_OK, or PELKO_BAD_ARGUMENT
 * when refused). 288 bytes. */
typedef struct pelko_noise_init_result {
    pelko_noise_handshake state;
    uint16_t status;
    uint8_t padding[6];
} pelko_noise_init_result;

/* Transport state, 376 bytes. */
typedef struct pelko_noise_transport {
    uint64_t send_counter;
    uint64_t highest_counter;
    uint8_t window_started;
    uint8_t padding0[7];
    uint64_t window[32]; /* counter c is bit (c mod 64) of word ((c div 64) mod 32) */
    uint8_t send_key[32];
    uint8_t receive_key[32];
    uint8_t session_id[8];
    uint8_t binding[16];
    uint8_t role_byte; /* 1 initiator, 2 responder */
    uint8_t closed;
    uint8_t padding1[6];
} pelko_noise_transport;

/* Largest transport payload, and the frame every payload of 0 to 252 bytes seals into. */
#define PELKO_TRANSPORT_MAX_PAYLOAD 262107
#define PELKO_TRANSPORT_MIN_FRAME 289

/* X25519(private key, 9). Any 32 bytes are accepted: clamping is part of X25519. */
pelko_status pelko_noise_public_key(const uint8_t private_key[32], uint8_t public_key[32]);

/* The version of the native interface: 1. */
uint32_t pelko_interface_version(void);

/* PELKO_BAD_ARGUMENT for null pointers, PELKO_MALFORMED for an inconsistent configuration
 * (out->status is then PELKO_BAD_ARGUMENT and the state all zero), else PELKO_OK. */
pelko_status pelko_noise_init(const pelko_noise_config* config, pelko_noise_init_result* out);

/* Writes the next handshake message for this role into `out`. */
pelko_status pelko_noise_write_message(pelko_noise_handshake* state, const uint8_t* payload,
                                       ptrdiff_t payload_length, uint8_t* out, ptrdiff_t capacity,
                                       ptrdiff_t* out_length);

/* Reads the peer's handshake message; the decrypted payload is written to the start of `out`. */
pelko_status pelko_noise_read_message(pelko_noise_handshake* state, const uint8_t* message,
                                      ptrdiff_t message_length, uint8_t* out, ptrdiff_t capacity,
                                      ptrdiff_t* out_length);

/* Derives the transport from a complete handshake and retires the handshake (stage 3). */
pelko_status pelko_noise_split(pelko_noise_handshake* state, const uint8_t session_id[8],
                               const uint8_t binding[16], pelko_noise_transport* transport);

/* Seals one payload into a data frame of 289 to 262,144 bytes. */
pelko_status pelko_transport_seal(pelko_noise_transport* transport, const uint8_t* payload,
                                  ptrdiff_t payload_length, uint8_t* out, ptrdiff_t capacity,
                                  ptrdiff_t* out_length);

/* Opens one data frame; the payload is `*out_length` bytes starting 4 bytes into `out`.
 * A refused frame leaves the transport unchanged and usable. */
pelko_status pelko_transport_open(pelko_noise_transport* transport, const uint8_t* frame,
                                  ptrdiff_t frame_length, uint8_t* out, ptrdiff_t capacity,
                                  ptrdiff_t* out_length);

/* Wipes the transport and marks it closed; later seal and open give PELKO_REFUSED_STATE. */
pelko_status pelko_transport_close(pelko_noise_transport* transport);

#ifdef __cplusplus
}
#endif

#endif
