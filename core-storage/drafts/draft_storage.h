#pragma once

// Readers of the draft tables that the session restore batch needs: a session's logical draft,
// the draft a command submitted, and whether a draft is held for review. Every table is keyed by
// the draft target, the 16-byte session identifier.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <optional>
#include <string>

namespace pelko::storage {

// One state of a session's draft. Equal when text and revision are equal; `previous` is the
// revision the text was made from and is not compared.
struct CoreDraftSnapshot {
    std::string text;
    Bytes revision;
    Bytes previous;

    friend bool operator==(const CoreDraftSnapshot& a, const CoreDraftSnapshot& b) {
        return a.text == b.text && a.revision == b.revision;
    }
};

namespace CoreDraftStorage {

// The logical draft of the session, or the empty snapshot when it never had one. Runs on the
// caller's connection without a transaction of its own.
CoreDraftSnapshot draft(CoreSQLite& database, ByteView draftTarget);

// The draft a command submitted for `target`, or none. A row recorded for another target, or
// whose text is not UTF-8, is `draftConflict`.
std::optional<CoreDraftSnapshot>
submittedDraft(CoreSQLite& database, const CoreSessionTarget& target, ByteView commandKey);

bool hasReviewHold(CoreSQLite& database, ByteView draftTarget);

} // namespace CoreDraftStorage

} // namespace pelko::storage
