/*
 * Gives each preview error a stable name, a text for people and the key of that text. The first
 * five cases index a table by their raw value, and description() looks the entry up in the strings
 * table. The last case lies past the table's end and gets a text composed from a fixed sentence
 * and the device's unlock instruction.
 */
#include "core/preview/preview_error.h"

#include "core/platform/strings_table.h"
#include "core/policy/client_policy.h"

#include <array>

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr std::string_view kComment = "CorePreviewError: errorDescription.";

// Indexed by raw value, up to expired.
constexpr std::array<LocalizedText, 5> kTexts{{
    {"g.902afbb13ebcb0a3ff88",
     "This preview configuration is invalid or does not match the reviewed session.", kComment},
    {"g.c4756b53407539d66418",
     "The preview context changed. Review the exact host, session and port again.", kComment},
    {"g.8a7eba4f828193b2ccc4",
     "A preview command is unresolved. Check its original receipt without sending again.",
     kComment},
    {"g.e75db6bf03e58477d530",
     "Browser previews are not configured or this host's encrypted relay is unavailable.",
     kComment},
    {"g.49e79fdb533ca0f42232",
     "This preview is expired or revoked. Review a new preview to continue.", kComment},
}};

// No code raises this case. Its words end with the device's own unlock instruction, so a Mac is
// told to unlock this Mac.
std::string secretUnavailable() {
    const CoreLocalizedText& unlock = CoreDeviceWords::unlockInstruction;
    // Only the second sentence goes through the strings table; the first stays in English.
    return "The saved browser preview key is not available. " +
           platform::localized({unlock.key, unlock.defaultValue, unlock.comment});
}

} // namespace

std::string_view CorePreviewError::name(Case c) {
    switch (c) {
    case Case::invalid:
        return "invalid";
    case Case::changed:
        return "changed";
    case Case::unresolved:
        return "unresolved";
    case Case::unavailable:
        return "unavailable";
    case Case::expired:
        return "expired";
    case Case::secretUnavailable:
        return "secretUnavailable";
    }
    // Reached only for a value outside the enum, for instance one made by a cast.
    return "invalid";
}

std::string CorePreviewError::description() const {
    const auto raw = static_cast<std::size_t>(errorCase());
    // The table order must match the enum: expired is 4, the last entry, and secretUnavailable is
    // 5. A case inserted before expired without its own text would shift the later texts.
    return raw < kTexts.size() ? platform::localized(kTexts[raw]) : secretUnavailable();
}

std::string_view CorePreviewError::descriptionKey() const {
    const auto raw = static_cast<std::size_t>(errorCase());
    // An empty key tells the caller that no single table entry holds the text.
    return raw < kTexts.size() ? kTexts[raw].key : std::string_view{};
}

} // namespace pelko
