/*
 * Turns each refusal of the controller into a typed error whose description is looked up, by case,
 * in a table of localizable texts.
 */
#pragma once

// What the start-session controller refuses on its own account; the description is the text
// the new-session view shows.

#include "core/base/error.h"
#include "core/platform/strings_table.h"

#include <array>
#include <string>

namespace pelko {

// The order is also the order of kTexts: unavailable has the value 1 and so gets the second text.
enum class CoreStartSessionErrorCase { hostChanged, unavailable, alreadyAttempted };

class CoreStartSessionError final : public CaseError<CoreStartSessionErrorCase> {
  public:
    using Case = CoreStartSessionErrorCase;
    using CaseError::CaseError;

    std::string description() const override { return platform::localized(text(errorCase())); }
    std::string_view domain() const override { return "CoreStartSessionError"; }

    // A new case needs its entry at the same position and a larger array size; otherwise the index
    // below would run past the end or pick another case's text.
    static const platform::LocalizedText& text(Case errorCase) {
        static constexpr const char* kComment = "CoreStartSessionError: errorDescription.";
        // Indexed by case.
        static constexpr std::array<platform::LocalizedText, 3> kTexts{{
            {"g.b92b50135b6d24a923fa", "This new-session form belongs to a different host.",
             kComment},
            {"g.5ad2f180c4e4927eb92d", "Wait for the new-session form to finish saving.", kComment},
            {"g.82428d1b65120ce993e0",
             "This start was already attempted. Check Saved commands before beginning another.",
             kComment},
        }};
        return kTexts[static_cast<std::size_t>(errorCase)];
    }
};

} // namespace pelko
