#pragma once

// The error a native status becomes when no area has a mapping of its own.

#include "core/base/error.h"

#include <pelko/status.h>
#include <string>
#include <string_view>

namespace pelko {

enum class NoiseErrorCase {
    malformed,
    decryptionFailed,
    outOfOrder,
    incomplete,
    replay,
    entropyFailed,
};

class NoiseError final : public CaseError<NoiseErrorCase> {
  public:
    using Case = NoiseErrorCase;
    using CaseError::CaseError;

    // The case a non-zero status becomes. `incomplete` never comes from a status.
    static Case caseFor(pelko_status status);
    // Returns for 0; throws the translated case for every other status.
    static void check(pelko_status status) {
        if (status != PELKO_OK)
            throw NoiseError(caseFor(status));
    }

    static std::string_view name(Case c);

    std::string description() const override;
    std::string_view domain() const override { return "NoiseError"; }
};

} // namespace pelko
