/* The recovery planner of one long-lived connection to a host (when to open, close and wait, and
 * which link to show), and the link a host shows for a planner's phase. */
#ifndef PELKO_RECOVERY_H
#define PELKO_RECOVERY_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Phases: inactive 0, waiting 1, opening 2, online 3, blocked 4.
 * Links: connecting 0, online 1, reconnecting 2, offline 3. */

/* Events, the `event` of a pelko_recovery_event. */
enum {
    PELKO_RECOVERY_ACTIVATE = 0,
    PELKO_RECOVERY_STOP = 1,
    PELKO_RECOVERY_WAKE = 2,
    PELKO_RECOVERY_READY = 3,
    PELKO_RECOVERY_UNAVAILABLE = 4,
    PELKO_RECOVERY_INTERRUPTED = 5,
    PELKO_RECOVERY_TIMEOUT = 6,
    PELKO_RECOVERY_IDENTITY = 7,
    PELKO_RECOVERY_INVALID_PROTOCOL = 8,
    PELKO_RECOVERY_STORAGE = 9,
    PELKO_RECOVERY_PATH_DOWN = 10,
    PELKO_RECOVERY_PATH_UP = 11,
    PELKO_RECOVERY_DRAINED = 12,
    PELKO_RECOVERY_CLEANUP_FAILED = 13,
    PELKO_RECOVERY_BUSY = 14,
    PELKO_RECOVERY_RETRY = 15,
    PELKO_RECOVERY_PATH_CHANGED = 16,
    PELKO_RECOVERY_WAKE_RESUME = 17,
};

#define PELKO_RECOVERY_OPEN 1u  /* plan action: open a new connection */
#define PELKO_RECOVERY_CLOSE 2u /* plan action: close the current one */

/* Times are milliseconds of the caller's clock, below 2^64 - 30,000. */
typedef struct pelko_recovery_state {
    uint64_t generation; /* the current attempt; raised by every open and every stop */
    uint64_t now;
    uint64_t eligible; /* earliest next open */
    uint64_t deadline; /* an opening connection must be ready by then */
    uint64_t healthy_since;
    uint64_t drain_deadline; /* a closing connection must have drained by then */
    uint64_t starts[8];      /* opens within the last 30,000 ms, oldest first */
    uint32_t phase;
    uint32_t count; /* entries of `starts` in use */
    uint32_t exponent;
    uint32_t intent; /* the owner wants the connection */
    uint32_t path;   /* a network path exists */
    uint32_t retiring;
    uint32_t link;
    uint32_t seen_online;
} pelko_recovery_state;

typedef struct pelko_recovery_event {
    uint64_t now;
    uint64_t generation; /* the attempt the event is about; another one makes it stale */
    uint64_t delay;      /* the least wait it asks for; at most 30,000 for busy */
    uint32_t event;
    uint32_t entropy;
} pelko_recovery_event;

typedef struct pelko_recovery_plan {
    uint64_t generation;
    uint64_t wake_at; /* 0: none */
    uint32_t phase;
    uint32_t actions;
    uint32_t link;
    uint32_t attempt; /* opens within the last 30,000 ms */
} pelko_recovery_plan;

/* All zero but `path` = 1. */
pelko_status pelko_recovery_init(pelko_recovery_state* state);

/* Applies one event and fills the plan. A stale event changes nothing and plans no action.
 * PELKO_BAD_ARGUMENT, with nothing written, for null or overlapping records, an event above 17,
 * an invalid state, a time out of range or going back, a delay that overflows or a busy delay
 * above 30,000, and an open the exhausted generation cannot number. */
pelko_status pelko_recovery_apply(pelko_recovery_state* state, const pelko_recovery_event* event,
                                  pelko_recovery_plan* plan);

/* 1,000: how long a closed connection has to report that it drained. */
uint64_t pelko_recovery_drain_ms(void);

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
