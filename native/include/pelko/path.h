/* The path planner of one host: which direct candidates to dial, when, and when the relay joins.
 * Every entry validates the whole caller-owned state, works on a copy and writes it back only on
 * success; a refused call returns PELKO_BAD_ARGUMENT and leaves the state untouched, its `now`
 * included. Times are milliseconds of the caller's monotonic clock, below 2^64 - 3,600,000, and
 * never earlier than the state's `now`. */
#ifndef PELKO_PATH_H
#define PELKO_PATH_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_PATH_CAPACITY 8u

/* Sources: invitation 0, discovered 1, peer profile 2. Interfaces: other 0, wifi 1, ethernet 2,
 * thunderbolt 3, loopback 4. Paths: none 0, direct 1, relay 2. Outcomes: connected 0, no answer
 * 1, wrong identity 2, lost 3. */
#define PELKO_PATH_FAILED_IDENTITY 1u /* candidate flag: the last failure was another host key */
#define PELKO_PATH_PROVEN 2u          /* candidate flag: a connection through it succeeded */

typedef struct pelko_path_candidate {
    uint64_t key;
    uint64_t retry_at; /* 0: at once */
    uint32_t failures;
    uint32_t flags;
    uint32_t source;
    uint32_t interface_kind;
} pelko_path_candidate;

typedef struct pelko_path_state {
    pelko_path_candidate candidates[PELKO_PATH_CAPACITY];
    uint64_t now;
    uint64_t hold_until;
    uint64_t last_loss;
    uint64_t current_key;
    uint32_t count;
    uint32_t relay;
    uint32_t current;
    uint32_t losses;
} pelko_path_state;

typedef struct pelko_path_seen {
    uint64_t key;
    uint32_t source;
    uint32_t interface_kind;
} pelko_path_seen;

typedef struct pelko_path_decision {
    uint64_t keys[PELKO_PATH_CAPACITY];
    uint64_t wake_at; /* 0: nothing was held back */
    uint32_t count;
    uint32_t relay;
    uint32_t relay_delay;
    uint32_t stagger;
} pelko_path_decision;

typedef struct pelko_path_attempt {
    uint64_t key; /* 0 for the relay */
    uint64_t started;
    uint64_t now;
    uint32_t path;
    uint32_t outcome;
    uint32_t entropy;
} pelko_path_attempt;

/* Zeroes the state. */
pelko_status pelko_path_init(pelko_path_state* state);

/* FNV-1a 64 over the address with "A" to "Z" folded to lower case, a zero byte and the port's two
 * bytes, most significant first; 0 and 1 become 1. Refuses an address of 0 or more than 253
 * bytes and a port outside 1 to 65535. */
pelko_status pelko_path_key(const uint8_t* address, ptrdiff_t address_length, uint32_t port,
                            uint64_t* out_key);

/* Replaces the candidates by the sightings, ranked loopback first and, on one interface, an
 * invitation address after the others; known keys keep their back-off. `out_new` is 1 when a
 * sighted key was not a candidate before. */
pelko_status pelko_path_observe(pelko_path_state* state, const pelko_path_seen* seen,
                                uint32_t seen_count, uint32_t relay, uint64_t now,
                                uint32_t* out_new);

/* The candidates due now, the earliest time a held-back one becomes due, and the relay's part. */
pelko_status pelko_path_plan(pelko_path_state* state, uint64_t now, uint32_t direct_only,
                             pelko_path_decision* out);

/* Applies the outcome of one attempt, or the loss of an established connection. */
pelko_status pelko_path_report(pelko_path_state* state, const pelko_path_attempt* attempt);

/* Candidates that did not show another host's key become due at once. */
pelko_status pelko_path_network_changed(pelko_path_state* state, uint64_t now);

/* 3,000: how long after a network change the candidates are gathered once more. */
uint64_t pelko_path_refresh_ms(void);

/* 150: the head start a fresh direct candidate gets before the relay. */
uint64_t pelko_path_relay_delay_ms(void);

#ifdef __cplusplus
}
#endif

#endif
