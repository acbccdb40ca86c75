/*
 * Turns a privacy error's case into text for the user and into a strings-table key. Both methods
 * use the numeric value of the case as an index into one table, so the table's order has to follow
 * the enum. Cases that call for the same advice share an entry, and a case without its own text
 * falls back to a general message with an unlock instruction.
 */
#include "core-storage/privacy/core_privacy_error.h"

#include "core/platform/strings_table.h"

#include <array>

namespace pelko::storage {

namespace {

using platform::LocalizedText;

// Stands at indexes 1 and 8, so deleting and cleanupIncomplete read the same and return the same
// key.
constexpr LocalizedText kDeleting{
    "g.7355e1ce4db8e8b57232",
    "Local data deletion is unfinished. Review and finish cleanup before using Pelko.",
    "CorePrivacyGate: errorDescription. An erasure of local data began and has not finished."};
// Stands at indexes 2 and 6, for changed and staleReview.
constexpr LocalizedText kChanged{
    "g.214417c2a600ad5fdac3",
    "Local data changed after review. Review its current state before deleting it.",
    "CorePrivacyGate: errorDescription. Local data changed after it was reviewed."};
// Stands at indexes 5 and 7, for confirmationRequired and recoveryAcknowledgmentRequired.
constexpr LocalizedText kConfirmation{
    "g.d3714ee55fc14b67c834",
    "Review the deletion effects and explicitly acknowledge lost recovery first.",
    "CorePrivacyGate: errorDescription. Deletion needs a review and an acknowledgment first."};

// Indexed by raw value; `unavailable` has no text of its own.
constexpr std::array<LocalizedText, 11> kTexts{{
    {"", "", ""},
    kDeleting,
    kChanged,
    {"g.a0de02a661733a882e85",
     "Another Pelko window or extension still uses this data. Close it and review deletion "
     "again.",
     "CorePrivacyGate: errorDescription. Another window or extension holds the local data."},
    {"g.0bcc0cba5fc68a192902",
     "This data owner has been closed. Reopen Pelko to use the current local store.",
     "CorePrivacyGate: errorDescription. The owner's lease went stale after an erasure."},
    kConfirmation,
    kChanged,
    kConfirmation,
    kDeleting,
    {"g.0e076c0a8e4c23b6def6",
     "Finish the current account, purchase or voice preparation before deleting local data.",
     "CorePrivacyGate: errorDescription. Other work must finish before local data is deleted."},
    {"g.23481eb303edf4cd14c8",
     "Close and reopen Pelko, then explicitly finish local cleanup. Billing caches are still in "
     "use.",
     "CorePrivacyGate: errorDescription. A restart is needed before cleanup can finish."},
}};

// The words a message uses for the device it is shown on.
constexpr LocalizedText kUnlockInstruction{
    "g.eafc771cc1d7532db70e", "Unlock this Mac.",
    "CoreDeviceWords: unlockInstruction. What to do when protected local data or the Keychain is "
    "locked away. The words a message uses for the device it is shown on, so copy written once "
    "reads right everywhere: a Mac is never told to \"unlock this device\", the iPhone's "
    "phrasing."};

} // namespace

std::string CorePrivacyError::description() const {
    const auto raw = static_cast<std::size_t>(errorCase());
    // The range check also covers a number outside the enum: 11 is past the end, and a negative
    // value becomes a huge one in the cast, so neither indexes the table.
    if (errorCase() == CorePrivacyErrorCase::unavailable || raw >= kTexts.size())
        return "Pelko couldn’t read local data on this device. " +
               platform::localized(kUnlockInstruction);
    return platform::localized(kTexts[raw]);
}

std::string_view CorePrivacyError::descriptionKey() const {
    const auto raw = static_cast<std::size_t>(errorCase());
    // Unlike the description, an out-of-range value has no fallback text here and gives an empty
    // view.
    return raw < kTexts.size() ? kTexts[raw].key : std::string_view{};
}

} // namespace pelko::storage
