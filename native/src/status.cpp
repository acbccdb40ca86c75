/*
 * Translates numbers through two constant tables, internal errors to public statuses and statuses
 * to names, with a bounds check before each lookup, and reports the state alignment.
 */
#include "common.h"

namespace {

// Row n is the status of internal error n; row 0 is unused.
constexpr pelko_status kErrorTable[20] = {
    PELKO_BAD_ARGUMENT, // 0 (not an error number)
    PELKO_MALFORMED,
    PELKO_OUTPUT_TOO_SMALL,
    PELKO_OVER_LIMIT,
    PELKO_OVER_LIMIT,
    PELKO_WRONG_TARGET,
    PELKO_WRONG_TARGET,
    PELKO_WRONG_TARGET,
    PELKO_WRONG_TARGET,
    PELKO_SEQUENCE_GAP,
    PELKO_REFUSED_STATE,
    PELKO_OVER_LIMIT,
    PELKO_REPLAY,
    PELKO_CONTROL_RECORD,
    PELKO_REFUSED_STATE,
    PELKO_REFUSED_STATE,
    PELKO_AUTHENTICATION_FAILED,
    PELKO_AUTHENTICATION_FAILED,
    PELKO_OVER_LIMIT,
    PELKO_WRONG_TARGET,
};

// Row n names status n.
constexpr const char* kStatusNames[] = {
    "ok",
    "bad_argument",
    "output_too_small",
    "refused_state",
    "authentication_failed",
    "replay",
    "over_limit",
    "wrong_target",
    "sequence_gap",
    "entropy_failure",
    "busy",
    "malformed",
    "control_record",
    "clarify",
    "ambiguous",
    "expired",
    "changed",
    "unavailable",
    "stale",
    "history_needed",
    "unsupported_version",
    "reserved_21",
    "reserved_22",
};
// Holds the table at 23 names, for statuses 0 to 22. It checks the number of names, not their
// order.
static_assert(sizeof kStatusNames / sizeof *kStatusNames == PELKO_RESERVED_22 + 1);

} // namespace

// The name is a string literal, so the caller must not free or change it.
extern "C" const char* pelko_status_name(pelko_status status) {
    if (status >= sizeof kStatusNames / sizeof *kStatusNames)
        return "unknown";
    return kStatusNames[status];
}

extern "C" pelko_status pelko_error_code(uint32_t internal_error) {
    // For example, 9 gives PELKO_SEQUENCE_GAP. Errors 3, 4, 11 and 18 share PELKO_OVER_LIMIT, so a
    // status cannot be turned back into its error.
    if (internal_error < 1 || internal_error > 19)
        return PELKO_BAD_ARGUMENT;
    return kErrorTable[internal_error];
}

extern "C" size_t pelko_state_align(void) {
    return pelko::native::kStateAlign;
}
