/*
 * Keeps the three refusals of HostFreshCreation::validate in the order of its checks: wrong
 * operation, identity not new, identity missing. A readout with several faults is refused with the
 * earliest one's sentence. Each entry pairs a key and the English sentence with a note on when it
 * applies.
 */
#pragma once

// The sentences a fresh host's readout that does not fit its replacement is refused with.

#include "core/platform/strings_table.h"

namespace pelko::host_replacement_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kOperationChanged{
    "g.497c7b7bcb6ebeeb2631", "The original replacement operation changed.",
    "HostFreshCreation.validate: the readout names another operation, state directory, original "
    "host or phase, or only half a new identity."};
inline constexpr LocalizedText kNotNewIdentity{
    "g.5308237456b3a954c466", "Replacement must have a genuinely new identity.",
    "HostFreshCreation.validate: the new host id or key is malformed or the original's."};
inline constexpr LocalizedText kNoVerifiedIdentity{
    "g.128b0aafb76a517d0610", "The replacement has no verified fresh identity.",
    "HostFreshCreation.validate: a complete readout without its host id, device or inode."};

} // namespace pelko::host_replacement_texts
