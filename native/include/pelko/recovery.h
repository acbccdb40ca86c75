/* The link a host shows for the recovery planner's phase. */
#ifndef PELKO_RECOVERY_H
#define PELKO_RECOVERY_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Phases: inactive 0, waiting 1, opening 2, online 3, blocked 4.
 * Links: connecting 0, online 1, reconnecting 2, offline 3. */

/* The link to show: online for the online phase; offline when blocked, without a path, or
 * waiting 2,000 ms or more; otherwise offline again when the previous link was offline, else
 * reconnecting once the host has been seen online, else connecting. PELKO_BAD_ARGUMENT, with
 * nothing written, for a null output, a phase above 4, a link above 3 or a flag above 1. */
pelko_status pelko_recovery_link(uint32_t phase, uint32_t path, uint64_t wait_ms, uint32_t previous,
                                 uint32_t seen_online, uint32_t* out);

#ifdef __cplusplus
}
#endif

#endif
