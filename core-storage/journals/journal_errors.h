/*
 * Declares one error class per journal, each pairing its own enum of cases with a stable domain
 * name and a text looked up in journal_errors.cpp.
 */
#pragma once

// The errors of the reviewed journals' attempt records.

#include "core/base/error.h"

#include <string>
#include <string_view>

namespace pelko {

// Enumerators count from 0 and index kEnrollmentTexts, so inserting or reordering one means moving
// its row too.
enum class CoreEnrollmentRecoveryErrorCase { invalid, changed, attempted, quota };

class CoreEnrollmentRecoveryError final : public CaseError<CoreEnrollmentRecoveryErrorCase> {
  public:
    using Case = CoreEnrollmentRecoveryErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    // The view stays valid because it refers to a string literal.
    std::string_view domain() const override { return "CoreEnrollmentRecoveryError"; }
};

enum class CoreRelayUpgradeErrorCase { changed, quota, unverified };

class CoreRelayUpgradeError final : public CaseError<CoreRelayUpgradeErrorCase> {
  public:
    using Case = CoreRelayUpgradeErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CoreRelayUpgradeError"; }
};

// checkOnly is 3 here and so selects the fourth row of kAdoptionTexts.
enum class CoreTrustAdoptionErrorCase { changed, unverified, quota, checkOnly, reviewRequired };

class CoreTrustAdoptionError final : public CaseError<CoreTrustAdoptionErrorCase> {
  public:
    using Case = CoreTrustAdoptionErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "CoreTrustAdoptionError"; }
};

} // namespace pelko
