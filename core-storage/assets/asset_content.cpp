/*
 * Keeps attachment bytes in two tables, both keyed by session target and asset id, and takes a
 * download from stored parts to one finished file. A content row is ensured first, parts are
 * appended at the current end, and marking the file verified puts the whole file in the row and
 * deletes the parts. Writers that take a descriptor go through `ensureAssetContent`, so a reserved
 * or finished discard, or a different stored descriptor, stops them before they write. Reads
 * return a file only while the row's verified flag is 1.
 */
#include "core-storage/assets/asset_content.h"

#include "core-storage/assets/asset_records.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_verifier.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace pelko::storage {

namespace asset_content {

namespace {

using V = CoreSQLiteValue;
using Case = CoreAssetErrorCase;

[[noreturn]] void fail(Case c) {
    throw CoreAssetError(c);
}

[[noreturn]] void failStorage() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

// The order, target then id, matches both `target=? AND id=?` and the leading columns of the
// inserts, so further insert values can be appended behind it.
CoreSQLiteValues keyOf(const CoreSessionTarget& target, const CoreIdentity& id) {
    return {V::bytes(target.data()), V::bytes(id.data())};
}

CoreSQLiteValues keyOf(const CoreAssetDescriptor& descriptor) {
    return keyOf(descriptor.target(), descriptor.assetID());
}

// Runs a write statement, which must not yield a row.
void write(CoreSQLite& database, std::string_view sql, const CoreSQLiteValues& values) {
    auto statement = database.prepare(sql, values);
    // An UPDATE or DELETE that matches no row passes as well, so a caller that depends on a row
    // must ensure it first.
    if (database.step(statement))
        failStorage();
}

// Callers compare the decoded descriptor, so a match does not depend on the stored JSON being byte
// for byte the same.
CoreAssetDescriptor decodeDescriptor(ByteView stored) {
    return CoreAssetDescriptor::fromJSON(json::parse(stored));
}

} // namespace

void verifyAssetData(ByteView file, const CoreAssetDescriptor& descriptor) {
    // Checked before the loop, which cuts the file into ranges the verifier derives from the
    // descriptor: a shorter file would make `subspan` reach past its end.
    if (file.size() != descriptor.size())
        fail(Case::integrity);
    CoreAssetVerifier verifier(descriptor);
    while (auto range = verifier.next())
        verifier.feed(file.subspan(range->offset, range->length), range->offset);
    verifier.finish();
}

bool hasAssetContent(CoreSQLite& database, const CoreAssetDescriptor& descriptor) {
    descriptor.validate();
    // A discard that is only reserved already blocks the content, so no new bytes arrive while its
    // outcome is open. An attachment without a record passes.
    if (auto record =
            asset_storage::assetRecord(database, descriptor.assetID(), descriptor.target())) {
        if (record->discardCommandID || record->discardedAt)
            fail(Case::discardPending);
    }
    std::optional<Bytes> stored;
    {
        auto statement =
            database.prepare("SELECT descriptor FROM client_asset_content WHERE target=? AND id=?",
                             keyOf(descriptor));
        if (database.step(statement))
            stored = database.columnBytes(statement, 0);
    }
    if (stored && decodeDescriptor(*stored) != descriptor)
        fail(Case::changedAsset);
    return stored.has_value();
}

// A new row starts unverified with an empty blob, so reads return nothing until
// `markAssetVerified` fills it. An existing row keeps its flag and data, so repeated calls change
// nothing.
void ensureAssetContent(CoreSQLite& database, const CoreAssetDescriptor& descriptor) {
    if (hasAssetContent(database, descriptor))
        return;
    auto values = keyOf(descriptor);
    values.push_back(V::bytes(json::writeBytes(descriptor.toJSON())));
    write(database,
          "INSERT INTO client_asset_content(target,id,descriptor,verified,data) "
          "VALUES(?,?,?,0,X'')",
          values);
}

Bytes joinedAssetParts(CoreSQLite& database, const CoreAssetDescriptor& descriptor) {
    Bytes joined;
    auto statement = database.prepare(
        "SELECT offset,data FROM client_asset_parts WHERE target=? AND id=? ORDER BY offset",
        keyOf(descriptor));
    while (database.step(statement)) {
        const std::uint64_t offset = database.columnUInt64(statement, 0);
        const Bytes part = database.columnBytes(statement, 1);
        // Each part must start where the joined bytes end: after a first part of 1,048,576 bytes
        // the next offset must be 1,048,576, so a gap, an overlap or a missing start is refused.
        // No parts at all give an empty result, not an error.
        if (offset != joined.size() || part.empty() || part.size() > kMaxPartBytes ||
            joined.size() + part.size() > descriptor.size())
            fail(Case::invalidProgress);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

void checkAssetPart(ByteView part, std::uint64_t offset, const CoreAssetDescriptor& descriptor) {
    // The offset is compared first because the unsigned subtraction would wrap for an offset past
    // the size. With a size of 10 and an offset of 8, a part of 2 bytes fits and one of 3 is
    // refused.
    if (part.empty() || part.size() > kMaxPartBytes || offset > descriptor.size() ||
        descriptor.size() - offset < part.size())
        fail(Case::invalidProgress);
}

void appendAssetPart(CoreSQLite& database, ByteView part, std::uint64_t offset,
                     const CoreAssetDescriptor& descriptor) {
    ensureAssetContent(database, descriptor);
    std::uint64_t end = 0;
    {
        // Without parts the end is 0, so the first part must start there. After parts of 1,048,576
        // and 500 bytes only offset 1,049,076 is accepted. The part's length is not checked here,
        // so `checkAssetPart` has to run before.
        auto statement = database.prepare(
            "SELECT COALESCE(MAX(offset+length(data)),0) FROM client_asset_parts WHERE target=? "
            "AND id=?",
            keyOf(descriptor));
        if (!database.step(statement))
            fail(Case::storageConflict);
        end = database.columnUInt64(statement, 0);
    }
    // Two writers of one download can never store overlapping parts: the second finds the
    // first's end.
    if (offset != end)
        fail(Case::storageConflict);
    auto values = keyOf(descriptor);
    values.push_back(V::integer(offset));
    values.push_back(V::bytes(part));
    write(database, "INSERT INTO client_asset_parts(target,id,offset,data) VALUES(?,?,?,?)",
          values);
}

void markAssetVerified(CoreSQLite& database, ByteView file, const CoreAssetDescriptor& descriptor) {
    // The UPDATE below would silently match nothing without a row. The bytes themselves are not
    // checked here: callers run `verifyAssetData` first.
    ensureAssetContent(database, descriptor);
    // Built by moves: a list of values would copy the whole file once more.
    CoreSQLiteValues values;
    values.reserve(3);
    // The file goes in ahead of the key because the placeholders run data, target, id.
    values.push_back(V::bytes(file));
    for (auto& key : keyOf(descriptor))
        values.push_back(std::move(key));
    write(database, "UPDATE client_asset_content SET verified=1,data=? WHERE target=? AND id=?",
          values);
    write(database, "DELETE FROM client_asset_parts WHERE target=? AND id=?", keyOf(descriptor));
}

void resetAssetDownload(CoreSQLite& database, const CoreAssetDescriptor& descriptor) {
    ensureAssetContent(database, descriptor);
    write(database, "DELETE FROM client_asset_parts WHERE target=? AND id=?", keyOf(descriptor));
}

// Goes by the record's key without `ensureAssetContent`, which would refuse a record whose discard
// is reserved, the very state in which a settled discard calls this. Rows already gone are no
// error.
void deleteAssetContent(CoreSQLite& database, const CoreAssetRecord& record) {
    const auto key = keyOf(record.target, record.assetID);
    write(database, "DELETE FROM client_asset_parts WHERE target=? AND id=?", key);
    write(database, "DELETE FROM client_asset_content WHERE target=? AND id=?", key);
}

std::optional<Bytes> cachedAssetContent(CoreSQLite& database,
                                        const CoreAssetDescriptor& descriptor) {
    // Verified on every read, so damage on disk never reaches a caller.
    auto data = unverifiedAssetContent(database, descriptor);
    if (data)
        verifyAssetData(*data, descriptor);
    return data;
}

std::optional<Bytes> unverifiedAssetContent(CoreSQLite& database,
                                            const CoreAssetDescriptor& descriptor) {
    Bytes stored;
    std::uint64_t verified = 0;
    std::uint64_t rowid = 0;
    std::uint64_t length = 0;
    {
        auto statement = database.prepare("SELECT descriptor,verified,rowid,length(data) FROM "
                                          "client_asset_content WHERE target=? AND id=?",
                                          keyOf(descriptor));
        if (!database.step(statement))
            return std::nullopt;
        stored = database.columnBytes(statement, 0);
        verified = database.columnUInt64(statement, 1);
        rowid = database.columnUInt64(statement, 2);
        length = database.columnUInt64(statement, 3);
    }
    // Compared before the flag is looked at, so a different descriptor is reported even while the
    // download is unfinished.
    if (decodeDescriptor(stored) != descriptor)
        fail(Case::changedAsset);
    if (verified != 1)
        return std::nullopt;
    // Checked before the buffer is allocated, so its size is the one the descriptor promises.
    if (length != descriptor.size())
        fail(Case::integrity);
    // Read straight into place: SQLite's own copy of a large value would cost as much again.
    Bytes data(length);
    // The rowid and length come from the query above, so both reads must share one scope: a write
    // in between could change the row.
    database.readBlob("client_asset_content", "data", static_cast<std::int64_t>(rowid), 0, data);
    return data;
}

} // namespace asset_content

} // namespace pelko::storage
