#pragma once

// What a session refuses: a record that names another session, a stored command of another
// session or incarnation, attachments for a terminal, or a session its host no longer lists.

#include "core/base/error.h"
#include "core/platform/strings_table.h"

#include <array>
#include <string>

namespace pelko {

enum class CoreSessionErrorCase { terminalAttachments, wrongReceipt, wrongTarget, unavailable };

class CoreSessionError final : public CaseError<CoreSessionErrorCase> {
  public:
    using Case = CoreSessionErrorCase;
    using CaseError::CaseError;

    std::string description() const override { return platform::localized(text(errorCase())); }
    std::string_view domain() const override { return "CoreSessionError"; }

    static const platform::LocalizedText& text(Case errorCase) {
        static constexpr const char* kComment = "CoreSessionError: errorDescription.";
        // Indexed by case.
        static constexpr std::array<platform::LocalizedText, 4> kTexts{{
            {"g.bd0a8352b5204004b9a6",
             "This terminal does not accept attachments. Choose a supported agent.", kComment},
            {"g.b471b4b1783490d89d70", "This receipt belongs to another session.", kComment},
            {"g.d3f0a9008a5d598284a2", "This conversation belongs to another session.", kComment},
            {"g.cfaef7f8b23717df9ec2",
             "The session is no longer listed on this host. Saved history is still available.",
             kComment},
        }};
        return kTexts[static_cast<std::size_t>(errorCase)];
    }
};

} // namespace pelko
