#include "core-storage/privacy/core_privacy_error.h"

#include <array>
#include <utility>

namespace pelko::storage {

namespace {

struct Words {
    std::string_view key;
    std::string_view text;
};

constexpr std::string_view kDeleting =
    "Local data deletion is unfinished. Review and finish cleanup before using Pelko.";
constexpr std::string_view kChanged =
    "Local data changed after review. Review its current state before deleting it.";
constexpr std::string_view kConfirmation =
    "Review the deletion effects and explicitly acknowledge lost recovery first.";

// Indexed by raw value.
constexpr std::array<Words, 11> kWords{{
    {"", ""},
    {"g.7355e1ce4db8e8b57232", kDeleting},
    {"g.214417c2a600ad5fdac3", kChanged},
    {"g.a0de02a661733a882e85",
     "Another Pelko window or extension still uses this data. Close it and review deletion "
     "again."},
    {"g.0bcc0cba5fc68a192902",
     "This data owner has been closed. Reopen Pelko to use the current local store."},
    {"g.d3714ee55fc14b67c834", kConfirmation},
    {"g.214417c2a600ad5fdac3", kChanged},
    {"g.d3714ee55fc14b67c834", kConfirmation},
    {"g.7355e1ce4db8e8b57232", kDeleting},
    {"g.0e076c0a8e4c23b6def6",
     "Finish the current account, purchase or voice preparation before deleting local data."},
    {"g.23481eb303edf4cd14c8",
     "Close and reopen Pelko, then explicitly finish local cleanup. Billing caches are still in "
     "use."},
}};

// The device's unlock instruction; the words a message uses for the device it is shown on.
constexpr std::string_view kUnlockInstruction = "Unlock this Mac.";

} // namespace

std::string CorePrivacyError::description() const {
    const auto raw = static_cast<std::size_t>(error_case());
    if (error_case() == CorePrivacyErrorCase::unavailable || raw >= kWords.size())
        return "Pelko couldn’t read local data on this device. " + std::string(kUnlockInstruction);
    return std::string(kWords[raw].text);
}

std::string_view CorePrivacyError::descriptionKey() const {
    const auto raw = static_cast<std::size_t>(error_case());
    return raw < kWords.size() ? kWords[raw].key : std::string_view{};
}

} // namespace pelko::storage
