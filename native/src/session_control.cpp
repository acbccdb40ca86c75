/*
 * Answers 1 or 0 for a session described by three words: its provider, its state and its agent
 * state. Pointers and ranges are checked first, then the words against fixed lists, and only then
 * is the answer worked out. It is 1 only for a running session whose agent has settled, or for a
 * running terminal with no agent state. The verdict is written only when the call returns
 * PELKO_OK.
 */
#include "common.h"
#include "json_input_internal.h"

#include <pelko/session_control.h>

namespace {

using namespace pelko::native;

constexpr const char* kProviders[] = {"acp", "codex", "claude", "terminal", "opencode"};
constexpr const char* kStates[] = {"ended", "running", "starting", "stopping"};
constexpr const char* kAgentStates[] = {"failed",   "working",   "waiting",    "finished",
                                        "stopping", "uncertain", "interrupted"};

// N is deduced from the array, so a word added to a list is tested without a count to update.
template <std::size_t N>
bool isOneOf(const char* const (&words)[N], const std::uint8_t* text, std::size_t length) {
    for (const char* word : words) {
        if (text_equals(text, length, word))
            return true;
    }
    return false;
}

bool wordOk(const std::uint8_t* text, ptrdiff_t length) {
    return range_ok(text, length);
}

// The verdict's four bytes must lie outside the text, or writing the answer would change the
// caller's input.
bool clearOf(const std::uint8_t* text, ptrdiff_t length, const uint32_t* verdict) {
    return !overlaps(text, usize(length), verdict, sizeof(*verdict));
}

} // namespace

extern "C" pelko_status pelko_session_control_verdict(const uint8_t* provider,
                                                      ptrdiff_t provider_length,
                                                      const uint8_t* state, ptrdiff_t state_length,
                                                      const uint8_t* agent_state,
                                                      ptrdiff_t agent_state_length,
                                                      uint32_t* verdict) {
    if (verdict == nullptr || !range_ok(verdict, sizeof(*verdict)))
        return PELKO_BAD_ARGUMENT;
    // The ranges come before the overlap checks, which already convert the lengths with usize.
    if (!wordOk(provider, provider_length) || !wordOk(state, state_length) ||
        !wordOk(agent_state, agent_state_length))
        return PELKO_BAD_ARGUMENT;
    if (!clearOf(provider, provider_length, verdict) || !clearOf(state, state_length, verdict) ||
        !clearOf(agent_state, agent_state_length, verdict))
        return PELKO_BAD_ARGUMENT;

    const auto providerSize = usize(provider_length);
    const auto stateSize = usize(state_length);
    const auto agentSize = usize(agent_state_length);
    if (!isOneOf(kProviders, provider, providerSize) || !isOneOf(kStates, state, stateSize))
        return PELKO_BAD_ARGUMENT;

    const bool running = text_equals(state, stateSize, "running");
    // This branch returns before the agent word is looked up, so an unlisted word gives 0 here but
    // PELKO_BAD_ARGUMENT for the other providers.
    if (text_equals(provider, providerSize, "terminal")) {
        // A terminal never reports an agent state of its own; any word present means "not now".
        *verdict = running && agentSize == 0 ? 1 : 0;
        return PELKO_OK;
    }
    if (agentSize == 0) {
        *verdict = 0;
        return PELKO_OK;
    }
    // An unlisted word is refused even when the session is not running and the answer would be 0
    // anyway.
    if (!isOneOf(kAgentStates, agent_state, agentSize))
        return PELKO_BAD_ARGUMENT;
    // For "codex" and "running", "finished" gives 1 and "waiting" gives 0; with "stopping" as the
    // state, "finished" gives 0 as well.
    const bool settled = text_equals(agent_state, agentSize, "finished") ||
                         text_equals(agent_state, agentSize, "failed") ||
                         text_equals(agent_state, agentSize, "interrupted");
    *verdict = running && settled ? 1 : 0;
    return PELKO_OK;
}
