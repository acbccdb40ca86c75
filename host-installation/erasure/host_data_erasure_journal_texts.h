/*
 * Holds the journal's refusal sentences as constants, each made of an identifier, the English
 * sentence and a note on where it arises. The journal's word table uses some of them, and its own
 * checks refuse with the others.
 */
#pragma once

// The sentences of the host-data review journal, shared with its tests.

#include "core/platform/strings_table.h"
#include "host-installation/erasure_records/host_data_erasure_texts.h"

namespace pelko::host_data_erasure_journal_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kFull{"g.2d286aa7f7fe78d73a40", "Host-data review journal is full.",
                                     "HostDataErasureJournal: too many saved operations."};
inline constexpr LocalizedText kMissing{
    "g.786244c10358970bcc18", "The original host-data operation is missing.",
    "HostDataErasureJournal: an operation file cannot be opened."};
inline constexpr LocalizedText kInvalidFile{
    "g.4d45c5b81dadbe91ed37", "Invalid saved host-data review.",
    "HostDataErasureJournal: an operation file is unsafe or damaged."};
// A reference to the existing text, so the sentence is defined in one place.
inline constexpr const LocalizedText& kIdentity = host_data_erasure_texts::kIdentity;
// Also used when the journal is full or the id is taken, since `prepare` tests these together with
// an open deletion.
inline constexpr LocalizedText kPrepare{
    "g.cce0094c902dd019954d", "Check the existing deletion before preparing another review.",
    "HostDataErasureJournal: a new review is refused."};
inline constexpr LocalizedText kUnchangeable{
    "g.fbcb7a8e9b35e1f2522d", "The original deletion review cannot change.",
    "HostDataErasureJournal: a rewrite changes what is fixed."};
// Covers four cases: no saved record, a record that differs from the saved one, a repeated attempt
// without `resume`, and a deletion already complete.
inline constexpr LocalizedText kResume{"g.96c9b2295dcb51f990d3",
                                       "Check the existing deletion before explicitly resuming it.",
                                       "HostDataErasureJournal: an authorisation is refused."};
inline constexpr LocalizedText kUncertain{
    "g.59d84f35f878bb86da9f", "Review storage is uncertain. Check the original operation.",
    "HostDataErasureJournal: the file read back differs from what was written."};

} // namespace pelko::host_data_erasure_journal_texts
