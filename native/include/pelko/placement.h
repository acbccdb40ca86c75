/* Ranking of the hosts that could run a new agent session: which can take it, which is
 * recommended, and one reason for the recommendation. */
#ifndef PELKO_PLACEMENT_H
#define PELKO_PLACEMENT_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* path: local 0, direct 1, relay 2. project: unknown 0, present 1, absent 2. provider: unknown 0,
 * ready 1, needs sign-in 2, missing 3, blocked 4.
 * Verdicts: eligible 0, offline 1, project missing 2, provider missing 3, needs sign-in 4, start
 * blocked 5. Reasons: none 0, only choice 1, confirmed 2, nearer 3, fewer running 4, listed
 * first 5. */
typedef struct pelko_placement_host {
    uint32_t reachable; /* 0 or 1 */
    uint32_t path;
    uint32_t project;
    uint32_t provider;
    uint32_t running;  /* sessions already running there */
    uint32_t reserved; /* 0 */
} pelko_placement_host;

/* Writes every host index once into `order` (best first), one verdict per host in input order,
 * and the reason. PELKO_BAD_ARGUMENT, with nothing written, for a missing or overlapping
 * pointer, a count outside 1 to 64 or a host field out of range. */
pelko_status pelko_placement_rank(const pelko_placement_host* hosts, uint32_t count,
                                  uint32_t* order, uint32_t* verdicts, uint32_t* reason);

/* 64. */
uint32_t pelko_placement_max_hosts(void);

#ifdef __cplusplus
}
#endif

#endif
