/* Whether an agent session takes input now, from three words of the host's session list. */
#ifndef PELKO_SESSION_CONTROL_H
#define PELKO_SESSION_CONTROL_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Words are exact, case-sensitive bytes. Providers: "acp", "codex", "claude", "terminal",
 * "opencode"; states: "ended", "running", "starting", "stopping"; agent states (length 0 for
 * none): "failed", "working", "waiting", "finished", "stopping", "uncertain", "interrupted".
 * Writes 1 to `verdict` when the session accepts input ("terminal" running without an agent
 * state; an agent provider running with "finished", "failed" or "interrupted"), else 0.
 * PELKO_BAD_ARGUMENT, with nothing written, for an unknown word (the agent state only for the
 * agent providers), a null pointer with a length, or a verdict that wraps or overlaps a word. */
pelko_status pelko_session_control_verdict(const uint8_t* provider, ptrdiff_t provider_length,
                                           const uint8_t* state, ptrdiff_t state_length,
                                           const uint8_t* agent_state, ptrdiff_t agent_state_length,
                                           uint32_t* verdict);

#ifdef __cplusplus
}
#endif

#endif
