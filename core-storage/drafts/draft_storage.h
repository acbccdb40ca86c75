#pragma once

// The statements of the draft tables, run on the database's connection: a session's logical
// draft, Draft History, retired revisions and review holds. Every table is keyed by the draft
// target, the 16-byte session identifier. Readers run inside the caller's scope (a certified
// read or a write transaction); `saveDraft` and `retire` run inside the caller's write
// transaction.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pelko::storage {

// One state of a session's draft. Equal when text and revision are equal; `previous` is the
// revision the text was made from and is not compared.
struct CoreDraftSnapshot {
    std::string text;
    Bytes revision;
    Bytes previous;

    // A new revision: the UTF-8 bytes of a random UUID's upper-case text.
    static Bytes newRevision();
    // A draft started from nothing.
    static CoreDraftSnapshot fresh(std::string text);
    // An edit of this snapshot: a new revision made from this one.
    CoreDraftSnapshot successor(std::string text) const;
    // An edit made on top of a save that did not complete continues what that save continued:
    // `previous` becomes the failed snapshot's when this snapshot's revision or previous is the
    // failed one's revision.
    CoreDraftSnapshot rebased(const std::optional<CoreDraftSnapshot>& failed) const;
    // The `previous` that `rebased` gives, without copying the text.
    const Bytes& rebasedPrevious(const std::optional<CoreDraftSnapshot>& failed) const;

    friend bool operator==(const CoreDraftSnapshot& a, const CoreDraftSnapshot& b) {
        return a.text == b.text && a.revision == b.revision;
    }
};

namespace draft_storage {

// The lists of Draft History hold at most this many entries, newest first.
inline constexpr std::size_t kVersionWindow = 128;

// The logical draft of the session, or the empty snapshot when it never had one.
CoreDraftSnapshot draft(CoreSQLite& database, ByteView draftTarget);

// The draft a command submitted for `target`, or none. A row recorded for another target, or
// whose text is not UTF-8, is `draftConflict`.
std::optional<CoreDraftSnapshot>
submittedDraft(CoreSQLite& database, const CoreSessionTarget& target, ByteView commandKey);

bool hasReviewHold(CoreSQLite& database, ByteView draftTarget);
bool hasCommandReviewHold(CoreSQLite& database, ByteView commandKey, ByteView draftTarget);
bool isRetired(CoreSQLite& database, ByteView draftTarget, ByteView revision);
// Draft History, newest first, at most 128 snapshots read as their own base.
std::vector<CoreDraftSnapshot> draftVersions(CoreSQLite& database, ByteView draftTarget);

// The three writes other stores run inside their own transactions.
void upsertLogicalDraft(CoreSQLite& database, ByteView draftTarget,
                        const CoreDraftSnapshot& snapshot);
// The first text recorded for a revision stays.
void addDraftVersion(CoreSQLite& database, ByteView draftTarget, const CoreDraftSnapshot& snapshot);
void retireRevision(CoreSQLite& database, ByteView draftTarget, ByteView revision);

// True when the snapshot became the current draft; false when it continues no stored revision
// (or its revision is retired) and was kept in Draft History only.
bool saveDraft(CoreSQLite& database, ByteView draftTarget, const CoreDraftSnapshot& snapshot,
               const std::optional<CoreDraftSnapshot>& failed);
// Retires the snapshot's revision; true when it was the current draft, which is then emptied
// under a new revision.
bool retire(CoreSQLite& database, ByteView draftTarget, const CoreDraftSnapshot& snapshot);

} // namespace draft_storage

} // namespace pelko::storage
