/* The delivery lifecycle of one host command. Which methods are commands: pelko/method.h. */
#ifndef PELKO_COMMAND_H
#define PELKO_COMMAND_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* States. dispatched, failed and partial are settled; pending and uncertain are open. */
#define PELKO_COMMAND_DRAFT 0u
#define PELKO_COMMAND_PENDING 1u
#define PELKO_COMMAND_DISPATCHED 2u
#define PELKO_COMMAND_FAILED 3u
#define PELKO_COMMAND_PARTIAL 4u
#define PELKO_COMMAND_UNCERTAIN 5u

/* Observations. */
#define PELKO_OBSERVE_RESERVE 0u
#define PELKO_OBSERVE_WRITE 1u
#define PELKO_OBSERVE_COMPLETE 2u
#define PELKO_OBSERVE_FAIL 3u
#define PELKO_OBSERVE_RESTART 4u
#define PELKO_OBSERVE_CONFIRM 5u

/* One lifecycle: written <= total always. */
typedef struct pelko_command_state {
    uint32_t state;
    uint32_t reserved;
    uint64_t written;
    uint64_t total;
} pelko_command_state;

/* Applies one observation. PELKO_BAD_ARGUMENT for null or overlapping records, an observation
 * or state above 5, or written > total; PELKO_REFUSED_STATE for a step the lifecycle does not allow
 * (the output is then untouched). A confirmation only produces lifecycles that
 * pelko_command_reconcile accepts as a report. */
pelko_status pelko_command_observe(const pelko_command_state* in, uint32_t observation,
                                   uint64_t argument, pelko_command_state* out);

/* Whether a reported state and written count may follow `in`; writes the resulting lifecycle.
 * PELKO_BAD_ARGUMENT as for observe; PELKO_REFUSED_STATE for a refused report. */
pelko_status pelko_command_reconcile(const pelko_command_state* in, uint32_t state,
                                     uint64_t written, pelko_command_state* out);

#ifdef __cplusplus
}
#endif

#endif
