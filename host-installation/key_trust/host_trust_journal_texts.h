#pragma once

// The sentences of the host-key review journal, shared with its tests. A saved review that
// fails a check is refused with host_trust_texts::kInvalidTrustReadout.

#include "core/platform/strings_table.h"

namespace pelko::host_trust_journal_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kPrepareRefused{
    "g.7455c5bd3be0e18fff0b",
    "Check and finish the original key operation before starting another.",
    "HostTrustJournal.prepare: another key operation is open, or the journal is full."};
inline constexpr LocalizedText kUpdateRefused{
    "g.aeda701fe99a3cc98bac", "This review changed. Read the original operation before continuing.",
    "HostTrustJournal.update: the saved review is not the one the change started from, or the "
    "change is not allowed."};
inline constexpr LocalizedText kUncertainStorage{
    "g.39ee346688557ead5e51", "Key-review storage is uncertain. Check the original operation.",
    "HostTrustJournal.write: the file read back differs from what was written."};

} // namespace pelko::host_trust_journal_texts
