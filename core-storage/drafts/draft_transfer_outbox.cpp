/*
 * Keeps each draft offer as a JSON record, with its id and target repeated in columns of the same
 * row so that rows can be found without decoding. `queue` first looks the id up through
 * `transfer`, then writes the row and a history version. `transfer` and `transfers` pass what they
 * read through `decodeStored`, which compares the record with its columns and applies the limits
 * again. None of these functions opens a transaction, so the caller's scope decides what is stored
 * together.
 */
#include "core-storage/drafts/draft_transfer_outbox.h"

#include "core-storage/drafts/draft_rows.h"
#include "core/base/utf8.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <boost/json/object.hpp>

namespace pelko::storage {

namespace {

using Value = CoreSQLiteValue;

constexpr const char* kSelectOne = "SELECT record FROM draft_transfer_outbox WHERE id=?";
constexpr const char* kSelectTarget =
    "SELECT id,record FROM draft_transfer_outbox WHERE target=? ORDER BY rowid DESC LIMIT 128";
constexpr const char* kInsert = "INSERT INTO draft_transfer_outbox(id,target,record) VALUES(?,?,?)";

[[noreturn]] void failStorage() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

// Insert, lookup and the comparison in `decodeStored` share this form of the id, its text as
// bytes; a change here would leave rows already stored unfound.
Bytes idKey(const Uuid& id) {
    return toBytes(id.string());
}

// A stored record, checked again: it must decode and sit under its own id and target.
CoreDraftTransferOutgoing decodeStored(ByteView record, ByteView idColumn,
                                       const std::optional<CoreSessionTarget>& target) {
    CoreDraftTransferOutgoing offer;
    try {
        // A parse or field error means a damaged row here, so it becomes `storage` instead of
        // reaching the reader as a JSON error.
        offer = CoreDraftTransferOutgoing::fromJSON(json::parse(record), "draftTransfer");
    } catch (const Error&) {
        failStorage();
    }
    // A lookup by id passes no target, so the id alone is compared there; a listing compares both.
    if (idKey(offer.id) != Bytes(idColumn.begin(), idColumn.end()) ||
        (target && offer.target != *target))
        failStorage();
    // Stays outside the `try`, so that a record beyond its limits keeps its own `invalidValue` and
    // is not turned into `storage`.
    offer.check();
    return offer;
}

} // namespace

// Takes the revision and text and leaves the snapshot's `previous` behind. Nothing is checked
// here; `check` has to run before the offer is queued.
CoreDraftTransferOutgoing::CoreDraftTransferOutgoing(const Uuid& id,
                                                     const CoreSessionTarget& target,
                                                     std::string recipient,
                                                     const CoreDraftSnapshot& draft,
                                                     std::uint32_t expiresIn, json::Date createdAt)
    : id(id), target(target), recipient(std::move(recipient)), sourceRevision(draft.revision),
      text(draft.text), expiresIn(expiresIn), createdAt(createdAt) {}

void CoreDraftTransferOutgoing::check() const {
    // Sizes count bytes, not characters, and both ends of each range are allowed: 32,768 times "é"
    // is 65,536 bytes and passes, one more makes 65,538 and fails. A lifetime of 59 fails and 60
    // passes.
    const bool within = !text.empty() && text.size() <= kLongestText && isValidUTF8(text) &&
                        !sourceRevision.empty() && sourceRevision.size() <= kLongestRevision &&
                        expiresIn >= kShortestLifetime && expiresIn <= kLongestLifetime;
    if (!within)
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
}

// The keys must match those read in `fromJSON`: a field written but not read back could make a
// repeated offer differ from its stored record in `queue`.
boost::json::value CoreDraftTransferOutgoing::toJSON() const {
    boost::json::object object;
    object["id"] = json::fromUuid(id);
    object["target"] = target.toJSON();
    object["recipient"] = recipient;
    object["sourceRevision"] = json::fromBytes(sourceRevision);
    object["text"] = text;
    object["expiresIn"] = expiresIn;
    object["createdAt"] = json::fromDate(createdAt);
    return object;
}

CoreDraftTransferOutgoing CoreDraftTransferOutgoing::fromJSON(const boost::json::value& value,
                                                              std::string_view path) {
    json::ObjectReader r(value, path);
    CoreDraftTransferOutgoing offer;
    offer.id = r.uuid("id");
    offer.target = CoreSessionTarget::fromJSON(r.value("target"), r.pathOf("target"));
    offer.recipient = r.string("recipient");
    offer.sourceRevision = r.bytes("sourceRevision");
    offer.text = r.string("text");
    offer.expiresIn = r.integer<std::uint32_t>("expiresIn");
    offer.createdAt = r.date("createdAt");
    return offer;
}

namespace draft_transfer_outbox {

std::optional<CoreDraftTransferOutgoing> transfer(CoreSQLite& database, const Uuid& id) {
    const Bytes key = idKey(id);
    Bytes record;
    {
        // Declared before the statement and so destroyed after it, on the early return and on a
        // throw as well. The block ends both before the record is decoded.
        draft_rows::Finished finished{database};
        auto statement = database.prepare(kSelectOne, {Value::bytes(key)});
        if (!database.step(statement))
            return std::nullopt;
        record = database.columnBytes(statement, 0);
    }
    return decodeStored(record, key, std::nullopt);
}

std::vector<CoreDraftTransferOutgoing> transfers(CoreSQLite& database,
                                                 const CoreSessionTarget& target) {
    draft_rows::Finished finished{database};
    auto statement = database.prepare(kSelectTarget, {Value::bytes(target.data())});
    std::vector<CoreDraftTransferOutgoing> offers;
    while (database.step(statement)) {
        offers.push_back(decodeStored(database.columnBytes(statement, 1),
                                      database.columnBytes(statement, 0), target));
    }
    return offers;
}

void queue(CoreSQLite& database, const CoreDraftTransferOutgoing& offer) {
    // Equality covers all fields, `createdAt` included, so a retry must send the offer as first
    // built; the same id with a new creation date is a conflict. A stored record that fails to
    // decode stops the queueing as well.
    if (const auto stored = transfer(database, offer.id)) {
        if (*stored != offer)
            throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
        return;
    }
    draft_rows::write(database, kInsert,
                      {Value::bytes(idKey(offer.id)), Value::bytes(offer.target.data()),
                       Value::bytes(json::writeBytes(offer.toJSON()))});
    // The version is filed under the session alone, while the row above is filed under the whole
    // target. A repeated offer has returned before this point, so it adds no second version.
    draft_storage::addDraftVersion(database, offer.target.session.data(),
                                   CoreDraftSnapshot{offer.text, offer.sourceRevision, {}});
}

} // namespace draft_transfer_outbox

} // namespace pelko::storage
