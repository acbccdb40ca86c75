#pragma once

// The shared error of storage, sync and value parsing, and the translation of native statuses
// into it that the conversation replica uses.

#include "core/base/error.h"

#include <pelko/status.h>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreSyncErrorCase {
    invalidTarget,
    invalidBatch,
    busy,
    sequenceGap,
    wrongTarget,
    stalePlan,
    storageUncertain,
    storageRolledBack,
    storageConflict,
    recoveryRequired,
    invalidTransition,
    authenticationFailed,
    replay,
    limit,
    entropyFailed,
    malformedMessage,
    controlFrame,
    bufferTooSmall,
};

class CoreSyncError final : public CaseError<CoreSyncErrorCase> {
  public:
    using Case = CoreSyncErrorCase;
    using CaseError::CaseError;

    // The case a non-zero status becomes; 0 is not an error and gives invalidBatch too, so callers
    // use check() for the usual path.
    static Case caseFor(pelko_status status);
    // Returns for 0; throws the translated case for every other status.
    static void check(pelko_status status) {
        if (status != PELKO_OK)
            throw CoreSyncError(caseFor(status));
    }

    // The case's own name, e.g. "invalidTarget".
    static std::string_view name(Case c);

    std::string description() const override;
    std::string_view domain() const override { return "CoreSyncError"; }
};

} // namespace pelko
