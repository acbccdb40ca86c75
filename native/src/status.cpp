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

} // namespace

extern "C" pelko_status pelko_error_code(uint32_t internal_error) {
    if (internal_error < 1 || internal_error > 19)
        return PELKO_BAD_ARGUMENT;
    return kErrorTable[internal_error];
}

extern "C" size_t pelko_state_align(void) {
    return pelko::native::kStateAlign;
}
