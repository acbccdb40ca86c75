#include "core-storage/drafts/draft_storage.h"

#include <algorithm>

namespace pelko::storage::CoreDraftStorage {

namespace {

constexpr const char* kSelectDraft = "SELECT text,revision FROM logical_drafts WHERE target=?";
constexpr const char* kSelectSubmitted =
    "SELECT target,revision,text FROM submitted_drafts WHERE command=?";
constexpr const char* kSelectHold = "SELECT 1 FROM draft_review_holds WHERE target=? LIMIT 1";

bool validUtf8(ByteView bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t lead = bytes[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            std::uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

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
    if (!validUtf8(text)) {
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
    if (storedTarget != target.data() || !validUtf8(text)) {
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
