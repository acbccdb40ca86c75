/* One end-to-end encrypted channel from this device (the initiator) to a host, over the relay
 * or a direct connection. The caller owns the 936-byte state block, the assembly buffer for
 * incoming envelopes and every output buffer. */
#ifndef PELKO_REMOTE_CLIENT_H
#define PELKO_REMOTE_CLIENT_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_REMOTE_MODE_INVITATION 0x01u
#define PELKO_REMOTE_MODE_RELAY 0x02u

#define PELKO_REMOTE_FLOW_NONE 0u
#define PELKO_REMOTE_FLOW_REPLY 1u
#define PELKO_REMOTE_FLOW_BUSY 2u
#define PELKO_REMOTE_FLOW_CLOSED 3u

#define PELKO_REMOTE_RECORD_MAX 262144
#define PELKO_REMOTE_REPLY_MIN 289

/* The channel setup record, 200 bytes; all-zero fields mean absent. */
typedef struct pelko_remote_config {
    uint32_t interface_version; /* must be pelko_interface_version() */
    uint8_t reserved0;          /* 0 */
    uint8_t mode;               /* PELKO_REMOTE_MODE_* bits */
    uint8_t one;                /* 1 */
    uint8_t pre_shared_key_present;
    uint8_t device_private_key[32];
    uint8_t host_public_key[32];
    uint8_t invitation_secret[32];
    pelko_entropy_fn entropy;
    void* entropy_context;
    uint8_t host_id[16];
    uint8_t session_id[8];
    uint8_t invitation_id[16];
    uint8_t generation_id[16];
    uint32_t generation_serial;
    uint8_t route[16];
    uint32_t reserved1; /* 0 */
} pelko_remote_config;

size_t pelko_remote_client_size(void);

pelko_status pelko_remote_client_setup(void* state, size_t size, const pelko_remote_config* config,
                                       uint8_t* assembly, ptrdiff_t assembly_capacity);

/* The first handshake record: 193 bytes, or 273 with a pinned key generation. */
pelko_status pelko_remote_client_hello(void* state, uint8_t* out, ptrdiff_t capacity,
                                       ptrdiff_t* out_length);

/* Reads the host's handshake reply; on the relay carrier the 32 bytes the host appends are
 * written to `out_value` and `*out_present` is 1. */
pelko_status pelko_remote_client_finish(void* state, const uint8_t* reply, ptrdiff_t reply_length,
                                        uint8_t out_value[32], uint8_t* out_present);

/* Seals chunk `index` of one envelope into a record of at most 262,144 bytes. */
pelko_status pelko_remote_client_seal(void* state, const uint8_t* envelope,
                                      ptrdiff_t envelope_length, uint16_t index, uint8_t* out,
                                      ptrdiff_t capacity, ptrdiff_t* out_length);

/* Takes one sealed record. A complete envelope stays in the assembly buffer until
 * pelko_remote_client_take_envelope; a control reply to send back lands in `reply`.
 * A record that does not open (forged, damaged, replayed, for another session) is refused with
 * its status and leaves the channel open. */
pelko_status pelko_remote_client_receive(void* state, const uint8_t* record,
                                         ptrdiff_t record_length, uint8_t* scratch,
                                         ptrdiff_t scratch_capacity, uint8_t* out_complete,
                                         ptrdiff_t* out_envelope_length, uint8_t* reply,
                                         ptrdiff_t reply_capacity, ptrdiff_t* out_reply_length,
                                         uint32_t* out_flow);

pelko_status pelko_remote_client_take_envelope(void* state);

/* Seals the close notice (289 bytes) and closes the channel. */
pelko_status pelko_remote_client_close(void* state, uint8_t* out, ptrdiff_t capacity,
                                       ptrdiff_t* out_length);

/* Wipes keys, transport, received bytes and the whole block. */
void pelko_remote_client_release(void* state);

#ifdef __cplusplus
}
#endif

#endif
