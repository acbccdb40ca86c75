/* The host's end of one end-to-end encrypted channel: it reads the device's first handshake
 * record, answers it as the responder and then carries envelopes in the same sealed chunks the
 * device's remote client uses. The caller owns every buffer, the transport and the assembly. */
#ifndef PELKO_REMOTE_HOST_H
#define PELKO_REMOTE_HOST_H

#include <pelko/noise.h>
#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the device's first record says in the clear, before anything is decrypted. */
typedef struct pelko_remote_hello {
    uint8_t relay;      /* 1 on the relay carrier */
    uint8_t invitation; /* 1 when the device comes with an invitation */
    uint8_t pinned;     /* 1 when the device pins a key generation */
    uint8_t reserved;   /* 0 */
    uint32_t generation_serial;
    uint8_t session_id[8];
    uint8_t invitation_id[16]; /* all zero without an invitation */
    uint8_t generation_id[16]; /* all zero without a pinned generation */
} pelko_remote_hello;

/* The host's side of one handshake, 160 bytes; all-zero fields mean absent. */
typedef struct pelko_remote_host_config {
    uint32_t interface_version;     /* must be pelko_interface_version() */
    uint8_t mode;                   /* PELKO_REMOTE_MODE_RELAY for the relay carrier, else 0 */
    uint8_t pre_shared_key_present; /* 1 exactly when the device comes with an invitation */
    uint8_t answer_extra_present;   /* 1: answer_extra follows the echo (the relay's value) */
    uint8_t reserved0;              /* 0 */
    uint8_t host_private_key[32];
    uint8_t host_id[16];
    uint8_t route[16]; /* the relay carrier's route; all zero on the direct carrier */
    uint8_t invitation_secret[32];
    uint8_t answer_extra[32];
    pelko_entropy_fn entropy; /* the responder's ephemeral key */
    void* entropy_context;
    uint8_t reserved1[8]; /* 0 */
} pelko_remote_host_config;

/* Reads the clear parts of the device's first record (193 to 273 bytes) on the given carrier:
 * PELKO_MALFORMED for a record that is not one. Nothing is decrypted. */
pelko_status pelko_remote_host_read_hello(const uint8_t* record, ptrdiff_t record_length,
                                          uint8_t relay, pelko_remote_hello* out);

/* Answers the device's first record. The device must address this host (and, with a pinned
 * generation, this host's key); PELKO_AUTHENTICATION_FAILED otherwise, or when the record does not
 * decrypt (a wrong invitation secret, a key this host does not hold). On success the reply record
 * is written to `out`, the device's static key to `out_device_key` and the transport is ready. */
pelko_status pelko_remote_host_answer(const pelko_remote_host_config* config, const uint8_t* record,
                                      ptrdiff_t record_length, uint8_t* out, ptrdiff_t capacity,
                                      ptrdiff_t* out_length, uint8_t out_device_key[32],
                                      pelko_noise_transport* out_transport);

/* Seals chunk `index` of one envelope into a record of at most 262,144 bytes. */
pelko_status pelko_remote_host_seal(pelko_noise_transport* transport, const uint8_t* envelope,
                                    ptrdiff_t envelope_length, uint16_t index, uint8_t* out,
                                    ptrdiff_t capacity, ptrdiff_t* out_length);

/* Where the chunks of one incoming envelope are joined; 40 bytes. Set `buffer` and `capacity`
 * and zero the rest before the first chunk. */
typedef struct pelko_remote_assembly {
    uint8_t* buffer;
    uint64_t capacity;
    uint64_t expected_length;
    uint64_t received_length;
    uint16_t next_index;
    uint8_t complete;
    uint8_t failed;
    uint8_t padding[4];
} pelko_remote_assembly;

/* Opens one sealed record of the device. A record that does not open is refused with its status
 * and leaves the transport usable. An empty payload is the device's farewell: `*out_flow` is
 * PELKO_REMOTE_FLOW_CLOSED (from <pelko/remote_client.h>) and the transport is closed. Otherwise
 * the chunk joins the assembly; `*out_complete` is 1 when its envelope is whole (at the start of
 * `buffer`, `*out_envelope_length` bytes, until pelko_remote_host_take_envelope). A chunk that
 * breaks the rules fails with its status, and the caller ends the channel. */
pelko_status pelko_remote_host_receive(pelko_noise_transport* transport,
                                       pelko_remote_assembly* assembly, const uint8_t* record,
                                       ptrdiff_t record_length, uint8_t* scratch,
                                       ptrdiff_t scratch_capacity, uint8_t* out_complete,
                                       ptrdiff_t* out_envelope_length, uint32_t* out_flow);

/* Forgets the complete envelope so that the next chunk starts a new one. */
pelko_status pelko_remote_host_take_envelope(pelko_remote_assembly* assembly);

#ifdef __cplusplus
}
#endif

#endif
