#pragma once

// The sentences a record that breaks its saved operation's rules, and a saved file named after
// another operation, are refused with.

#include "core/platform/strings_table.h"

namespace pelko::host_data_erasure_texts {

inline constexpr platform::LocalizedText kReviewMismatch{
    "g.ac99cfce93c6f42a0111", "The host-data review does not match its saved operation.",
    "HostDataErasureTypes.validate: a daemon record does not fit the operation it answers."};

inline constexpr platform::LocalizedText kIdentity{
    "g.93ed719c365f2652394e", "Host-data operation identity changed.",
    "HostDataErasureJournal: a file's name is not its operation's id."};

} // namespace pelko::host_data_erasure_texts
