#pragma once

// What a session refuses: a record that names another session, or a stored command of another
// session or incarnation.

#include "core/base/error.h"

#include <string>

namespace pelko {

enum class CoreSessionErrorCase { wrongTarget, wrongReceipt };

class CoreSessionError final : public CaseError<CoreSessionErrorCase> {
  public:
    using Case = CoreSessionErrorCase;
    using CaseError::CaseError;

    std::string description() const override {
        return errorCase() == Case::wrongTarget
                   ? "The computer answered for another session. Nothing was applied."
                   : "This receipt belongs to another session. Nothing was applied.";
    }
    std::string_view domain() const override { return "CoreSessionError"; }
};

} // namespace pelko
