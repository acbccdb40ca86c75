/*
 * Supplies the constant texts that tell apart the ways a journal operation is refused. Each entry
 * holds a string id, an English sentence and a note naming the operation and the condition behind
 * it. By those notes the entries follow the course of the work: listing, reading one file,
 * preparing, updating, then writing and reading back.
 */
#pragma once

// The sentences of the host replacement journal, shared with its tests.

#include "core/platform/strings_table.h"

namespace pelko::host_replacement_journal_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kFull{"g.0cf3afb9389f9a5c422f", "Replacement journal is full.",
                                     "HostReplacementJournal.records: too many saved files."};
inline constexpr LocalizedText kInvalidEntry{
    "g.d22460533761179a9117", "Invalid replacement journal entry.",
    "HostReplacementJournal.records: a .json file not named by an operation id."};
inline constexpr LocalizedText kMissing{"g.41351e1954b7463c5ec8",
                                        "The original replacement review is missing.",
                                        "HostReplacementJournal.get: the file cannot be opened."};
// Covers the failed checks on the file itself; a readable file that holds another operation has
// kIdentityChanged instead.
inline constexpr LocalizedText kInvalidFile{
    "g.82af2d3694f34b2120ca", "Invalid replacement review file.",
    "HostReplacementJournal.get: the file is unsafe, shared, empty, too large or short."};
inline constexpr LocalizedText kIdentityChanged{
    "g.ed96f44c4f0f42b49006", "Replacement identity changed.",
    "HostReplacementJournal.get: the file holds another operation."};
// Three conditions share this text, so a full journal met while preparing reads differently from
// kFull, which belongs to the listing.
inline constexpr LocalizedText kPrepareRefused{
    "g.d4e777feaeeb4ddda8e1", "Check the original replacement before preparing another review.",
    "HostReplacementJournal.prepare: another replacement is open, the id is taken, or the journal "
    "is full."};
// Concerns the copy a change started from, whereas kFixed and kMove concern the change itself.
inline constexpr LocalizedText kStale{
    "g.84efc922a924da2fb0fc", "Replacement changed. Read the original operation again.",
    "HostReplacementJournal.update: the saved copy is not the one the change started from."};
inline constexpr LocalizedText kFixed{
    "g.19662244e06cfc230684", "The original replacement review and identity cannot change.",
    "HostReplacementJournal.update: a fixed field or a saved readout changed."};
inline constexpr LocalizedText kMove{
    "g.9b5850f39f19bd0707b8", "The saved replacement cannot move to that state.",
    "HostReplacementJournal.update: the phase move is not allowed."};
inline constexpr LocalizedText kTooLarge{
    "g.7ff3b20b69decd7daffe", "The replacement review is too large.",
    "HostReplacementJournal.write: the file would be too large."};
// Belongs to the read-back after a write, so it does not tell the caller that nothing was saved.
inline constexpr LocalizedText kUncertain{
    "g.354c8704d34043b68316", "Replacement storage is uncertain. Read its original status.",
    "HostReplacementJournal.write: the file read back differs from what was written."};

} // namespace pelko::host_replacement_journal_texts
