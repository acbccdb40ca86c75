#pragma once

// The sentence a record that breaks its saved operation's rules is refused with.

#include "core/platform/strings_table.h"

namespace pelko::host_data_erasure_texts {

inline constexpr platform::LocalizedText kReviewMismatch{
    "g.ac99cfce93c6f42a0111", "The host-data review does not match its saved operation.",
    "HostDataErasureTypes.validate: a daemon record does not fit the operation it answers."};

} // namespace pelko::host_data_erasure_texts
