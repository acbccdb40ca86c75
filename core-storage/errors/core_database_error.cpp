/*
 * Turns a database error case into text for people: the raw value of the case picks a row of a
 * fixed table, which gives the localized sentence or its key. Both accessors use the same lookup,
 * so they agree on the row.
 */
#include "core-storage/errors/core_database_error.h"

#include "core/platform/strings_table.h"

#include <array>

namespace pelko::storage {

namespace {

using platform::LocalizedText;

// Indexed by raw value.
constexpr std::array<LocalizedText, 5> kTexts{{
    {"g.8d73dffdf9c6f34cbe7e",
     "Pelko couldn’t read or save its data on this device. Nothing was changed.",
     "CoreSQLite: errorDescription. Local data could not be read or saved; in a person's words, "
     "never the raw error name or number."},
    {"g.cba3ed2782fe1f495786",
     "Pelko’s saved data on this device is from another version. Nothing was changed.",
     "CoreSQLite: errorDescription. The saved data belongs to another version; in a person's "
     "words, never the raw error name or number."},
    {"g.f73cfe0547b5044d56da", "Pelko couldn’t save that on this device. Nothing was changed.",
     "CoreSQLite: errorDescription. A value was refused before anything was saved; in a "
     "person's words, never the raw error name or number."},
    {"g.af412072e16159e52338",
     "This computer isn’t the one this device paired with. Nothing was sent.",
     "CoreSQLite: errorDescription. The host is not the paired one; in a person's words, never "
     "the raw error name or number."},
    {"g.e4ee7d07b182f7b601f3",
     "This draft changed somewhere else. Nothing was sent; check it and try again.",
     "CoreSQLite: errorDescription. The draft changed elsewhere; in a person's words, never the "
     "raw error name or number."},
}};

// The rows must stay in the order of the enum: draftConflict is 4 and takes the fifth row. A value
// outside the table, such as 7, gets the first row instead of a read past the end.
const LocalizedText& textOf(CoreDatabaseErrorCase c) {
    const auto raw = static_cast<std::size_t>(c);
    return raw < kTexts.size() ? kTexts[raw] : kTexts[0];
}

} // namespace

std::string CoreDatabaseError::description() const {
    return platform::localized(textOf(errorCase()));
}

// The view refers to the constant table, so it outlives the error object.
std::string_view CoreDatabaseError::descriptionKey() const {
    return textOf(errorCase()).key;
}

} // namespace pelko::storage
