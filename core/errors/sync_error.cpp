/*
 * Translates native statuses into sync error cases and cases into names, each through a constant
 * table. The header's check() throws what caseFor finds, and description() builds its text from
 * name().
 */
#include "core/errors/sync_error.h"

#include "core/base/enum_names.h"

#include <array>
#include <utility>

namespace pelko {
namespace {

using Case = CoreSyncErrorCase;

// Status to case; every status without a row is an invalid batch.
constexpr std::pair<pelko_status, Case> kStatusCases[] = {
    {PELKO_BUSY, Case::busy},
    {PELKO_SEQUENCE_GAP, Case::sequenceGap},
    {PELKO_WRONG_TARGET, Case::wrongTarget},
    {PELKO_REFUSED_STATE, Case::stalePlan},
    {PELKO_AUTHENTICATION_FAILED, Case::authenticationFailed},
    {PELKO_REPLAY, Case::replay},
    {PELKO_OVER_LIMIT, Case::limit},
    {PELKO_ENTROPY_FAILURE, Case::entropyFailed},
    {PELKO_MALFORMED, Case::malformedMessage},
    {PELKO_CONTROL_RECORD, Case::controlFrame},
    {PELKO_OUTPUT_TOO_SMALL, Case::bufferTooSmall},
};

// Holds one row for each of the 18 enumerators; a new case needs a row and a larger size.
constexpr EnumNames<Case, 18> kNames = {{
    {Case::invalidTarget, "invalidTarget"},
    {Case::invalidBatch, "invalidBatch"},
    {Case::busy, "busy"},
    {Case::sequenceGap, "sequenceGap"},
    {Case::wrongTarget, "wrongTarget"},
    {Case::stalePlan, "stalePlan"},
    {Case::storageUncertain, "storageUncertain"},
    {Case::storageRolledBack, "storageRolledBack"},
    {Case::storageConflict, "storageConflict"},
    {Case::recoveryRequired, "recoveryRequired"},
    {Case::invalidTransition, "invalidTransition"},
    {Case::authenticationFailed, "authenticationFailed"},
    {Case::replay, "replay"},
    {Case::limit, "limit"},
    {Case::entropyFailed, "entropyFailed"},
    {Case::malformedMessage, "malformedMessage"},
    {Case::controlFrame, "controlFrame"},
    {Case::bufferTooSmall, "bufferTooSmall"},
}};
// Names the last enumerator, so a case added behind bufferTooSmall must take its place here.
static_assert(namesEveryCase(kNames, Case::bufferTooSmall));

} // namespace

// The meaning belongs to this error type: PELKO_REFUSED_STATE gives stalePlan here, while
// NoiseError makes it outOfOrder.
Case CoreSyncError::caseFor(pelko_status status) {
    for (const auto& [s, c] : kStatusCases) {
        if (s == status)
            return c;
    }
    return Case::invalidBatch;
}

std::string_view CoreSyncError::name(Case c) {
    // An empty name is replaced, so that the description does not end in a bare dot.
    const std::string_view named = enumName(c, kNames);
    return named.empty() ? "unknown" : named;
}

std::string CoreSyncError::description() const {
    return "CoreSyncError." + std::string(name(errorCase()));
}

} // namespace pelko
