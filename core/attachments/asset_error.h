#pragma once

#include "core/base/error.h"

#include <pelko/status.h>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreAssetErrorCase {
    invalidDescriptor,
    limit,
    changedAsset,
    integrity,
    invalidProgress,
    storageConflict,
    discardPending,
    resumeRequired,
    notFound,
    unavailable,
    wrongTarget,
    unsupportedVersion,
    discardRefused,
};

class CoreAssetError final : public CaseError<CoreAssetErrorCase> {
  public:
    using Case = CoreAssetErrorCase;
    using CaseError::CaseError;

    // The case a non-zero status of an attachment entry becomes.
    static Case caseFor(pelko_status status);
    // Returns for 0; throws the translated case for every other status.
    static void check(pelko_status status) {
        if (status != PELKO_OK)
            throw CoreAssetError(caseFor(status));
    }

    static std::string_view name(Case c);

    // The text for people, looked up in the strings table by its key.
    std::string description() const override;
    std::string_view descriptionKey() const;
    std::string_view domain() const override { return "CoreAssetError"; }
};

} // namespace pelko
