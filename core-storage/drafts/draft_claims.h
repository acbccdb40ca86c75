#pragma once

// Submission claims and review holds: one draft revision is sent by at most one command, the
// text a command carries is kept under its id, and a partly delivered command holds the
// session's draft until it is settled or archived. Each function runs inside the caller's write
// transaction on the database's connection; the caller reads the reserved command in the same
// transaction and hands it in (none when it is missing).

#include "core-storage/drafts/draft_storage.h"
#include "core-storage/drafts/draft_submission_error.h"
#include "core/command/core_command.h"

#include <optional>

namespace pelko::storage::draft_claims {

// The command keys of these tables are the UTF-8 bytes of the command id's upper-case text.
struct Command {
    const std::optional<CorePendingCommand>& stored;
    ByteView key;
};

// Claims the snapshot for a reserved, unwritten message or input command of `target` and records
// its text as the command's submitted draft. CoreDatabaseError `incompatible` for any other
// command; CoreDraftSubmissionError `reviewRequired` while the session is held, `changed` when
// the snapshot is not the current draft or its revision is retired, `alreadySubmitted` when
// another command claims the revision or this one claims another; CoreDatabaseError
// `draftConflict` when the command's submitted draft differs. Claiming again changes nothing.
void claimDraft(CoreSQLite& database, const Command& command, const CoreSessionTarget& target,
                const CoreDraftSnapshot& snapshot);

// The writing half of a settle, by the command's lifecycle: delivered retires the sent revision,
// keeps its text in Draft History and empties a still-current draft (the sent snapshot is the
// result); failed before writing frees the claim; partly delivered holds a still-current draft;
// anything else, or a command that is missing or another target's, writes nothing.
std::optional<CoreDraftSnapshot> settleSubmission(CoreSQLite& database, const Command& command,
                                                  const CoreSessionTarget& target);

// Retires the held snapshot and makes `empty` (its successor with no text) the current draft,
// releasing every hold of the session; `changed` unless the snapshot is current and held.
void archiveHeldDraft(CoreSQLite& database, const CoreDraftSnapshot& snapshot,
                      const CoreDraftSnapshot& empty, const CoreSessionTarget& target);

} // namespace pelko::storage::draft_claims
