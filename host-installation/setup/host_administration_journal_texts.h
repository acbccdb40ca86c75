/*
 * Gives the journal's prepare and authorize steps and its limit callback the sentence each passes
 * to refuse.
 */
#pragma once

// The sentences of the administration journal, shared with its tests.

#include "core/platform/strings_table.h"

namespace pelko::host_administration_journal_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kLimit{"g.b32fa807faa42253a374",
                                      "Review the administration journal limit.",
                                      "HostAdministrationJournal: read."};
// Serves three refusals in prepare: a full journal, an id already taken, and an intent that
// arrives already authorised.
inline constexpr LocalizedText kReviewed{
    "g.6ac1e3a3175913212a04", "This operation has already been reviewed. Check its saved receipt.",
    "HostAdministrationJournal: prepare."};
// Checked after kReviewed, so preparing the same upgrade id again gets that sentence and a
// different id gets this one.
inline constexpr LocalizedText kRelayUpgrade{
    "g.1cfd8d043195409de4b4",
    "Check the original Relay upgrade receipt. A new request cannot replace it.",
    "HostAdministrationJournal: prepare."};
inline constexpr LocalizedText kMissing{"g.e5f32ae5e382c2986d4d",
                                        "The reviewed operation is missing; nothing was sent.",
                                        "HostAdministrationJournal: authorize."};
// authorize uses this whenever markAuthorized returns false, so a command for another host or
// operation gets it too.
inline constexpr LocalizedText kAttempted{
    "g.56afc20775ba5e992d96", "This operation was already attempted.",
    "HostAdministrationJournal: authorize. Public reviewed metadata only. Invitation secrets and "
    "device credentials never enter this journal."};

} // namespace pelko::host_administration_journal_texts
