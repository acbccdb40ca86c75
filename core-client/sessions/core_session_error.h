#pragma once

// What a session refuses: a record that names another session, a stored command of another
// session or incarnation, or attachments for a terminal.

#include "core/base/error.h"

#include <string>

namespace pelko {

enum class CoreSessionErrorCase { wrongTarget, wrongReceipt, terminalAttachments };

class CoreSessionError final : public CaseError<CoreSessionErrorCase> {
  public:
    using Case = CoreSessionErrorCase;
    using CaseError::CaseError;

    std::string description() const override {
        switch (errorCase()) {
        case Case::wrongTarget:
            return "The computer answered for another session. Nothing was applied.";
        case Case::wrongReceipt:
            return "This receipt belongs to another session. Nothing was applied.";
        case Case::terminalAttachments:
            return "This terminal does not accept attachments. Choose a supported agent.";
        }
        return {};
    }
    std::string_view domain() const override { return "CoreSessionError"; }
};

} // namespace pelko
