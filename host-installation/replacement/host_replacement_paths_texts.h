/*
 * Holds the three refusals of HostReplacementPaths: the first is thrown by `home`, the other two
 * by `state`. All three are raised as `invalid` errors.
 */
#pragma once

// The sentences the derivation of a replacement's home and state directory is refused with.

#include "core/platform/strings_table.h"

namespace pelko::host_replacement_paths_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kJournalUnavailable{
    "g.862ad7d2d099cd3b4a91", "The replacement journal directory is unavailable.",
    "HostReplacementService.replacementHome: the journal folder cannot be resolved."};
inline constexpr LocalizedText kStateParentUnavailable{
    "g.97478e3a71fcf591a8e8", "The original state parent is unavailable.",
    "HostReplacementService.statePath: the folder of the original's state cannot be resolved."};
// Measured on the resolved parent, so a short link to a long folder can still end here.
inline constexpr LocalizedText kStateParentTooLong{
    "g.f82d5b7c9ebea16cde64", "The state parent is too long for a separate local host endpoint.",
    "HostReplacementService.statePath: the replacement's socket path would be too long."};

} // namespace pelko::host_replacement_paths_texts
