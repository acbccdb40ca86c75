/* The relay egress state block: size, initialisation and wipe. */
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

#ifdef __cplusplus
}
#endif

#endif
