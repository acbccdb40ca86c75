/* The fleet schedule state block: size and initialisation. Fleet blocks are never wiped. */
#ifndef PELKO_FLEET_H
#define PELKO_FLEET_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_FLEET_SIZE 397400u

/* Bytes of the fleet schedule block (397,400); alignment from pelko_state_align. */
size_t pelko_fleet_size(void);

/* Initialises a block with a non-zero lifetime that every ticket carries. PELKO_BAD_ARGUMENT for a
 * null block, a short size, a block not aligned to 8, or a zero lifetime. */
pelko_status pelko_fleet_init(void* block, size_t size, uint64_t lifetime);

/* Reads the lifetime of a live block: PELKO_BAD_ARGUMENT for null arguments, PELKO_REFUSED_STATE
 * for a block that is not a fleet block at this address. */
pelko_status pelko_fleet_lifetime(const void* block, uint64_t* lifetime);

#ifdef __cplusplus
}
#endif

#endif
