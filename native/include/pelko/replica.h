/* The conversation replica's state block: size, initialisation and wipe. */
#ifndef PELKO_REPLICA_H
#define PELKO_REPLICA_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_REPLICA_SIZE 4192u

/* Bytes of the replica state block (4,192); alignment from pelko_state_align. */
size_t pelko_replica_size(void);

/* Initialises a zero-filled block: PELKO_BAD_ARGUMENT for a null block, a short size or a block
 * not aligned to 8. */
pelko_status pelko_replica_init(void* block, size_t size);

/* PELKO_OK for a live block, PELKO_BAD_ARGUMENT for null, PELKO_REFUSED_STATE for a block that is
 * not a replica at this address. */
pelko_status pelko_replica_check(const void* block);

/* Zeroes all 4,192 bytes of a live block; does nothing for anything else. */
void pelko_replica_wipe(void* block);

#ifdef __cplusplus
}
#endif

#endif
