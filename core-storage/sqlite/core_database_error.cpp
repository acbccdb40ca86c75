/*
 * Supplies the user-facing sentence and the lookup key for a storage error, both picked from one
 * table by the error case's raw value.
 */
#include "core-storage/sqlite/core_database_error.h"

#include <array>

namespace pelko::storage {

namespace {

// The order of the table entries is the contract: a new case needs its entry at the position of
// its raw value.
struct Words {
    std::string_view key;
    std::string_view text;
};

// Indexed by raw value.
constexpr std::array<Words, 5> kWords{{
    {"g.8d73dffdf9c6f34cbe7e",
     "Pelko couldn’t read or save its data on this device. Nothing was changed."},
    {"g.cba3ed2782fe1f495786",
     "Pelko’s saved data on this device is from another version. Nothing was changed."},
    {"g.f73cfe0547b5044d56da", "Pelko couldn’t save that on this device. Nothing was changed."},
    {"g.af412072e16159e52338",
     "This computer isn’t the one this device paired with. Nothing was sent."},
    {"g.e4ee7d07b182f7b601f3",
     "This draft changed somewhere else. Nothing was sent; check it and try again."},
}};

} // namespace

// A raw value past the table, such as 5, falls back to entry 0 instead of reading out of bounds.
std::string CoreDatabaseError::description() const {
    const auto raw = static_cast<std::size_t>(error_case());
    return std::string(raw < kWords.size() ? kWords[raw].text : kWords[0].text);
}

// Same index and fallback as description(), so key and text come from one entry.
std::string_view CoreDatabaseError::descriptionKey() const {
    const auto raw = static_cast<std::size_t>(error_case());
    return raw < kWords.size() ? kWords[raw].key : kWords[0].key;
}

} // namespace pelko::storage
