/* The relay egress state block (size, initialisation and wipe) and the self-certifying route. */
#ifndef PELKO_EGRESS_H
#define PELKO_EGRESS_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_EGRESS_SIZE 1088u

/* Bytes of the relay egress state block (1,088); alignment from pelko_state_align. */
size_t pelko_egress_size(void);

/* Initialises a block with its start time and mode (1 or 2). PELKO_BAD_ARGUMENT for a null block, a
 * short size, a block not aligned to 8 or another mode. */
pelko_status pelko_egress_init(void* block, size_t size, uint64_t start_time, uint32_t mode);

/* Reads the mode of a live block: PELKO_BAD_ARGUMENT for null arguments, PELKO_REFUSED_STATE
 * for a block that is not an egress block at this address. */
pelko_status pelko_egress_mode(const void* block, uint32_t* mode);

/* Zeroes 1,088 bytes of a live block and returns PELKO_OK; PELKO_BAD_ARGUMENT (block
 * untouched) for a null block, a short size, a block not aligned to 8, or a magic or self pointer
 * that does not match. */
pelko_status pelko_egress_wipe(void* block, size_t size);

/* Writes the 16-byte route of a self-certifying relay endpoint: the first 16 bytes of SHA-256
 * over "pelko-relay-route-v2", the byte 2, the epoch (4 bytes, most significant first) and the
 * 32-byte key. PELKO_BAD_ARGUMENT for a null pointer or an output overlapping the key. */
pelko_status pelko_relay_route_v2(const uint8_t* key, uint32_t epoch, uint8_t* route);

#ifdef __cplusplus
}
#endif

#endif
