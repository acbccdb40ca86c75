#include "core-storage/drafts/draft_storage.h"

#include "core/base/utf8.h"

#include <algorithm>

namespace pelko::storage::CoreDraftStorage {

namespace {

constexpr const char* kSelectDraft = "SELECT text,revision FROM logical_drafts WHERE target=?";
constexpr const char* kSelectSubmitted =
    "SELECT target,revision,text FROM submitted_drafts WHERE command=?";
constexpr const char* kSelectHold = "SELECT 1 FROM draft_review_holds WHERE target=? LIMIT 1";

// Finalises the statement and drops an idle claim, as every runner of the store does.
struct Finished {
    CoreSQLite& database;
    ~Finished() { database.releaseSharedLock(); }
};

} // namespace

CoreDraftSnapshot draft(CoreSQLite& database, ByteView draftTarget) {
    Finished finished{database};
    auto statement = database.prepare(kSelectDraft, {CoreSQLiteValue::bytes(draftTarget)});
    if (!database.step(statement)) {
        return {};
    }
    Bytes text = database.columnBytes(statement, 0);
    if (!isValidUTF8(text)) {
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    }
    Bytes revision = database.columnBytes(statement, 1);
    return CoreDraftSnapshot{std::string(text.begin(), text.end()), revision, revision};
}

std::optional<CoreDraftSnapshot>
submittedDraft(CoreSQLite& database, const CoreSessionTarget& target, ByteView commandKey) {
    Finished finished{database};
    auto statement = database.prepare(kSelectSubmitted, {CoreSQLiteValue::bytes(commandKey)});
    if (!database.step(statement)) {
        return std::nullopt;
    }
    Bytes storedTarget = database.columnBytes(statement, 0);
    Bytes revision = database.columnBytes(statement, 1);
    Bytes text = database.columnBytes(statement, 2);
    if (storedTarget != target.data() || !isValidUTF8(text)) {
        throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
    }
    return CoreDraftSnapshot{std::string(text.begin(), text.end()), revision, revision};
}

bool hasReviewHold(CoreSQLite& database, ByteView draftTarget) {
    Finished finished{database};
    auto statement = database.prepare(kSelectHold, {CoreSQLiteValue::bytes(draftTarget)});
    return database.step(statement);
}

} // namespace pelko::storage::CoreDraftStorage
