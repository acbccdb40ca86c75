/*
 * Checks, encodes and stores import candidates and the evidence attached to notification replies.
 * A candidate is written as one JSON record beside key columns for namespace, id and target, with
 * its file bytes in a second table; reading decodes the record, compares it with the columns it
 * was found by and validates it again. Decoding checks only the form, so limits and cross-field
 * rules rest on validate, which the read paths here call themselves but write does not. The
 * statement functions open no transaction of their own and rely on the scope held by the caller.
 */
#include "core-storage/drafts/draft_import_candidates.h"

#include "core-storage/drafts/draft_rows.h"
#include "core/attachments/asset_error.h"
#include "core/base/enum_names.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/sync_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/push/core_push_crypto.h"

#include <algorithm>
#include <limits>
#include <set>

namespace pelko::storage {

namespace {

using Candidate = CoreDraftImportCandidate;
using Value = CoreSQLiteValue;

// These strings go into the namespace column, the JSON record, key() and stagedRevision().
// Changing one would leave stored rows unreachable under the new name.
constexpr EnumNames<Candidate::Namespace, 4> kNamespaces{{
    {Candidate::Namespace::share, "share"},
    {Candidate::Namespace::transfer, "transfer"},
    {Candidate::Namespace::notification, "notification"},
    {Candidate::Namespace::handoff, "handoff"},
}};
constexpr EnumNames<Candidate::State, 3> kStates{{
    {Candidate::State::review, "review"},
    {Candidate::State::applied, "applied"},
    {Candidate::State::dismissed, "dismissed"},
}};

constexpr const char* kReadOne =
    "SELECT record FROM draft_import_candidates WHERE namespace=? AND id=?";
// An update replaces the record alone and leaves the target column as first inserted, so a
// candidate's target must not change after staging; page refuses a row whose record and target
// filter disagree.
constexpr const char* kWriteOne =
    "INSERT INTO draft_import_candidates(namespace,id,target,record) VALUES(?,?,?,?) ON "
    "CONFLICT(namespace,id) DO UPDATE SET record=excluded.record";
constexpr const char* kAddFile =
    "INSERT INTO draft_import_files(namespace,id,asset,data) VALUES(?,?,?,?)";
constexpr const char* kReadFile =
    "SELECT data FROM draft_import_files WHERE namespace=? AND id=? AND asset=?";
constexpr const char* kDropFiles = "DELETE FROM draft_import_files WHERE namespace=? AND id=?";
constexpr const char* kRevisionSent = "SELECT 1 FROM retired_drafts WHERE target=? AND revision=?";
constexpr const char* kRevisionClaimed =
    "SELECT 1 FROM draft_submission_claims WHERE target=? AND revision=? LIMIT 1";

constexpr std::string_view kReplyLabel = "pelko-notification-reply-v1";

[[noreturn]] void invalid() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
}

Value namespaceValue(Candidate::Namespace value) {
    return Value::text(Candidate::rawOf(value));
}

} // namespace

// ---- Evidence ---------------------------------------------------------------------------------

CoreNotificationReplyEvidence CoreNotificationReplyEvidence::of(std::string sealed,
                                                                const CorePushNotice& notice) {
    return {std::move(sealed), Bytes(notice.dedupID.begin(), notice.dedupID.end()),
            notice.attentionID, notice.sequence};
}

void CoreNotificationReplyEvidence::validate() const {
    // The length is bounded before anything is decoded: 408 base64url characters carry at most 306
    // bytes.
    if (sealed.size() > kLongestSealed)
        invalid();
    // Encoding the decoded bytes again must give the same string, which rejects padding and stray
    // trailing bits. One notice thus has one accepted spelling, which matters because
    // replyCandidateID hashes the string and not the bytes.
    const auto record = coreBase64URLDecode(sealed);
    if (!record || coreBase64URLEncode(*record) != sealed)
        invalid();
    if (noticeID.size() != 32 || attentionID == 0 || sequence == 0)
        invalid();
    // Only the record's form can be read without the key; its receiver is not kept.
    (void)CorePushCrypto::keyID(*record);
}

// Derives the id from the content, so the same reply to the same notice gets the same id each time
// and a different text gets another. The zero bytes mark where the parts end: without them "ab"
// with "c" would hash like "a" with "bc". A validated sealed string is base64url and cannot
// contain a zero itself. Changing the label or the layout changes the ids and breaks recognition
// of stored replies.
Uuid CoreNotificationReplyEvidence::replyCandidateID(std::string_view sealed,
                                                     std::string_view text) {
    Bytes input;
    input.reserve(kReplyLabel.size() + sealed.size() + text.size() + 2);
    input.insert(input.end(), kReplyLabel.begin(), kReplyLabel.end());
    input.push_back(0);
    input.insert(input.end(), sealed.begin(), sealed.end());
    input.push_back(0);
    input.insert(input.end(), text.begin(), text.end());
    const Bytes digest = CoreDigest::sha256(input);
    Uuid::Octets octets{};
    std::copy_n(digest.begin(), octets.size(), octets.begin());
    return Uuid(octets);
}

boost::json::object CoreNotificationReplyEvidence::toJSON() const {
    boost::json::object o;
    o["sealed"] = sealed;
    o["noticeID"] = json::fromBytes(noticeID);
    o["attentionID"] = attentionID;
    o["sequence"] = sequence;
    return o;
}

CoreNotificationReplyEvidence CoreNotificationReplyEvidence::fromJSON(const boost::json::value& v,
                                                                      std::string_view path) {
    // Checks presence and type only; a zero sequence or a short notice id passes here and is
    // caught by validate.
    json::ObjectReader r(v, path);
    return {r.string("sealed"), r.bytes("noticeID"), r.integer<std::uint64_t>("attentionID"),
            r.integer<std::uint64_t>("sequence")};
}

// ---- Candidate --------------------------------------------------------------------------------

std::string_view Candidate::rawOf(Namespace value) {
    return enumName(value, kNamespaces);
}
std::string_view Candidate::rawOf(State value) {
    return enumName(value, kStates);
}

std::string Candidate::key() const {
    return std::string(rawOf(nameSpace)) + ":" + id.string();
}

Bytes Candidate::stagedRevision() const {
    // There is no colon between the parts, unlike key(): the same candidate gives "share:" plus
    // the id there and "share" plus the id here. The two are not interchangeable.
    return toBytes(std::string(rawOf(nameSpace)) + id.string());
}

// Rebasing changes baseRevision, and applying or dismissing changes state. Leaving both out lets a
// repeated offer match a candidate that has moved on since it was staged.
bool Candidate::sameContent(const Candidate& other) const {
    return nameSpace == other.nameSpace && id == other.id && target == other.target &&
           text == other.text && sourceLabel == other.sourceLabel &&
           attachments == other.attachments && createdAt == other.createdAt &&
           notification == other.notification;
}

void Candidate::validate() const {
    // The limits count bytes, not characters: 65,536 bytes hold only 32,768 characters of two
    // bytes each.
    if (text.size() > kLongestText || sourceLabel.size() > kLongestSourceLabel ||
        baseRevision.size() > kLongestBaseRevision || !isValidUTF8(text) ||
        !isValidUTF8(sourceLabel))
        invalid();
    if (attachments.size() > kMostAttachments)
        invalid();
    // The set folds repeated ids together, so three attachments with two distinct ids give a size
    // of 2 against 3 and are refused. Files are stored and looked up by asset id, so a repeat
    // would be ambiguous.
    std::set<CoreIdentity> assets;
    for (const auto& attachment : attachments)
        assets.insert(attachment.assetID());
    if (assets.size() != attachments.size())
        invalid();
    for (const auto& attachment : attachments)
        if (attachment.target() != target)
            invalid();
    if (text.empty() && attachments.empty())
        invalid();
    // Holds in both directions: a notification candidate without evidence fails, and so does a
    // shared one that carries some.
    if (notification.has_value() != (nameSpace == Namespace::notification))
        invalid();
    if (notification)
        notification->validate();
    // Run last, after the cheaper checks across fields, so a descriptor's own error appears only
    // when the candidate is otherwise consistent.
    for (const auto& attachment : attachments)
        attachment.validate();
}

// The keys must stay in step with decode, which requires all of them except "notification".
Bytes Candidate::encode() const {
    boost::json::object o;
    o["namespace"] = rawOf(nameSpace);
    o["id"] = json::fromUuid(id);
    o["target"] = target.toJSON();
    o["text"] = text;
    o["sourceLabel"] = sourceLabel;
    o["baseRevision"] = json::fromBytes(baseRevision);
    o["attachments"] = json::toJSONArray(attachments);
    o["createdAt"] = json::fromDate(createdAt);
    json::setIfPresent(o, "notification", notification);
    o["state"] = rawOf(state);
    return json::writeBytes(o);
}

// Turns the errors of the JSON reader, the target and the descriptors into `storage`, so callers
// see one error for an unreadable record. The result is not yet validated.
Candidate Candidate::decode(ByteView record) {
    try {
        const auto root = json::parse(record);
        json::ObjectReader r(root);
        Candidate c;
        c.nameSpace = r.raw("namespace", kNamespaces);
        c.id = r.uuid("id");
        c.target = CoreSessionTarget::fromJSON(r.value("target"), r.pathOf("target"));
        c.text = r.string("text");
        c.sourceLabel = r.string("sourceLabel");
        c.baseRevision = r.bytes("baseRevision");
        c.attachments = r.list("attachments", [](const boost::json::value& v, const auto& path) {
            return CoreAssetDescriptor::fromJSON(v, path);
        });
        c.createdAt = r.date("createdAt");
        if (const auto* evidence = r.optionalValue("notification"))
            c.notification =
                CoreNotificationReplyEvidence::fromJSON(*evidence, r.pathOf("notification"));
        c.state = r.raw("state", kStates);
        return c;
    } catch (const json::JsonError&) {
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    } catch (const CoreSyncError&) {
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    } catch (const CoreAssetError&) {
        // A descriptor that does not make is a record that does not decode.
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    }
}

// ---- Statements -------------------------------------------------------------------------------

namespace draft_imports {

std::optional<Candidate> candidate(CoreSQLite& database, Candidate::Namespace nameSpace,
                                   const Uuid& id) {
    Bytes record;
    {
        // The inner block ends the statement before decoding starts; the record has been taken out
        // of the row by then.
        draft_rows::Finished finished{database};
        auto statement =
            database.prepare(kReadOne, {namespaceValue(nameSpace), Value::text(id.string())});
        if (!database.step(statement))
            return std::nullopt;
        record = database.columnBytes(statement, 0);
    }
    Candidate stored = Candidate::decode(record);
    // The record repeats its own key, and a mismatch with the columns means the row cannot be
    // relied on. A failure in the validation that follows keeps its own error and does not become
    // `storage`.
    if (stored.nameSpace != nameSpace || stored.id != id)
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    stored.validate();
    return stored;
}

void write(CoreSQLite& database, const Candidate& candidate) {
    draft_rows::write(database, kWriteOne,
                      {namespaceValue(candidate.nameSpace), Value::text(candidate.id.string()),
                       Value::bytes(candidate.target.data()), Value::bytes(candidate.encode())});
}

void addFile(CoreSQLite& database, const Candidate& candidate, const CoreIdentity& asset,
             ByteView data) {
    // A plain insert with no conflict clause, unlike the candidate's own write, so stored file
    // bytes are not replaced through here.
    draft_rows::write(database, kAddFile,
                      {namespaceValue(candidate.nameSpace), Value::text(candidate.id.string()),
                       Value::bytes(asset.data()), Value::bytes(data)});
}

std::optional<Bytes> file(CoreSQLite& database, const Candidate& candidate,
                          const CoreIdentity& asset) {
    draft_rows::Finished finished{database};
    auto statement = database.prepare(kReadFile, {namespaceValue(candidate.nameSpace),
                                                  Value::text(candidate.id.string()),
                                                  Value::bytes(asset.data())});
    if (!database.step(statement))
        return std::nullopt;
    return database.columnBytes(statement, 0);
}

void dropFiles(CoreSQLite& database, const Candidate& candidate) {
    draft_rows::write(database, kDropFiles,
                      {namespaceValue(candidate.nameSpace), Value::text(candidate.id.string())});
}

bool revisionSent(CoreSQLite& database, ByteView draftTarget, ByteView revision) {
    return draft_rows::exists(database, kRevisionSent,
                              {Value::bytes(draftTarget), Value::bytes(revision)});
}

bool revisionClaimed(CoreSQLite& database, ByteView draftTarget, ByteView revision) {
    return draft_rows::exists(database, kRevisionClaimed,
                              {Value::bytes(draftTarget), Value::bytes(revision)});
}

// Reads downward by row id, and `before` is exclusive. Two limits end a page, the item count and
// the summed record bytes, whichever is reached first.
CoreDraftImportPage page(CoreSQLite& database, const std::optional<CoreSessionTarget>& target,
                         std::optional<std::uint64_t> before) {
    // SQLite row ids are signed 64-bit integers, so a larger value could not be bound as the same
    // number.
    if (before &&
        (*before == 0 || *before > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
        invalid();
    std::string sql = "SELECT rowid,length(record),record FROM draft_import_candidates";
    std::vector<Value> values;
    std::vector<std::string_view> conditions;
    if (target) {
        conditions.push_back("target=?");
        values.push_back(Value::bytes(target->data()));
    }
    if (before) {
        conditions.push_back("rowid<?");
        values.push_back(Value::integer(*before));
    }
    // Conditions and values are pushed in the same order so that the placeholders line up; with
    // both filters the text becomes "WHERE target=? AND rowid<?".
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += conditions[i];
    }
    // One row more than kMostItems: the 33rd is fetched only to show that the page was cut and is
    // not returned. Raise this number together with kMostItems, or a full page would look like the
    // last one.
    sql += " ORDER BY rowid DESC LIMIT 33";

    draft_rows::Finished finished{database};
    auto statement = database.prepare(sql, values);
    CoreDraftImportPage page;
    std::uint64_t total = 0;
    std::uint64_t last = 0;
    bool cut = false;
    while (database.step(statement)) {
        const std::uint64_t rowid = database.columnUInt64(statement, 0);
        const std::uint64_t length = database.columnUInt64(statement, 1);
        // The length is its own column, so an oversized record is refused before its bytes are
        // read and parsed.
        if (rowid == 0 || length > CoreDraftImportPage::kMostRecordBytes)
            throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
        if (page.items.size() == CoreDraftImportPage::kMostItems) {
            cut = true;
            break;
        }
        // With records of 300,000 bytes each, the second would bring the total to 600,000, over
        // 524,288, so it is left for the next page.
        if (total + length > CoreDraftImportPage::kMostRecordBytes) {
            if (page.items.empty())
                throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
            cut = true;
            break;
        }
        Candidate candidate = Candidate::decode(database.columnBytes(statement, 2));
        candidate.validate();
        // The filter matched the target column, so a different target inside the record means that
        // the two disagree.
        if (target && candidate.target != *target)
            throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
        page.items.push_back(std::move(candidate));
        total += length;
        // Records the last row returned, not the one that caused the cut. If row 70 was returned
        // and 69 did not fit, nextBefore is 70 and the next page starts at 69.
        last = rowid;
    }
    // Exactly 32 matching rows within the byte limit end the loop without a cut, so nextBefore
    // stays empty and no empty page follows.
    if (cut)
        page.nextBefore = last;
    return page;
}

} // namespace draft_imports

} // namespace pelko::storage
